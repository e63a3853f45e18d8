// Compiles the usage example of olvt/synchronization/notification.h (see
// cmake/OlvtHeaderExample.cmake).

#include "olvt/synchronization/notification.h"

#include <thread>

#include "olvt/time/time.h"

namespace {
void Prepare() {}
}  // namespace

void Example() {
#include OLVT_EXAMPLE_1
}
