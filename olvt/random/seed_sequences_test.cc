// MakeSeedSeq and the salted seed sequence against std::seed_seq, and the
// seeding-failure exception.
//
// Covers olvt/random/seed_sequences.h and seed_gen_exception.h.

#include "olvt/random/seed_sequences.h"

#include <algorithm>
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

// The words a salted sequence over `plain` gives: std::seed_seq's own with
// the salt mixed in.
std::vector<uint32_t> SaltedWords(std::seed_seq& plain, size_t n) {
  std::vector<uint32_t> words(n);
  plain.generate(words.begin(), words.end());
  const std::optional<uint32_t> salt = random_internal::GetSaltMaterial();
  EXPECT_TRUE(salt.has_value());
  if (salt.has_value()) {
    random_internal::MixIntoSeedMaterial(MakeConstSpan(&*salt, 1),
                                         Span<uint32_t>(words));
  }
  return words;
}

TEST(SaltedSeedSeq, IsStdSeedSeqWithTheSaltMixedIn) {
  const uint32_t words[] = {1, 2, 3, 4};
  random_internal::SaltedSeedSeq<std::seed_seq> salted(std::begin(words),
                                                       std::end(words));
  std::seed_seq plain(std::begin(words), std::end(words));
  std::vector<uint32_t> got(10);
  salted.generate(got.begin(), got.end());
  const std::vector<uint32_t> want = SaltedWords(plain, 10);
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

// A seed sequence that gives fixed words, to seed an engine with the words
// another sequence is expected to give.
struct ReplaySeedSeq {
  using result_type = uint32_t;
  std::vector<uint32_t> words;
  template <typename Iterator>
  void generate(Iterator begin, Iterator end) {
    ASSERT_LE(static_cast<size_t>(end - begin), words.size());
    std::copy(words.begin(), words.begin() + (end - begin), begin);
  }
};

// A moved-from sequence, whether moved by construction or by assignment,
// answers size, param, generate and an engine's seeding as a sequence over
// an empty std::seed_seq does, and as a default-constructed one.
TEST(SaltedSeedSeq, MovedFromAnswersAsAnEmptySequence) {
  std::seed_seq empty;
  std::vector<uint32_t> empty_params;
  empty.param(std::back_inserter(empty_params));
  // std::mt19937 asks its seed sequence for 624 words.
  const std::vector<uint32_t> want = SaltedWords(empty, 624);
  // std::seed_seq's words depend on how many are asked for.
  const std::vector<uint32_t> want_eight = SaltedWords(empty, 8);
  ReplaySeedSeq replay{want};
  std::mt19937 want_engine(replay);
  std::vector<uint32_t> want_draws(16);
  for (uint32_t& draw : want_draws) draw = want_engine();

  SeedSeq by_construction = MakeSeedSeq();
  SeedSeq taker = std::move(by_construction);
  SeedSeq by_assignment = MakeSeedSeq();
  taker = std::move(by_assignment);
  SeedSeq default_constructed;
  const struct {
    const char* name;
    SeedSeq* seq;
  } kCases[] = {
      {"moved by construction", &by_construction},
      {"moved by assignment", &by_assignment},
      {"default-constructed", &default_constructed},
  };
  for (const auto& c : kCases) {
    SeedSeq& seq = *c.seq;
    EXPECT_EQ(seq.size(), empty.size()) << c.name;
    std::vector<uint32_t> params = {7};
    seq.param(std::back_inserter(params));
    params.erase(params.begin());
    EXPECT_EQ(params, empty_params) << c.name;
    std::vector<uint32_t> got(want.size());
    seq.generate(got.begin(), got.end());
    EXPECT_EQ(got, want) << c.name;
    uint32_t raw[8];
    seq.generate(raw, raw + 8);
    EXPECT_EQ(std::vector<uint32_t>(raw, raw + 8), want_eight) << c.name;
    std::mt19937 engine(seq);
    std::vector<uint32_t> draws(want_draws.size());
    for (uint32_t& draw : draws) draw = engine();
    EXPECT_EQ(draws, want_draws) << c.name;
  }
  // A sequence moved into the moved-from one is whole again.
  const uint32_t words[] = {1, 2, 3};
  by_construction = SeedSeq(std::begin(words), std::end(words));
  EXPECT_EQ(by_construction.size(), 3u);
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
