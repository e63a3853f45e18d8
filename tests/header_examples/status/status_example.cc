// Compiles the usage example of olvt/status/status.h (see
// cmake/OlvtHeaderExample.cmake).

#include <cerrno>
#include <string>

#include "olvt/status/status.h"
#include "olvt/strings/cord.h"

void Example() {
#include OLVT_EXAMPLE_1
}
