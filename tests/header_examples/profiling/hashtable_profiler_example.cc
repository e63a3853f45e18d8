// Compiles the usage example of olvt/profiling/hashtable_profiler.h (see
// cmake/OlvtHeaderExample.cmake).

#include <string>
#include <utility>

#include "olvt/profiling/hashtable_profiler.h"

void Example() {
#include OLVT_EXAMPLE_1
}
