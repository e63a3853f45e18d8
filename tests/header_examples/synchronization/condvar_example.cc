// Compiles the usage example of olvt/synchronization/condvar.h (see
// cmake/OlvtHeaderExample.cmake).

#include "olvt/synchronization/condvar.h"
#include "olvt/synchronization/mutex.h"

#define OLVT_ELIDED

namespace {
olvt::Mutex mu;
olvt::CondVar cv;
bool ready = false;
}  // namespace

void Example() {
#include OLVT_EXAMPLE_1
}
