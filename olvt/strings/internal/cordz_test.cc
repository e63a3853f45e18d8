// Tests of Cord sampling on raw trees: the countdown, records and their
// parents, the delete queue under snapshots, and the statistics.

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/strings/internal/cord_internal.h"
#include "olvt/strings/internal/cord_rep_btree.h"
#include "olvt/strings/internal/cord_rep_crc.h"
#include "olvt/strings/internal/cord_rep_flat.h"
#include "olvt/strings/internal/cordz_functions.h"
#include "olvt/strings/internal/cordz_handle.h"
#include "olvt/strings/internal/cordz_info.h"
#include "olvt/strings/internal/cordz_sample_token.h"
#include "olvt/strings/internal/cordz_update_scope.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace cord_internal {
namespace {

using Method = CordzUpdateTracker::MethodIdentifier;

CordRepFlat* MakeFlat(size_t len, char c = 'x') {
  CordRepFlat* flat = CordRepFlat::New(len);
  std::memset(flat->Data(), c, len);
  flat->length = len;
  return flat;
}

// Holds a tree in an InlineData and ends its sampling on destruction, as a
// Cord does.
struct TestCord {
  InlineData data;
  explicit TestCord(CordRep* rep) { data.make_tree(rep); }
  ~TestCord() {
    if (data.is_profiled()) data.cordz_info()->Untrack();
    CordRep::Unref(data.as_tree());
  }
};

bool Listed(const CordzInfo* info) {
  CordzSampleToken token;
  for (const CordzInfo& listed : token) {
    if (&listed == info) return true;
  }
  return false;
}

class SamplingTest : public ::testing::Test {
 protected:
  void TearDown() override { set_cordz_mean_interval(0); }
};

TEST_F(SamplingTest, MeanZeroSamplesNothingAndWaitsLong) {
  set_cordz_mean_interval(0);
  cordz_set_next_sample_for_testing(1);
  EXPECT_EQ(cordz_should_profile(), 0);
  EXPECT_EQ(cordz_next_sample.countdown, 65536);
  EXPECT_EQ(cordz_next_sample.stride, 65536);
}

TEST_F(SamplingTest, MeanOneSamplesEveryTree) {
  set_cordz_mean_interval(1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(cordz_should_profile(), 1);
}

TEST_F(SamplingTest, NextSampleOneSkipsOneTreeThenSamplesWithOldStride) {
  set_cordz_mean_interval(100);
  cordz_set_next_sample_for_testing(1);
  EXPECT_EQ(cordz_should_profile(), 0);  // countdown 1 -> 0
  EXPECT_EQ(cordz_should_profile(), 1);  // weight: the stride that ran out
  const int64_t stride = cordz_next_sample.stride;
  EXPECT_GT(stride, 0);
  // The stride just drawn lets S further trees pass before the next one.
  int64_t unsampled = 0;
  while (cordz_should_profile() == 0) ++unsampled;
  EXPECT_EQ(unsampled, stride);
}

TEST_F(SamplingTest, FirstTreeOnAThreadStartsTheCountdown) {
  set_cordz_mean_interval(1000);
  int64_t weights = 0;
  int64_t sampled = 0;
  std::thread([&] {
    EXPECT_EQ(cordz_next_sample.countdown, -1);
    for (int i = 0; i < 200000; ++i) {
      const int64_t w = cordz_should_profile();
      if (w > 0) {
        ++sampled;
        weights += w;
      }
    }
    EXPECT_GT(cordz_next_sample.countdown, 0);
  }).join();
  // About one in 1000, each weighing about 1000: the weights estimate the
  // number of trees (loose bounds; the strides are exponential).
  EXPECT_GT(sampled, 100);
  EXPECT_LT(sampled, 400);
  EXPECT_GT(weights, 100000);
  EXPECT_LT(weights, 400000);
}

TEST_F(SamplingTest, TrackedRecordIsAtTheHeadAndInheritedByCopies) {
  TestCord source(MakeFlat(100));
  CordzInfo::TrackCord(source.data, CordzUpdateTracker::kMethodAppendString, 7);
  CordzInfo* const info = source.data.cordz_info();
  {
    CordzSampleToken token;
    ASSERT_NE(token.begin(), token.end());
    EXPECT_EQ(&*token.begin(), info);
  }
  EXPECT_EQ(info->GetMethod(), CordzUpdateTracker::kMethodAppendString);
  EXPECT_EQ(info->GetParentMethod(), CordzUpdateTracker::kMethodUnknown);
  EXPECT_EQ(info->GetWeight(), 7);
  info->Lock(CordzUpdateTracker::kMethodAppendString);
  info->Unlock();

  TestCord copy(CordRep::Ref(source.data.as_tree()));
  CordzInfo::MaybeTrackCord(copy.data, source.data,
                            CordzUpdateTracker::kMethodCopyConstruct);
  ASSERT_TRUE(copy.data.is_profiled());
  const CordzInfo* const child = copy.data.cordz_info();
  EXPECT_EQ(child->GetMethod(), CordzUpdateTracker::kMethodCopyConstruct);
  EXPECT_EQ(child->GetParentMethod(), CordzUpdateTracker::kMethodAppendString);
  EXPECT_EQ(child->GetWeight(), 7);
  const CordzUpdateTracker& counts = child->GetUpdateTracker();
  EXPECT_EQ(counts.Value(CordzUpdateTracker::kMethodAppendString), 2);
  EXPECT_EQ(counts.Value(CordzUpdateTracker::kMethodCopyConstruct), 1);
  EXPECT_EQ(child->GetParentStack().size(), info->GetStack().size());

  // A grandchild's parent method is the original's.
  TestCord grandchild(CordRep::Ref(source.data.as_tree()));
  CordzInfo::MaybeTrackCord(grandchild.data, copy.data,
                            CordzUpdateTracker::kMethodAssignCord);
  EXPECT_EQ(grandchild.data.cordz_info()->GetParentMethod(),
            CordzUpdateTracker::kMethodAppendString);

  // An unsampled source ends the destination's sampling.
  TestCord plain(MakeFlat(20));
  CordzInfo::MaybeTrackCordImpl(copy.data, plain.data,
                                CordzUpdateTracker::kMethodAssignCord);
  EXPECT_FALSE(copy.data.is_profiled());
}

TEST_F(SamplingTest, MethodOutsideTheRangeCountsAsUnknown) {
  TestCord cord(MakeFlat(30));
  CordzInfo::TrackCord(cord.data, static_cast<Method>(99), 1);
  CordzInfo* const info = cord.data.cordz_info();
  EXPECT_EQ(info->GetMethod(), CordzUpdateTracker::kMethodUnknown);
  info->Lock(static_cast<Method>(-3));
  info->Unlock();
  info->Lock(static_cast<Method>(25));
  info->Unlock();
  EXPECT_EQ(info->GetUpdateTracker().Value(CordzUpdateTracker::kMethodUnknown),
            3);
}

TEST_F(SamplingTest, UnlockWithoutTreeEndsTheRecord) {
  InlineData data;
  data.make_tree(MakeFlat(40));
  CordzInfo::TrackCord(data, CordzUpdateTracker::kMethodAppendString, 1);
  CordzInfo* const info = data.cordz_info();
  EXPECT_TRUE(Listed(info));
  CordRep* const tree = data.as_tree();
  {
    CordzUpdateScope scope(info, CordzUpdateTracker::kMethodRemovePrefix);
    scope.SetCordRep(nullptr);
  }
  CordRep::Unref(tree);
  EXPECT_FALSE(Listed(info));
}

TEST_F(SamplingTest, UntrackedRecordWaitsForTheTokenAndKeepsItsTree) {
  auto* cord = new TestCord(MakeFlat(50, 'q'));
  CordzInfo::TrackCord(cord->data, CordzUpdateTracker::kMethodAppendString, 1);
  const CordzInfo* const info = cord->data.cordz_info();
  CordzSampleToken token;
  delete cord;  // untracks while the token lives
  const std::vector<const CordzHandle*> deleted =
      token.DiagnosticsGetSafeToInspectDeletedHandles();
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0], info);
  EXPECT_TRUE(token.DiagnosticsHandleIsSafeToInspect(info));
  // The queued record still reads its tree (under ASan a freed flat would
  // be reported here).
  const CordSampleStatistics stats = info->GetCordzStatistics();
  EXPECT_EQ(stats.size, 50u);
  EXPECT_EQ(stats.node_counts.flat, 1u);
}

