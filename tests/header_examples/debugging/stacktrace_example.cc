// Compiles the usage example of olvt/debugging/stacktrace.h (see
// cmake/OlvtHeaderExample.cmake).

#include "olvt/debugging/stacktrace.h"

int MyUnwinder(void** pcs, int* sizes, int max_depth, int skip_frames,
               const void* ucontext, int* min_dropped_frames);

void Example() {
#include OLVT_EXAMPLE_1
}
