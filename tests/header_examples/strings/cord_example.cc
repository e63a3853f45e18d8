// Compiles the usage example of olvt/strings/cord.h (see
// cmake/OlvtHeaderExample.cmake).

#include <string>
#include <string_view>

#include "olvt/strings/cord.h"

void Write(std::string_view chunk);

void Example(const std::string& big_string) {
#include OLVT_EXAMPLE_1
}
