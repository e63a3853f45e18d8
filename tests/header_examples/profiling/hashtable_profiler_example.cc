// Compiles the usage example of olvt/profiling/hashtable_profiler.h (see
// cmake/OlvtHeaderExample.cmake).

#include "olvt/profiling/hashtable_profiler.h"

#include <string>
#include <utility>

void Example() {
#include OLVT_EXAMPLE_1
}
