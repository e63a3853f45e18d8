// Compiles the usage example of olvt/flags/reflection.h (see
// cmake/OlvtHeaderExample.cmake).

#include <string>
#include <string_view>

#include "olvt/flags/reflection.h"

void Print(std::string_view text);

void Example() {
#include OLVT_EXAMPLE_1
}
