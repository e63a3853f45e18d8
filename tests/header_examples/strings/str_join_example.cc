// Compiles the usage example of olvt/strings/str_join.h (see
// cmake/OlvtHeaderExample.cmake).

#include <string>
#include <vector>

#include "olvt/strings/str_join.h"

void Example() {
#include OLVT_EXAMPLE_1
}
