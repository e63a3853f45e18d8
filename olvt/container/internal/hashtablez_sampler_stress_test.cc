// Bounded stress of the sampling registry: threads register, fold
// statistics into and hand back records while another iterates, under a
// small bound so that refusals, reuse and the dead list all race.

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/container/internal/hashtablez_sampler.h"

extern "C" bool OLVT_INTERNAL_C_SYMBOL(
    OlvtContainerInternalSampleEverything)() {
  return true;
}

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace container_internal {
namespace {

TEST(SamplerStressTest, RegisterUnregisterIterate) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 3000;
  constexpr size_t kBound = 8;
  HashtablezSampler recorder;
  recorder.SetMaxSamples(kBound);
  std::atomic<bool> done{false};
  std::atomic<int64_t> refused{0};
  std::atomic<size_t> max_seen{0};
  std::thread reader([&] {
    while (!done.load()) {
      size_t live = 0;
      recorder.Iterate([&](const HashtablezInfo& info) {
        ++live;
        EXPECT_EQ(info.dead_next, nullptr);
      });
      size_t m = max_seen.load();
      while (live > m && !max_seen.compare_exchange_weak(m, live)) {
      }
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      std::vector<HashtablezInfo*> held;
      for (int i = 0; i < kRounds; ++i) {
        HashtablezInfo* s = recorder.Register(t, 16, 8, 16, 1);
        if (s == nullptr) {
          refused.fetch_add(1);
        } else {
          RecordInsertSlow(s, static_cast<size_t>(i), 8);
          held.push_back(s);
        }
        if (held.size() > 2 || (i % 3 == 0 && !held.empty())) {
          recorder.Unregister(held.back());
          held.pop_back();
        }
      }
      for (HashtablezInfo* s : held) recorder.Unregister(s);
    });
  }
  for (auto& w : writers) w.join();
  done = true;
  reader.join();
  size_t live = 0;
  const int64_t dropped =
      recorder.Iterate([&](const HashtablezInfo&) { ++live; });
  EXPECT_EQ(live, 0u);
  EXPECT_EQ(dropped, refused.load());
  // The reader sees at most the bound plus one record registered past it
  // by each racing thread.
  EXPECT_LE(max_seen.load(), kBound + kThreads);
}

}  // namespace
}  // namespace container_internal
OLVT_NAMESPACE_END
}  // namespace olvt
