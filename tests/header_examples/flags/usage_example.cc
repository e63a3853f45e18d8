// Compiles the usage example of olvt/flags/usage.h (see
// cmake/OlvtHeaderExample.cmake).

#include <string_view>

#include "olvt/flags/usage.h"

void Example() {
#include OLVT_EXAMPLE_1
}
