// Compiles the usage example of olvt/functional/function_ref.h (see
// cmake/OlvtHeaderExample.cmake).

#include "olvt/functional/function_ref.h"

#include OLVT_EXAMPLE_1

void Example() {
#include OLVT_EXAMPLE_2
}
