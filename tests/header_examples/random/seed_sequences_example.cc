// Compiles the usage example of olvt/random/seed_sequences.h (see
// cmake/OlvtHeaderExample.cmake).

#include <random>

#include "olvt/random/random.h"
#include "olvt/random/seed_sequences.h"

void Example() {
#include OLVT_EXAMPLE_1
}
