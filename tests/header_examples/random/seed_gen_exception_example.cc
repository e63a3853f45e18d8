// Compiles the usage example of olvt/random/seed_gen_exception.h (see
// cmake/OlvtHeaderExample.cmake).

#include <iostream>

#include "olvt/random/seed_gen_exception.h"
#include "olvt/random/seed_sequences.h"

void Example() {
#include OLVT_EXAMPLE_1
}
