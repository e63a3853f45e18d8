// Compiles the usage example of olvt/base/leak_check.h (see
// cmake/OlvtHeaderExample.cmake).

#include <string>

#include "olvt/base/leak_check.h"

#define OLVT_ELIDED

void Example(const std::string& msg) {
#include OLVT_EXAMPLE_1
}
