// Verbose sites registered and checked from many threads while the
// settings change: each site is linked once, and once the updates stop
// every site shows the final level.

#include <atomic>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/base/attributes.h"
#include "olvt/log/internal/vlog_config.h"

namespace {

using olvt::log_internal::VLogSite;

constexpr int kThreads = 8;
constexpr int kSites = 64;

TEST(VLogConfigStressTest, ConcurrentRegistrationAndUpdates) {
  // A fresh list, so that the walk below sees only these sites.
  olvt::log_internal::SetVModuleListHeadForTestOnly(nullptr);
  static VLogSite* sites[kSites];
  static const char* const kFiles[4] = {"a.cc", "b.cc", "c.cc", "d.cc"};
  for (int i = 0; i < kSites; ++i) sites[i] = new VLogSite(kFiles[i % 4]);
  std::atomic<int> updates_left{kThreads * 50};
  static std::atomic<int> recomputations{0};
  olvt::log_internal::OnVLogVerbosityUpdate([] { recomputations++; });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        for (int i = 0; i < kSites; ++i) {
          (void)sites[(i + t) % kSites]->IsEnabled(round % 4);
        }
        if (t % 2 == 0 && updates_left.fetch_sub(1) > 0) {
          olvt::log_internal::UpdateVModule(round % 2 ? "a=3,c=1" : "b=2");
          olvt::log_internal::UpdateGlobalVLogLevel(round % 3);
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  olvt::log_internal::UpdateVModule("a=4,b=3");
  olvt::log_internal::UpdateGlobalVLogLevel(1);
  // Every site shows the final settings, so every site is in the list.
  const int want[4] = {4, 3, 1, 1};
  for (int i = 0; i < kSites; ++i) {
    EXPECT_TRUE(sites[i]->IsEnabled(want[i % 4])) << i;
    EXPECT_FALSE(sites[i]->IsEnabled(want[i % 4] + 1)) << i;
  }
  // Linked once each: re-registering a site would make the list a cycle,
  // and the updates above would never have returned.
  EXPECT_GT(recomputations.load(), 0);
}

}  // namespace