TEST_F(SamplingTest, OlderSnapshotFreesWhatWaitedOnlyForIt) {
  struct Counted : CordzHandle {
    explicit Counted(int* n) : n(n) {}
    ~Counted() override { ++*n; }
    int* n;
  };
  int freed = 0;
  // The newer snapshot going first frees nothing.
  {
    auto* older = new CordzSnapshot;
    auto* a = new Counted(&freed);
    CordzHandle::Delete(a);
    auto* newer = new CordzSnapshot;
    auto* b = new Counted(&freed);
    CordzHandle::Delete(b);
    EXPECT_FALSE(newer->DiagnosticsHandleIsSafeToInspect(a));
    EXPECT_TRUE(older->DiagnosticsHandleIsSafeToInspect(a));
    EXPECT_TRUE(older->DiagnosticsHandleIsSafeToInspect(b));
    EXPECT_FALSE(older->DiagnosticsHandleIsSafeToInspect(newer));
    const std::vector<const CordzHandle*> queue =
        CordzHandle::DiagnosticsGetDeleteQueue();
    ASSERT_EQ(queue.size(), 4u);
    EXPECT_EQ(queue[0], b);  // newest first
    EXPECT_EQ(queue[3], older);
    delete newer;
    EXPECT_EQ(freed, 0);
    delete older;
    EXPECT_EQ(freed, 2);
  }
  // The older one going first frees the handles between the two.
  freed = 0;
  {
    auto* older = new CordzSnapshot;
    CordzHandle::Delete(new Counted(&freed));
    auto* newer = new CordzSnapshot;
    CordzHandle::Delete(new Counted(&freed));
    delete older;
    EXPECT_EQ(freed, 1);
    delete newer;
    EXPECT_EQ(freed, 2);
  }
  EXPECT_TRUE(CordzHandle::DiagnosticsGetDeleteQueue().empty());
  // With no snapshot a handle is freed at once.
  CordzHandle::Delete(new Counted(&freed));
  EXPECT_EQ(freed, 3);
}

