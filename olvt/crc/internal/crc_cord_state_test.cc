// CrcCordState: prefix records with and without a removed prefix (checked
// against CRCs computed directly over the bytes), copy-on-write sharing,
// moved-from states and poisoning.

#include "olvt/crc/internal/crc_cord_state.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "gtest/gtest.h"
#include "olvt/crc/crc32c.h"
#include "olvt/crc/internal/crc.h"
#include "olvt/crc/testing/bitwise_crc32c.h"

namespace olvt {
// The tests build states over prefixes of one fixed buffer and compare what the states report with
// CRCs taken bit by bit from the same byte ranges. MakeState() produces the records, with or
// without a removed prefix, and CrcOf() gives the expected values. Sharing is observed through the
// address of rep(): equal addresses mean one representation, and a write through a shared state
// must change the writer's address and leave the other holder's contents alone.
OLVT_NAMESPACE_BEGIN
namespace crc_internal {
namespace {

using PrefixCrc = CrcCordState::PrefixCrc;

const std::string& Data() {
  // Allocated once and never freed, so the reference stays valid until the process ends.
  static const std::string* data =
      new std::string(crc_testing::SeededBuffer(1000));
  return *data;
}

// Expected values come straight from the bytes, independent of the prefix removal under test. The
// range must satisfy begin <= end <= 1000.
crc32c_t CrcOf(size_t begin, size_t end) {
  const std::string_view d = Data();
  return crc32c_t{crc_testing::BitwiseCrc32c(d.data() + begin, end - begin)};
}

// A state over Data()[0, ends.back()) whose entries end at `ends`, with the
// first `removed` bytes marked as cut off the front.
CrcCordState MakeState(std::initializer_list<size_t> ends, size_t removed) {
  CrcCordState state;
  // A new state is the sole holder of its representation, so this pointer stays valid for the
  // writes below and no copy is made.
  CrcCordState::Rep* rep = state.mutable_rep();
  for (size_t end : ends) rep->prefix_crc.emplace_back(end, CrcOf(0, end));
  rep->removed_prefix = PrefixCrc(removed, CrcOf(0, removed));
  return state;
}

TEST(CrcCordState, EmptyStateHasChecksumZero) {
  CrcCordState state;
  EXPECT_EQ(state.Checksum(), crc32c_t{0});
  EXPECT_EQ(state.NumChunks(), 0u);
  EXPECT_TRUE(state.IsNormalized());
  // With no entries, Normalize() returns before it asks for a writable representation.
  state.Normalize();
  EXPECT_EQ(state.Checksum(), crc32c_t{0});
}

TEST(CrcCordState, ChecksumAndChunksWithoutTheRemovedPrefix) {
  // Removing 100 bytes is the limit here: the first entry then has length 0 and the CRC of no
  // bytes.
  for (size_t removed : {0u, 1u, 99u, 100u}) {
    CrcCordState state = MakeState({100, 250, 1000}, removed);
    EXPECT_EQ(state.IsNormalized(), removed == 0);
    EXPECT_EQ(state.Checksum(), CrcOf(removed, 1000)) << removed;
    const size_t ends[] = {100, 250, 1000};
    for (size_t i = 0; i < 3; ++i) {
      const PrefixCrc p = state.NormalizedPrefixCrcAtNthChunk(i);
      EXPECT_EQ(p.length, ends[i] - removed);
      EXPECT_EQ(p.crc, CrcOf(removed, ends[i])) << removed << " " << i;
    }
  }
}

TEST(CrcCordState, NormalizeRewritesEntriesAndClearsTheRemovedPrefix) {
  CrcCordState state = MakeState({100, 250, 1000}, 40);
  // This second holder forces Normalize() to work on a private copy.
  const CrcCordState shared = state;
  state.Normalize();
  EXPECT_TRUE(state.IsNormalized());
  EXPECT_EQ(state.rep().removed_prefix, PrefixCrc());
  // The entry that ended at 100 now covers bytes 40 to 100, hence length 60.
  EXPECT_EQ(state.rep().prefix_crc[0], PrefixCrc(60, CrcOf(40, 100)));
  EXPECT_EQ(state.rep().prefix_crc[2], PrefixCrc(960, CrcOf(40, 1000)));
  EXPECT_EQ(state.Checksum(), CrcOf(40, 1000));
  // The other holder kept the unnormalised record.
  EXPECT_FALSE(shared.IsNormalized());
  EXPECT_EQ(shared.rep().prefix_crc[0], PrefixCrc(100, CrcOf(0, 100)));
  EXPECT_EQ(shared.Checksum(), CrcOf(40, 1000));
}

TEST(CrcCordState, WritingASharedStateCopiesIt) {
  CrcCordState a = MakeState({10, 20}, 0);
  CrcCordState b = a;
  EXPECT_EQ(&a.rep(), &b.rep());
  b.mutable_rep()->prefix_crc.emplace_back(30, CrcOf(0, 30));
  EXPECT_NE(&a.rep(), &b.rep());
  EXPECT_EQ(a.NumChunks(), 2u);
  EXPECT_EQ(b.NumChunks(), 3u);
  EXPECT_EQ(a.Checksum(), CrcOf(0, 20));
  EXPECT_EQ(b.Checksum(), CrcOf(0, 30));
  // A sole holder writes in place.
  const CrcCordState::Rep* before = &b.rep();
  // After the first write b is the only holder, so the count is 1 and mutable_rep() returns the
  // same address.
  b.mutable_rep()->prefix_crc.pop_back();
  EXPECT_EQ(&b.rep(), before);
}

TEST(CrcCordState, AssignmentSharesAndSelfAssignmentKeeps) {
  CrcCordState a = MakeState({10}, 0);
  CrcCordState b = MakeState({20}, 0);
  b = a;
  EXPECT_EQ(&a.rep(), &b.rep());
  // The alias names b itself, so both assignments below must stop at the self check. Without it
  // the move would leave b on the empty representation and lose its entry.
  CrcCordState& alias = b;
  b = alias;
  EXPECT_EQ(b.Checksum(), CrcOf(0, 10));
  b = std::move(alias);
  EXPECT_EQ(b.Checksum(), CrcOf(0, 10));
  // a and b still share: b must copy before writing.
  b.mutable_rep()->prefix_crc.clear();
  EXPECT_EQ(a.Checksum(), CrcOf(0, 10));
}

TEST(CrcCordState, MovedFromStatesShareTheEmptyRepresentation) {
  CrcCordState a = MakeState({10, 20}, 5);
  const CrcCordState::Rep* rep = &a.rep();
  CrcCordState b = std::move(a);
  // A move passes the pointer over, so the entries keep their address.
  EXPECT_EQ(&b.rep(), rep);
  EXPECT_EQ(a.Checksum(), crc32c_t{0});  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(a.NumChunks(), 0u);

  CrcCordState c;
  c = std::move(b);
  EXPECT_EQ(&c.rep(), rep);
  EXPECT_EQ(&a.rep(), &b.rep());  // both on the one empty representation
  // Copying a moved-from state just adds another reference to the shared empty representation.
  CrcCordState copy_of_moved = a;
  EXPECT_EQ(copy_of_moved.Checksum(), crc32c_t{0});
  // Writing a moved-from state never writes the shared empty one.
  a.mutable_rep()->prefix_crc.emplace_back(1, crc32c_t{2});
  EXPECT_EQ(b.NumChunks(), 0u);
  EXPECT_EQ(copy_of_moved.NumChunks(), 0u);
  EXPECT_EQ(a.Checksum(), crc32c_t{2});
  // This state starts with an empty representation of its own, which sink takes over; fresh_moved
  // then reads as empty through the shared one.
  CrcCordState fresh_moved;
  CrcCordState sink = std::move(fresh_moved);
  EXPECT_EQ(fresh_moved.NumChunks(), 0u);
}

TEST(CrcCordState, PoisonMakesTheChecksumWrong) {
  CrcCordState empty;
  // The copy raises the count to 2, so Poison() has to detach before it adds its entry.
  const CrcCordState empty_copy = empty;
  empty.Poison();
  EXPECT_EQ(empty.Checksum(), crc32c_t{1});
  EXPECT_EQ(empty.rep().prefix_crc.front(), PrefixCrc(0, crc32c_t{1}));
  EXPECT_EQ(empty_copy.Checksum(), crc32c_t{0});

  CrcCordState state = MakeState({100, 1000}, 0);
  const CrcCordState original = state;
  state.Poison();
  EXPECT_NE(state.Checksum(), original.Checksum());
  for (size_t i = 0; i < 2; ++i) {
    // The engine's own scramble of each entry.
    uint32_t reg = static_cast<uint32_t>(original.rep().prefix_crc[i].crc);
    // Poison() calls ScrambleCrcRegister() instead, so this also checks that the two give the same
    // value.
    CRC::Crc32c().Scramble(&reg);
    EXPECT_EQ(state.rep().prefix_crc[i].crc, crc32c_t{reg});
    // Poisoning changes CRCs only, so lengths still describe the same prefixes.
    EXPECT_EQ(state.rep().prefix_crc[i].length,
              original.rep().prefix_crc[i].length);
  }
  EXPECT_EQ(original.Checksum(), CrcOf(0, 1000));
}

}  // namespace
}  // namespace crc_internal
OLVT_NAMESPACE_END
}  // namespace olvt
