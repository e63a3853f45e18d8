// Counts the global heap allocations of a test while it asks for it, and
// checks that every sized delete names the size of its allocation.
//
// The replacement operators are defined here: include this header in
// exactly one source file of a test binary.
//
//   ScopedAllocationCount count;
//   table.insert(...);
//   EXPECT_EQ(count.news(), 1);

#ifndef OLVT_CONTAINER_TESTING_ALLOCATION_COUNTER_H_
#define OLVT_CONTAINER_TESTING_ALLOCATION_COUNTER_H_

#include <cstddef>
#include <cstdlib>
#include <new>

namespace olvt_container_testing {

struct AllocationLog {
  static constexpr int kTracked = 1 << 14;
  bool enabled = false;
  size_t news = 0;
  size_t deletes = 0;
  size_t unsized_deletes = 0;
  size_t new_bytes = 0;
  size_t delete_bytes = 0;
  size_t size_mismatches = 0;
  size_t last_new_size = 0;
  size_t last_delete_size = 0;
  // Live allocations made while enabled: address and size.
  void* ptrs[kTracked] = {};
  size_t sizes[kTracked] = {};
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
      log.sizes[i] = n;
      return;
    }
  }
}

// Returns the recorded size of p, or ~0 when p was not recorded.
inline size_t Forget(void* p) {
  AllocationLog& log = Log();
  for (int i = 0; i < AllocationLog::kTracked; ++i) {
    if (log.ptrs[i] == p) {
      log.ptrs[i] = nullptr;
      return log.sizes[i];
    }
  }
  return ~size_t{0};
}

// Starts counting from zero; stops at the end of the scope.
class ScopedAllocationCount {
 public:
  ScopedAllocationCount() {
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

void* operator new(size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  olvt_container_testing::RecordNew(p, n);
  return p;
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
  if (p != nullptr && olvt_container_testing::Log().enabled) {
    const size_t n = olvt_container_testing::Forget(p);
    auto& log = olvt_container_testing::Log();
    if (n != ~size_t{0}) {
      ++log.unsized_deletes;
      ++log.deletes;
      log.delete_bytes += n;
      log.last_delete_size = n;
    }
  }
  std::free(p);
}
void operator delete(void* p, size_t n) noexcept {
  if (p != nullptr && olvt_container_testing::Log().enabled) {
    auto& log = olvt_container_testing::Log();
    const size_t recorded = olvt_container_testing::Forget(p);
    if (recorded != ~size_t{0}) {
      ++log.deletes;
      log.delete_bytes += n;
      log.last_delete_size = n;
      if (recorded != n) ++log.size_mismatches;
    }
  }
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }

#endif  // OLVT_CONTAINER_TESTING_ALLOCATION_COUNTER_H_
