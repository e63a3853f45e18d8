// Compiles the usage example of olvt/log/log.h (see
// cmake/OlvtHeaderExample.cmake).

#include <string>

#include "olvt/log/log.h"

void Example(int port, int retries, int depth, int bytes,
             const std::string& path, const char* name, int* p) {
#include OLVT_EXAMPLE_1
}
