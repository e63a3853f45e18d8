// Compiles the usage example of olvt/numeric/int128.h (see
// cmake/OlvtHeaderExample.cmake).

#include <iostream>
#include <string>

#include "olvt/numeric/int128.h"

void Example() {
#include OLVT_EXAMPLE_1
}
