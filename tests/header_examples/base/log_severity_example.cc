// Compiles the usage example of olvt/base/log_severity.h (see
// cmake/OlvtHeaderExample.cmake).

#include <iostream>

#include "olvt/base/log_severity.h"

void Example() {
#include OLVT_EXAMPLE_1
}
