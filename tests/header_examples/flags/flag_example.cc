// Compiles the usage example of olvt/flags/flag.h (see
// cmake/OlvtHeaderExample.cmake).

#include <string>

#include "olvt/flags/flag.h"

#include OLVT_EXAMPLE_1
#include OLVT_EXAMPLE_2
