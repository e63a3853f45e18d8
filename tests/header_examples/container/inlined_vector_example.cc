// Compiles the usage example of olvt/container/inlined_vector.h (see
// cmake/OlvtHeaderExample.cmake).

#include "olvt/container/inlined_vector.h"

void Example() {
#include OLVT_EXAMPLE_1
}
