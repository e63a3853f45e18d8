// Compiles the usage example of olvt/strings/ascii.h (see
// cmake/OlvtHeaderExample.cmake).

#include <string>
#include <string_view>

#include "olvt/strings/ascii.h"

#define OLVT_ELIDED ;

void Example(char c) {
#include OLVT_EXAMPLE_1
}
