// Compiles the usage example of olvt/flags/usage_config.h (see
// cmake/OlvtHeaderExample.cmake).

#include <string>

#include "olvt/flags/usage_config.h"

void Example() {
#include OLVT_EXAMPLE_1
}
