// Compiles the usage example of olvt/strings/str_format_conversion.h (see
// cmake/OlvtHeaderExample.cmake).

#include "olvt/strings/str_format_conversion.h"

void Example() {
#include OLVT_EXAMPLE_1
}
