// Compiles the usage example of olvt/base/config.h (see
// cmake/OlvtHeaderExample.cmake).

#include "olvt/base/config.h"

// The hook declaration's visibility macro.
#include "olvt/base/attributes.h"

#define OLVT_ELIDED

#include OLVT_EXAMPLE_1
#include OLVT_EXAMPLE_2
