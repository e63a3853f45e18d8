// Compiles the usage example of olvt/log/globals.h (see
// cmake/OlvtHeaderExample.cmake).

#include "olvt/log/globals.h"

void Example() {
#include OLVT_EXAMPLE_1
}
