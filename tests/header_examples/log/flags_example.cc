// Compiles the usage example of olvt/log/flags.h (see
// cmake/OlvtHeaderExample.cmake).

#include "olvt/log/flags.h"

void Example() {
#include OLVT_EXAMPLE_1
}
