// Compiles the usage example of olvt/strings/match.h (see
// cmake/OlvtHeaderExample.cmake).

#include <string_view>

#include "olvt/strings/match.h"

#define OLVT_ELIDED ;

void Example(std::string_view header) {
#include OLVT_EXAMPLE_1
}
