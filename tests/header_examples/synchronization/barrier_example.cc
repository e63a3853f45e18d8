// Compiles the usage example of olvt/synchronization/barrier.h (see
// cmake/OlvtHeaderExample.cmake).

#include "olvt/synchronization/barrier.h"

namespace {
constexpr int kThreads = 4;
}  // namespace

void Example() {
#include OLVT_EXAMPLE_1
}
