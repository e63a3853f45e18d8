// Concurrency: copies of one shared Status representation made, read,
// modified (which copies) and destroyed on several threads, and concurrent
// first what() calls on one BadStatusOrAccess, which must build the text
// once. Fixed iteration counts; meant to run under ThreadSanitizer too.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/status/status.h"
#include "olvt/status/statusor.h"
#include "olvt/strings/cord.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

constexpr int kThreads = 6;

TEST(StatusStress, SharedRepresentationAcrossThreads) {
  Status shared = ResourceExhaustedError("shared");
  shared.SetPayload("t", Cord(std::string(1000, 'x')));
  const Status expected = shared;
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        Status copy = shared;  // reads of `shared` only
        if (copy != expected) bad.fetch_add(1);
        if (i % 3 == t % 3) {
          // Copy-on-write: the shared representation stays untouched.
          copy.SetPayload("u", Cord("mine"));
          if (!copy.ErasePayload("t")) bad.fetch_add(1);
        }
        Status moved = std::move(copy);
        if (moved.code() != StatusCode::kResourceExhausted) bad.fetch_add(1);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(shared, expected);
  EXPECT_EQ(*shared.GetPayload("t"), std::string(1000, 'x'));
  EXPECT_FALSE(shared.GetPayload("u").has_value());
}

TEST(StatusStress, ConcurrentWhatBuildsOneText) {
  for (int round = 0; round < 50; ++round) {
    const BadStatusOrAccess e(NotFoundError("x"));
    std::atomic<bool> go{false};
    std::vector<const char*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        while (!go.load(std::memory_order_acquire)) {
        }
        seen[t] = e.what();
      });
    }
    go.store(true, std::memory_order_release);
    for (std::thread& th : threads) th.join();
    for (const char* text : seen) {
      EXPECT_EQ(text, seen[0]);
      EXPECT_STREQ(text, "Bad StatusOr access: NOT_FOUND: x");
    }
  }
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
