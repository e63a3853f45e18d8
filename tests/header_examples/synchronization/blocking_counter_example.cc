// Compiles the usage example of olvt/synchronization/blocking_counter.h (see
// cmake/OlvtHeaderExample.cmake).

#include <functional>

#include "olvt/synchronization/blocking_counter.h"

namespace {
constexpr int kWorkers = 4;
void Work() {}
struct Pool {
  void Schedule(std::function<void()> f) { f(); }
} pool;
}  // namespace

void Example() {
#include OLVT_EXAMPLE_1
}
