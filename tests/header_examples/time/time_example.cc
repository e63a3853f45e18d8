// Compiles the usage example of olvt/time/time.h (see
// cmake/OlvtHeaderExample.cmake).

#include <cstdint>
#include <string>

#include "olvt/time/clock.h"
#include "olvt/time/time.h"

void Example() {
#include OLVT_EXAMPLE_1
}
