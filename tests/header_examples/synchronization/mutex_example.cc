// Compiles the usage example of olvt/synchronization/mutex.h (see
// cmake/OlvtHeaderExample.cmake).

#include "olvt/synchronization/mutex.h"

#define OLVT_ELIDED

namespace {
bool ready = true;
void Use(int) {}
}  // namespace

void Example() {
#include OLVT_EXAMPLE_1
}
