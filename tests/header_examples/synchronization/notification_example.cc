// Compiles the usage example of olvt/synchronization/notification.h (see
// cmake/OlvtHeaderExample.cmake).

#include <thread>

#include "olvt/synchronization/notification.h"
#include "olvt/time/time.h"

namespace {
void Prepare() {}
}  // namespace

void Example() {
#include OLVT_EXAMPLE_1
}
