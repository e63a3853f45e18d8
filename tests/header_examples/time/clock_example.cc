// Compiles the usage example of olvt/time/clock.h (see
// cmake/OlvtHeaderExample.cmake).

#include "olvt/time/clock.h"

void Example() {
#include OLVT_EXAMPLE_1
}
