// Compiles the usage example of olvt/strings/charconv.h (see
// cmake/OlvtHeaderExample.cmake).

#include <string>
#include <system_error>

#include "olvt/strings/charconv.h"

#define OLVT_ELIDED ;

void Example(const std::string& s, const char* first, const char* last) {
#include OLVT_EXAMPLE_1
}
