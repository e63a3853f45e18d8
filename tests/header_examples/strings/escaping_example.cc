// Compiles the usage example of olvt/strings/escaping.h (see
// cmake/OlvtHeaderExample.cmake).

#include <string>

#include "olvt/strings/escaping.h"

#define OLVT_ELIDED ;

void Example() {
#include OLVT_EXAMPLE_1
}
