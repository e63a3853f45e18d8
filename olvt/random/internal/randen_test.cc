// The process-wide implementation choice of Randen and the randen_engine
// built on it, checked against RandenSlow and the standard's engine
// requirements.
//
// Covers olvt/random/internal/randen.h and randen_engine.h.

#include "olvt/random/internal/randen.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/random/internal/randen_engine.h"
#include "olvt/random/internal/randen_slow.h"

namespace olvt {
// Most tests here reach one result by two routes and compare them. The first three hold Randen
// against the fixed key table and direct RandenSlow calls on a separate state buffer. The engine
// tests set an engine against a hand-run absorb and permute, or against a second engine brought to
// the same point by seeding, drawing or discarding. A 64-bit engine hands out 30 words per
// permutation, so several draw counts are picked to cross that boundary.
OLVT_NAMESPACE_BEGIN
namespace random_internal {
namespace {

TEST(Randen, DefaultChoiceIsThePortablePermutation) {
  Randen randen;
  EXPECT_FALSE(randen.use_hw_aes());
  EXPECT_EQ(randen.round_keys(), static_cast<const void*>(kRandenRoundKeys));
}

TEST(Randen, ChoiceIsTheSameFromEveryThread) {
  std::vector<const void*> keys(8);
  std::vector<std::thread> threads;
  // The vector has its full size before any thread starts and each thread writes only its own
  // element, so no lock is needed. The joins below make the writes visible to the comparison.
  for (size_t i = 0; i < keys.size(); ++i) {
    threads.emplace_back([&keys, i] { keys[i] = Randen().round_keys(); });
  }
  for (std::thread& t : threads) t.join();
  for (const void* k : keys) EXPECT_EQ(k, RandenSlow::GetKeys());
}

TEST(Randen, GenerateAndAbsorbForwardToRandenSlow) {
  Randen randen;
  alignas(16) unsigned char a[Randen::kStateBytes] = {};
  alignas(16) unsigned char b[Randen::kStateBytes] = {};
  unsigned char seed[Randen::kSeedBytes];
  // 7 is odd, so the 240 seed bytes are all different modulo 256 (byte 37 is 259 - 256 = 3), and a
  // misplaced byte would show.
  for (size_t i = 0; i < sizeof(seed); ++i)
    seed[i] = static_cast<unsigned char>(i * 7);
  randen.Absorb(seed, a);
  randen.Generate(a);
  RandenSlow::Absorb(seed, b);
  RandenSlow::Generate(RandenSlow::GetKeys(), b);
  EXPECT_EQ(0, std::memcmp(a, b, sizeof(a)));
}

// ---- randen_engine ----

using Engine64 = randen_engine<uint64_t>;
using Engine32 = randen_engine<uint32_t>;

// The checks run when the template is instantiated, so a type that breaks one fails to compile;
// the calls themselves do nothing.
template <typename E>
void CheckEngineTypeRequirements() {
  static_assert(std::is_unsigned<typename E::result_type>::value);
  static_assert(E::min() == 0);
  static_assert(E::max() ==
                std::numeric_limits<typename E::result_type>::max());
  static_assert(std::is_copy_constructible<E>::value);
  static_assert(std::is_same<decltype(std::declval<E&>()()),
                             typename E::result_type>::value);
}

TEST(RandenEngine, MeetsTheBitGeneratorRequirements) {
  CheckEngineTypeRequirements<Engine64>();
  CheckEngineTypeRequirements<Engine32>();
  CheckEngineTypeRequirements<randen_engine<uint8_t>>();
  // Usable by the standard distributions.
  Engine64 engine;
  std::uniform_int_distribution<int> die(1, 6);
  for (int i = 0; i < 100; ++i) {
    const int v = die(engine);
    EXPECT_GE(v, 1);
    EXPECT_LE(v, 6);
  }
}

TEST(RandenEngine, OutputIsTheRateOfTheAbsorbedAndPermutedState) {
  std::seed_seq seq{1, 2, 3};
  uint32_t words[Engine64::kSeedWords];
  seq.generate(words, words + Engine64::kSeedWords);
  alignas(16) uint64_t state[32] = {};
  RandenSlow::Absorb(words, state);
  RandenSlow::Generate(kRandenRoundKeys, state);

  std::seed_seq same{1, 2, 3};
  Engine64 engine(same);
  // Words 2..31: the capacity (words 0 and 1) is never output.
  for (int i = 2; i < 32; ++i) EXPECT_EQ(engine(), state[i]) << i;
  // The 30 draws above used up the block. The next draw must permute the same state again, with no
  // new seed absorbed, and restart at word 2.
  RandenSlow::Generate(kRandenRoundKeys, state);
  EXPECT_EQ(engine(), state[2]);
}

TEST(RandenEngine, EqualSeedsGiveEqualStreams) {
  std::seed_seq s1{7, 8}, s2{7, 8}, s3{7, 9};
  Engine64 a(s1), b(s2), c(s3);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(a(), b());
  EXPECT_NE(a(), c());
  Engine32 d(5), e(5), f(6);
  EXPECT_EQ(d(), e());
  // d has already drawn once, so a fresh engine supplies the first word for seed 5.
  EXPECT_NE(Engine32(5)(), f());
  EXPECT_EQ(Engine64(), Engine64(0));
}

TEST(RandenEngine, SeedingResetsTheState) {
  Engine64 a(11);
  // 37 draws end 7 words into the second block, so seeding has to undo both a changed state and a
  // partly used block.
  for (int i = 0; i < 37; ++i) a();
  a.seed(11);
  EXPECT_EQ(a, Engine64(11));
  std::seed_seq seq{4};
  a.seed(seq);
  std::seed_seq again{4};
  EXPECT_EQ(a, Engine64(again));
}

TEST(RandenEngine, DiscardEqualsDrawing) {
  // The counts sit on and around the 30-word block: 29, 30 and 31 straddle its end, while 95 is
  // three blocks and 5 words.
  for (unsigned long long n :
       {0ull, 1ull, 29ull, 30ull, 31ull, 95ull, 1000ull}) {
    Engine64 drawn(3), skipped(3);
    for (unsigned long long i = 0; i < n; ++i) drawn();
    skipped.discard(n);
    EXPECT_EQ(drawn, skipped) << n;
    // One more draw shows that both engines also continue from the same position.
    EXPECT_EQ(drawn(), skipped()) << n;
  }
}

TEST(RandenEngine, BitsAreBalanced) {
  Engine64 engine(12345);
  constexpr int kDraws = 20000;
  int counts[64] = {};
  for (int i = 0; i < kDraws; ++i) {
    const uint64_t v = engine();
    for (int bit = 0; bit < 64; ++bit) counts[bit] += (v >> bit) & 1;
  }
  // Each bit is Binomial(20000, 1/2): standard deviation about 71; 6
  // deviations is far beyond chance for a fixed seed.
  for (int bit = 0; bit < 64; ++bit) {
    EXPECT_NEAR(counts[bit], kDraws / 2, 430) << "bit " << bit;
  }
}

}  // namespace
}  // namespace random_internal
OLVT_NAMESPACE_END
}  // namespace olvt
