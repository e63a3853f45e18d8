// Compiles the usage example of olvt/base/span.h (see
// cmake/OlvtHeaderExample.cmake).

#include <cstdint>

#include "olvt/base/span.h"

void Use(uint32_t word);

void Example() {
#include OLVT_EXAMPLE_1
}
