// Locking and waiting never allocate: once the threads exist and have
// blocked once (which gives them their identities), contended exclusive and
// shared locking, conditional locks, timed waits and Await make no call to
// operator new and leave malloc's in-use total (mallinfo2) unchanged.

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/base/testing/exception_safety.h"
#include "olvt/synchronization/mutex.h"
#include "olvt/time/clock.h"

// ThreadSanitizer's runtime defines the global operator new and delete
// itself, so the test support's replacement cannot be linked beside it, and
// its heap lies outside malloc's in-use total: under it the test names
// nothing of that support and only reports itself skipped.
#if defined(__SANITIZE_THREAD__)
#define OLVT_ALLOC_TEST_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define OLVT_ALLOC_TEST_UNDER_TSAN 1
#endif
#endif

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

#ifdef OLVT_ALLOC_TEST_UNDER_TSAN
TEST(MutexAllocTest, NoAllocationAfterWarmUp) {
  GTEST_SKIP() << "ThreadSanitizer owns the allocator here";
}
#else
// Blocks made through the global operator new by every thread. The test
// support's replacement, the one replacement in a test binary, is observed
// rather than replaced again, so that a release of the wrong form or size
// still ends the process here, under AddressSanitizer too.
std::atomic<int64_t> news{0};
void CountNew(void*, size_t) { news.fetch_add(1, std::memory_order_relaxed); }
const base_internal::HeapObserver kNewCounter = {CountNew, nullptr};

// Every kind of blocking, `rounds` times, by `id`.
struct Shared {
  Mutex mu;
  int64_t value = 0;
};

void Work(Shared* s, int id, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    {
      MutexLock l(&s->mu);
      ++s->value;
    }
    { ReaderMutexLock l(&s->mu); }
    auto odd = [s] { return s->value % 2 == 1; };
    if (s->mu.LockWhenWithTimeout(Condition(&odd), Microseconds(100))) {
      ++s->value;
    }
    s->mu.unlock();
    auto never = [] { return false; };
    s->mu.lock();
    s->mu.AwaitWithTimeout(Condition(&never), Microseconds(20 + id));
    s->mu.unlock();
  }
}

TEST(MutexAllocTest, NoAllocationAfterWarmUp) {
  base_internal::AddHeapObserver(&kNewCounter);
  constexpr int kThreads = 4;
  Shared shared;
  std::atomic<int> warmed{0};
  std::atomic<bool> go{false};
  std::atomic<int> finished{0};
  std::atomic<bool> leave{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Work(&shared, t, 20);  // warm-up: identities, first slow paths
      ++warmed;
      while (!go.load()) std::this_thread::yield();
      Work(&shared, t, 500);
      ++finished;
      // Thread exit frees the thread's start record: not in the window.
      while (!leave.load()) std::this_thread::yield();
    });
  }
  while (warmed.load() != kThreads) std::this_thread::yield();
  const int64_t news_before = news.load();
  const size_t in_use_before = mallinfo2().uordblks;
  go = true;
  while (finished.load() != kThreads) std::this_thread::yield();
  const int64_t news_after = news.load();
  const size_t in_use_after = mallinfo2().uordblks;
  leave = true;
  for (auto& t : threads) t.join();
  // The threads' start records came through the observed operator new:
  // the count is live.
  EXPECT_GT(news_before, 0);
  EXPECT_EQ(news_after - news_before, 0);
  EXPECT_EQ(in_use_after, in_use_before);
}
#endif  // OLVT_ALLOC_TEST_UNDER_TSAN

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
