// Compiles the usage example of olvt/flags/parse.h (see
// cmake/OlvtHeaderExample.cmake).

#include <vector>

#include "olvt/flags/parse.h"
#include "olvt/flags/usage.h"

#include OLVT_EXAMPLE_1
