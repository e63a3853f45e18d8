// Compiles the usage example of olvt/flags/marshalling.h (see
// cmake/OlvtHeaderExample.cmake).

#include <string>
#include <string_view>

#include "olvt/flags/marshalling.h"

#include OLVT_EXAMPLE_1
