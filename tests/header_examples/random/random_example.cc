// Compiles the usage example of olvt/random/random.h (see
// cmake/OlvtHeaderExample.cmake).

#include <cstdint>
#include <random>

#include "olvt/random/random.h"

void Example() {
#include OLVT_EXAMPLE_1
}
