// Threads sharing nodes: each holder drops its references at its own pace
// and exactly one of them frees each node; the acquire-release count makes
// the content written before sharing visible to the thread that frees it.

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/crc/internal/crc_cord_state.h"
#include "olvt/strings/internal/cord_internal.h"
#include "olvt/strings/internal/cord_rep_crc.h"
#include "olvt/strings/internal/cord_rep_flat.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace cord_internal {
namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 500;
constexpr int kRefsPerThread = 8;

TEST(CordInternalStressTest, SharedTreesAreFreedOnce) {
  for (int round = 0; round < kRounds; ++round) {
    CordRepFlat* flat = CordRepFlat::New(100);
    std::memset(flat->Data(), 'a' + round % 26, 100);
    flat->length = 100;
    CordRepSubstring* sub = new CordRepSubstring;
    sub->length = 50;
    sub->tag = SUBSTRING;
    sub->start = 25;
    sub->child = flat;
    CordRep* root = CordRepCrc::New(sub, crc_internal::CrcCordState());
    // One reference for the test, kRefsPerThread for each thread.
    for (int i = 0; i < kThreads * kRefsPerThread; ++i) CordRep::Ref(root);
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([root, round, &bad] {
        for (int i = 0; i < kRefsPerThread; ++i) {
          const CordRep* child = root->crc()->child;
          const CordRepSubstring* s = child->substring();
          if (s->child->flat()->Data()[s->start] != 'a' + round % 26) ++bad;
          CordRep::Unref(root);
        }
      });
    }
    // The test's own reference goes while the threads run.
    CordRep::Unref(root);
    for (std::thread& t : threads) t.join();
    ASSERT_EQ(bad.load(), 0);
  }
}

}  // namespace
}  // namespace cord_internal
OLVT_NAMESPACE_END
}  // namespace olvt
