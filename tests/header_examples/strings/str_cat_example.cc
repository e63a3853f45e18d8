// Compiles the usage example of olvt/strings/str_cat.h (see
// cmake/OlvtHeaderExample.cmake).

#include <string>

#include "olvt/strings/str_cat.h"

void Example() {
#include OLVT_EXAMPLE_1
}
