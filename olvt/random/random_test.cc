// olvt::BitGen: seeded from the pools by default, reproducible from a seed
// sequence, and usable wherever the standard expects a bit generator.

#include "olvt/random/random.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace olvt {
// Draws from BitGen the way a caller would: through standard algorithms and distributions, from
// seeded, copied and compared generators, and from default-constructed ones on one thread or on
// several. Distinct seeding is checked by collecting first draws in a set, where a repeat shows up
// as a failed insert or a short count.
OLVT_NAMESPACE_BEGIN
namespace {

TEST(BitGen, IsAUniformRandomBitGenerator) {
  static_assert(std::is_same<BitGen::result_type, uint64_t>::value);
  static_assert(BitGen::min() == 0);
  static_assert(BitGen::max() == UINT64_MAX);
  BitGen gen;
  std::vector<int> values(100);
  std::iota(values.begin(), values.end(), 0);
  std::shuffle(values.begin(), values.end(), gen);
  // The temporary vector lives until is_permutation has returned, so the iterator taken from it
  // stays valid.
  EXPECT_TRUE(std::is_permutation(values.begin(), values.end(),
                                  std::vector<int>([] {
                                    std::vector<int> v(100);
                                    std::iota(v.begin(), v.end(), 0);
                                    return v;
                                  }())
                                      .begin()));
  EXPECT_LT(std::uniform_real_distribution<double>(0, 1)(gen), 1.0);
}

TEST(BitGen, DefaultGeneratorsAreAllDifferent) {
  std::set<uint64_t> first;
  for (int i = 0; i < 500; ++i) {
    BitGen gen;
    EXPECT_TRUE(first.insert(gen()).second);
  }
}

TEST(BitGen, SeedSequencesMakeItReproducible) {
  std::seed_seq a{1, 2}, b{1, 2};
  BitGen ga(a), gb(b);
  EXPECT_EQ(ga, gb);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(ga(), gb());
  BitGen copy = ga;
  EXPECT_EQ(copy(), ga());
  // Both have drawn once since the copy and so still match; advancing ga alone by three parts
  // them.
  ga.discard(3);
  EXPECT_NE(copy, ga);
  SeedSeq salted = MakeSeedSeq();
  BitGen gs(salted);
  EXPECT_NE(gs, ga);
}

TEST(BitGenStress, ThreadsSeedFromThePools) {
  constexpr int kThreads = 16;
  std::vector<std::vector<uint64_t>> firsts(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&firsts, t] {
      // firsts already has its full size and each thread appends to its own element, so no lock is
      // needed.
      for (int i = 0; i < 200; ++i) firsts[t].push_back(BitGen()());
    });
  }
  for (std::thread& t : threads) t.join();
  std::set<uint64_t> all;
  for (const auto& list : firsts) all.insert(list.begin(), list.end());
  EXPECT_EQ(all.size(), size_t{kThreads} * 200);
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
