// Compiles the usage example of olvt/strings/str_split.h (see
// cmake/OlvtHeaderExample.cmake).

#include <string>
#include <string_view>
#include <vector>

#include "olvt/strings/str_split.h"

void Example(std::string_view line) {
#include OLVT_EXAMPLE_1
}
