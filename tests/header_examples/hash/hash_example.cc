// Compiles the usage example of olvt/hash/hash.h (see
// cmake/OlvtHeaderExample.cmake).

#include <cstddef>
#include <string_view>
#include <utility>

#include "olvt/hash/hash.h"

#include OLVT_EXAMPLE_1
