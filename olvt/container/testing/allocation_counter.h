// Counts the global heap allocations of a test while it asks for it: the
// blocks made and released, their bytes, and the releases that named no
// size.
//
//   ScopedAllocationCount count;
//   table.insert(...);
//   EXPECT_EQ(count.news(), 1);
//
// It observes the replacement global operator new of the exception-safety
// test support (olvt/base/testing/exception_safety.h), which this target
// links; it replaces no operator of its own. That replacement also checks
// every release: a sized delete that names another size than the block's
// ends the process before any observer hears of it.

#ifndef OLVT_CONTAINER_TESTING_ALLOCATION_COUNTER_H_
#define OLVT_CONTAINER_TESTING_ALLOCATION_COUNTER_H_

#include <cstddef>
#include <new>

#include "olvt/base/testing/exception_safety.h"

namespace olvt_container_testing {

struct AllocationLog {
  static constexpr int kTracked = 1 << 14;
  bool enabled = false;
  size_t news = 0;
  size_t deletes = 0;
  size_t unsized_deletes = 0;
  size_t new_bytes = 0;
  size_t delete_bytes = 0;
  size_t last_new_size = 0;
  size_t last_delete_size = 0;
  // Live allocations made while enabled.
  void* ptrs[kTracked] = {};
};

inline AllocationLog& Log() {
  static AllocationLog log;
  return log;
}

inline void RecordNew(void* p, size_t n) {
  AllocationLog& log = Log();
  if (!log.enabled) return;
  ++log.news;
  log.new_bytes += n;
  log.last_new_size = n;
  for (int i = 0; i < AllocationLog::kTracked; ++i) {
    if (log.ptrs[i] == nullptr) {
      log.ptrs[i] = p;
      return;
    }
  }
}

// Whether p was recorded (and is now forgotten).
inline bool Forget(void* p) {
  AllocationLog& log = Log();
  for (int i = 0; i < AllocationLog::kTracked; ++i) {
    if (log.ptrs[i] == p) {
      log.ptrs[i] = nullptr;
      return true;
    }
  }
  return false;
}

// Counts the release of a block recorded while enabled, by the block's own
// size n, which the replacement passes whether or not the release named one.
inline void RecordDelete(void* p, size_t n, bool sized) {
  AllocationLog& log = Log();
  if (!log.enabled) return;
  if (!Forget(p)) return;
  ++log.deletes;
  if (!sized) ++log.unsized_deletes;
  log.delete_bytes += n;
  log.last_delete_size = n;
}

// Starts counting from zero; stops at the end of the scope.
class ScopedAllocationCount {
 public:
  ScopedAllocationCount() {
    static const olvt::base_internal::HeapObserver kObserver = {RecordNew,
                                                                RecordDelete};
    static const bool observing =
        (olvt::base_internal::AddHeapObserver(&kObserver), true);
    static_cast<void>(observing);
    AllocationLog& log = Log();
    log.~AllocationLog();
    new (&log) AllocationLog();
    log.enabled = true;
  }
  ~ScopedAllocationCount() { Log().enabled = false; }
  const AllocationLog& log() const { return Log(); }
  size_t news() const { return Log().news; }
  size_t deletes() const { return Log().deletes; }
  // Bytes allocated and not yet freed within the scope.
  size_t live_bytes() const { return Log().new_bytes - Log().delete_bytes; }
};

}  // namespace olvt_container_testing

#endif  // OLVT_CONTAINER_TESTING_ALLOCATION_COUNTER_H_
