// Compiles the usage example of olvt/log/log_entry.h (see
// cmake/OlvtHeaderExample.cmake).

#include <string>

#include "olvt/log/log_entry.h"
#include "olvt/log/log_sink.h"

#include OLVT_EXAMPLE_1
