// Compiles the usage example of olvt/random/gaussian_distribution.h (see
// cmake/OlvtHeaderExample.cmake).

#include "olvt/random/gaussian_distribution.h"
#include "olvt/random/random.h"

void Example() {
#include OLVT_EXAMPLE_1
}
