// Compiles the usage example of olvt/strings/numbers.h (see
// cmake/OlvtHeaderExample.cmake).

#include "olvt/strings/numbers.h"

void Example() {
#include OLVT_EXAMPLE_1
}
