// Compiles the usage example of olvt/base/config.h (see
// cmake/OlvtHeaderExample.cmake).

#include "olvt/base/config.h"

#define OLVT_ELIDED

#include OLVT_EXAMPLE_1
#include OLVT_EXAMPLE_2
