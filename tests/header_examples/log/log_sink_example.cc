// Compiles the usage example of olvt/log/log_sink.h (see
// cmake/OlvtHeaderExample.cmake).

#include <string>
#include <vector>

#include "olvt/log/log_sink.h"

#include OLVT_EXAMPLE_1
