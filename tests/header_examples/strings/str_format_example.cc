// Compiles the usage example of olvt/strings/str_format.h (see
// cmake/OlvtHeaderExample.cmake).

#include <iostream>
#include <string>

#include "olvt/strings/str_format.h"

struct Point {
  int x, y;
};

// The second block declares the extension point for Point.
#include OLVT_EXAMPLE_2

void Example(const std::string& name) {
#include OLVT_EXAMPLE_1
}
