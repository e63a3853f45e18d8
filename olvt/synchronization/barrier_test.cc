// Barrier: nobody leaves before the last arrives, exactly one caller is
// told it is last, and too many calls are fatal with the library's text.

#include "olvt/synchronization/barrier.h"

#include <atomic>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

TEST(BarrierTest, AllArriveBeforeAnyLeavesAndOneIsLast) {
  for (int threads : {1, 2, 3, 8}) {
    Barrier barrier(threads);
    std::atomic<int> arrived{0};
    std::atomic<int> last{0};
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
      pool.emplace_back([&] {
        arrived.fetch_add(1);
        if (barrier.Block()) last.fetch_add(1);
        EXPECT_EQ(arrived.load(), threads);
      });
    }
    for (auto& t : pool) t.join();
    EXPECT_EQ(last.load(), 1) << threads << " threads";
  }
}

using BarrierDeathTest = ::testing::Test;

TEST(BarrierDeathTest, OneCallTooMany) {
  EXPECT_DEATH(
      {
        Barrier barrier(3);
        std::thread a([&] { barrier.Block(); });
        std::thread b([&] { barrier.Block(); });
        barrier.Block();
        a.join();
        b.join();
        barrier.Block();
      },
      "Block\\(\\) called too many times\\.  num_to_block_=-1 out of "
      "total=0");
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
