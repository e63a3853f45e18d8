// Stress of Cord sampling: with every new tree sampled, threads edit, copy,
// cut and drop Cords (differential runs against a std::string model) while
// another thread walks the records with sample tokens and reads their
// statistics. Run under ThreadSanitizer too.

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/strings/cord.h"
#include "olvt/strings/internal/cordz_functions.h"
#include "olvt/strings/internal/cordz_info.h"
#include "olvt/strings/internal/cordz_sample_token.h"
#include "olvt/strings/testing/cord_differential.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

class SeededChooser : public cord_testing::Chooser {
 public:
  explicit SeededChooser(uint64_t seed) : engine_(seed) {}
  uint64_t Next(uint64_t bound) override {
    return std::uniform_int_distribution<uint64_t>(0, bound - 1)(engine_);
  }

 private:
  std::mt19937_64 engine_;
};

TEST(CordSamplingStressTest, EditsWhileATokenWalksTheRecords) {
  cord_internal::set_cordz_mean_interval(1);
  constexpr int kEditors = 3;
  constexpr int kRounds = 6;
  std::atomic<int> editors_left{kEditors};
  std::atomic<size_t> records_seen{0};

  std::thread walker([&] {
    while (editors_left.load(std::memory_order_acquire) > 0) {
      cord_internal::CordzSampleToken token;
      for (const cord_internal::CordzInfo& info : token) {
        const cord_internal::CordSampleStatistics stats =
            info.GetCordzStatistics();
        // Every record the walk reaches is readable, and its estimates are
        // ordered.
        EXPECT_LE(stats.estimated_fair_share_memory_usage,
                  stats.estimated_memory_usage);
        records_seen.fetch_add(1, std::memory_order_relaxed);
      }
    }
  });

  // A Cord shared by every editor, copied and cut concurrently.
  const Cord shared(std::string_view(std::string(20000, 's')));
  std::vector<std::thread> editors;
  for (int t = 0; t < kEditors; ++t) {
    editors.emplace_back([&, t] {
      cord_internal::cordz_set_next_sample_for_testing(1);
      for (int round = 0; round < kRounds; ++round) {
        SeededChooser chooser(static_cast<uint64_t>(t * 100 + round));
        cord_testing::Differential run(chooser);
        EXPECT_EQ(run.Run(60), "");
        Cord copy = shared;
        copy.RemovePrefix(static_cast<size_t>(t + round));
        copy.Append(shared.Subcord(0, 1000));
        EXPECT_EQ(copy.size(), 21000u - static_cast<size_t>(t + round));
      }
      editors_left.fetch_sub(1, std::memory_order_release);
    });
  }
  for (std::thread& editor : editors) editor.join();
  walker.join();
  cord_internal::set_cordz_mean_interval(0);
  EXPECT_EQ(std::string(shared), std::string(20000, 's'));
  EXPECT_GT(records_seen.load(), 0u);
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
