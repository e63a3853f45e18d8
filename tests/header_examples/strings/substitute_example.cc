// Compiles the usage example of olvt/strings/substitute.h (see
// cmake/OlvtHeaderExample.cmake).

#include <string>

#include "olvt/strings/substitute.h"

void Example() {
#include OLVT_EXAMPLE_1
}
