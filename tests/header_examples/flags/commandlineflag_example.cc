// Compiles the usage example of olvt/flags/commandlineflag.h (see
// cmake/OlvtHeaderExample.cmake).

#include <string>

#include "olvt/flags/commandlineflag.h"

#include OLVT_EXAMPLE_1