TEST_F(SamplingTest, StatisticsCountNodesAndShares) {
  // A B-tree leaf over a 4096-byte flat, a substring of a shared flat, and
  // an external node; the whole tree held by two Cords.
  CordRepFlat* const shared_flat = MakeFlat(1000);
  CordRep* const substring =
      CordRepSubstring::Substring(CordRep::Ref(shared_flat), 10, 500);
  auto* external = new CordRepExternal;
  static const char kBytes[300] = {};
  external->length = 300;
  external->tag = EXTERNAL;
  external->base = kBytes;
  external->releaser_invoker = [](CordRepExternal* rep) { delete rep; };
  CordRepBtree* tree = CordRepBtree::Create(MakeFlat(4083));
  tree = CordRepBtree::Append(tree, substring);
  tree = CordRepBtree::Append(tree, external);
  TestCord cord(tree);
  TestCord other(CordRep::Ref(tree));
  CordzInfo::TrackCord(cord.data, CordzUpdateTracker::kMethodAppendString, 1);
  const CordSampleStatistics stats =
      cord.data.cordz_info()->GetCordzStatistics();
  EXPECT_EQ(stats.size, 4083u + 500 + 300);
  EXPECT_EQ(stats.node_count, 5u);
  EXPECT_EQ(stats.node_counts.btree, 1u);
  EXPECT_EQ(stats.node_counts.flat, 2u);
  // 1000 bytes plus the 13-byte header round up to a 1024-byte flat.
  EXPECT_EQ(stats.node_counts.flat_1k, 1u);
  EXPECT_EQ(stats.node_counts.substring, 1u);
  EXPECT_EQ(stats.node_counts.external, 1u);
  const size_t flat_1000 = shared_flat->AllocatedSize();
  EXPECT_EQ(stats.estimated_memory_usage,
            64u + 4096 + 32 + flat_1000 + 300 + 40);
  // The tree has two holders; the 1000-byte flat has two more (the test's
  // and the substring's).
  const double fair =
      (64.0 + 4096 + 32 + 340) / 2 + static_cast<double>(flat_1000) / 4;
  EXPECT_EQ(stats.estimated_fair_share_memory_usage, static_cast<size_t>(fair));
  CordRep::Unref(shared_flat);
}

}  // namespace
}  // namespace cord_internal
OLVT_NAMESPACE_END
}  // namespace olvt
