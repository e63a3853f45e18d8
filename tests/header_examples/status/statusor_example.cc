// Compiles the usage example of olvt/status/statusor.h (see
// cmake/OlvtHeaderExample.cmake).

#include <string_view>

#include "olvt/status/status.h"
#include "olvt/status/statusor.h"

#include OLVT_EXAMPLE_1

void Example() {
#include OLVT_EXAMPLE_2
}
