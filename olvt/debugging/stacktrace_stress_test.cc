// SetStackUnwinder racing with captures on other threads: every capture
// runs one whole unwinder, the old or the new, never a mixture.

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/debugging/stacktrace.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

constexpr int kCapturingThreads = 4;
constexpr int kSwaps = 20000;

// Each unwinder fills every entry with its own mark and returns its own
// count, so a capture shows which one ran.
int UnwinderA(void** addresses, int*, int depth_limit, int, const void*, int*) {
  for (int i = 0; i < depth_limit; ++i) {
    addresses[i] = reinterpret_cast<void*>(uintptr_t{0xa});
  }
  return depth_limit < 2 ? depth_limit : 2;
}

int UnwinderB(void** addresses, int*, int depth_limit, int, const void*, int*) {
  for (int i = 0; i < depth_limit; ++i) {
    addresses[i] = reinterpret_cast<void*>(uintptr_t{0xb});
  }
  return depth_limit < 3 ? depth_limit : 3;
}

TEST(StackTraceStress, CapturesSeeOneWholeUnwinder) {
  std::atomic<bool> done{false};
  std::atomic<int> mixed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kCapturingThreads; ++t) {
    threads.emplace_back([&] {
      void* addresses[4];
      while (!done.load(std::memory_order_relaxed)) {
        const int n = GetStackTrace(addresses, 4, 0);
        if (n == 0) continue;
        const void* expected =
            reinterpret_cast<void*>(uintptr_t{n == 2 ? 0xau : 0xbu});
        for (int i = 0; i < n; ++i) {
          if (addresses[i] != expected) mixed.fetch_add(1);
        }
      }
    });
  }
  for (int i = 0; i < kSwaps; ++i) {
    SetStackUnwinder(i % 3 == 0 ? nullptr : i % 3 == 1 ? UnwinderA : UnwinderB);
  }
  done.store(true);
  for (std::thread& t : threads) t.join();
  SetStackUnwinder(nullptr);
  EXPECT_EQ(mixed.load(), 0);
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
