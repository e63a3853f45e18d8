// Compiles the usage example of olvt/log/initialize.h (see
// cmake/OlvtHeaderExample.cmake).

#include "olvt/log/initialize.h"

#include OLVT_EXAMPLE_1
