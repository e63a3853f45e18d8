// Compiles the usage example of olvt/status/statusor.h (see
// cmake/OlvtHeaderExample.cmake).

#include "olvt/status/statusor.h"

#include <string_view>

#include "olvt/status/status.h"

#include OLVT_EXAMPLE_1

void Example() {
#include OLVT_EXAMPLE_2
}
