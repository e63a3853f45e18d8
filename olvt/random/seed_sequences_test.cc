// MakeSeedSeq and the salted seed sequence against std::seed_seq, and the
// seeding-failure exception.
//
// Covers olvt/random/seed_sequences.h and seed_gen_exception.h.

#include "olvt/random/seed_sequences.h"

#include <cstdint>
#include <iterator>
#include <new>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/base/testing/exception_safety.h"
#include "olvt/random/internal/seed_material.h"
#include "olvt/random/seed_gen_exception.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

TEST(MakeSeedSeq, HoldsEightPoolWords) {
  SeedSeq seq = MakeSeedSeq();
  EXPECT_EQ(seq.size(), 8u);
  std::vector<uint32_t> params;
  seq.param(std::back_inserter(params));
  EXPECT_EQ(params.size(), 8u);
}

TEST(MakeSeedSeq, EverySequenceDiffers) {
  std::set<std::vector<uint32_t>> seen;
  for (int i = 0; i < 200; ++i) {
    SeedSeq seq = MakeSeedSeq();
    std::vector<uint32_t> out(16);
    seq.generate(out.begin(), out.end());
    EXPECT_TRUE(seen.insert(out).second);
  }
}

TEST(MakeSeedSeq, SeedsStandardEngines) {
  SeedSeq a = MakeSeedSeq(), b = MakeSeedSeq();
  std::mt19937 ea(a), eb(b);
  EXPECT_NE(ea(), eb());
}

TEST(SaltedSeedSeq, IsStdSeedSeqWithTheSaltMixedIn) {
  const uint32_t words[] = {1, 2, 3, 4};
  random_internal::SaltedSeedSeq<std::seed_seq> salted(std::begin(words),
                                                       std::end(words));
  std::seed_seq plain(std::begin(words), std::end(words));
  std::vector<uint32_t> got(10), want(10);
  salted.generate(got.begin(), got.end());
  plain.generate(want.begin(), want.end());
  const std::optional<uint32_t> salt = random_internal::GetSaltMaterial();
  ASSERT_TRUE(salt.has_value());
  random_internal::MixIntoSeedMaterial(MakeConstSpan(&*salt, 1),
                                       Span<uint32_t>(want));
  EXPECT_EQ(got, want);

  // Pointer and non-32-bit iterators take the same words.
  uint32_t raw[10];
  salted.generate(raw, raw + 10);
  EXPECT_EQ(std::vector<uint32_t>(raw, raw + 10), want);
  std::vector<uint64_t> wide(10);
  salted.generate(wide.begin(), wide.end());
  EXPECT_EQ(std::vector<uint32_t>(wide.begin(), wide.end()), want);
}

TEST(SaltedSeedSeq, IsMoveOnly) {
  static_assert(!std::is_copy_constructible<SeedSeq>::value);
  static_assert(std::is_nothrow_move_constructible<SeedSeq>::value);
  SeedSeq a = MakeSeedSeq();
  std::vector<uint32_t> before(4), after(4);
  a.generate(before.begin(), before.end());
  SeedSeq b = std::move(a);
  b.generate(after.begin(), after.end());
  EXPECT_EQ(before, after);
}

TEST(SeedGenException, SaysWhatFailed) {
  const SeedGenException e;
  EXPECT_STREQ(e.what(), "Failed generating seed-material for URBG.");
  const std::exception& base = e;
  EXPECT_STREQ(base.what(), "Failed generating seed-material for URBG.");
}

TEST(SeedGenException, ThrowSeedGenExceptionThrowsIt) {
  EXPECT_THROW(random_internal::ThrowSeedGenException(), SeedGenException);
  try {
    random_internal::ThrowSeedGenException();
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "Failed generating seed-material for URBG.");
  }
}

// Construction, MakeSeedSeq and generate with each allocation failing in
// turn, once and from then on: a throw leaks nothing and leaves generate's
// output as it was; a completed call gives the result of an unarmed one.
TEST(SeedSeq, ThrowsOrCompletesUnderAFailingAllocation) {
  using base_internal::FailureMode;
  using base_internal::FailureModeName;
  using base_internal::FailureRun;
  using base_internal::kFailureModes;
  using base_internal::RunWithFailingAllocation;
  using base_internal::ScopedHeapCheck;
  using base_internal::SweepFailurePoints;
  const std::vector<uint32_t> words = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::vector<uint32_t> want(40);
  SeedSeq(words.begin(), words.end()).generate(want.begin(), want.end());
  MakeSeedSeq();  // the pools are made on first use and live for ever
  for (const FailureMode mode : kFailureModes) {
    SCOPED_TRACE(FailureModeName(mode));
    SweepFailurePoints([&](long k) {
      ScopedHeapCheck heap;
      std::optional<SeedSeq> seq;
      const FailureRun run = RunWithFailingAllocation(
          k, mode, [&] { seq.emplace(words.begin(), words.end()); });
      if (run.threw) {
        EXPECT_EQ(heap.leaked_blocks(), 0) << k;
      } else {
        EXPECT_EQ(seq->size(), words.size());
      }
      return run.completed;
    });
    SweepFailurePoints([&](long k) {
      ScopedHeapCheck heap;
      std::optional<SeedSeq> seq;
      const FailureRun run = RunWithFailingAllocation(
          k, mode, [&] { seq.emplace(MakeSeedSeq()); });
      if (run.threw) {
        EXPECT_EQ(heap.leaked_blocks(), 0) << k;
      } else {
        EXPECT_EQ(seq->size(), 8u);
      }
      return run.completed;
    });
    // Into a vector's iterators (not pointers), through a buffer of its own.
    SweepFailurePoints([&](long k) {
      SeedSeq seq(words.begin(), words.end());
      std::vector<uint32_t> out(40, 7);
      ScopedHeapCheck heap;
      const FailureRun run = RunWithFailingAllocation(
          k, mode, [&] { seq.generate(out.begin(), out.end()); });
      if (run.threw) {
        EXPECT_EQ(heap.leaked_blocks(), 0) << k;
        EXPECT_EQ(out, std::vector<uint32_t>(40, 7)) << k;
      } else {
        EXPECT_EQ(out, want) << k;
      }
      return run.completed;
    });
  }
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
