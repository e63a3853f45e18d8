// ExponentialBiased: its draws against glibc's jrand48 (the same 48-bit
// generator, written independently), the mean and spread of many strides
// against the exponential distribution, the stride floor of 1, the
// INT64_MAX / 2 clamp, and reseeding at one address.

#include "olvt/profiling/internal/exponential_biased.h"

#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "gtest/gtest.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace profiling_internal {
namespace {

constexpr int64_t kMaxSkip = std::numeric_limits<int64_t>::max() / 2;

// The draws an object seeded with `seed` makes, with glibc's jrand48
// stepping the generator: jrand48 returns the top 32 of its 48 state bits,
// so shifting its result right by 6 gives the top 26.
class Model {
 public:
  explicit Model(uint64_t seed) {
    for (int i = 0; i < 3; ++i) {
      x_[i] = static_cast<unsigned short>(seed >> (16 * i));
    }
    for (int i = 0; i < 20; ++i) jrand48(x_);
  }

  int64_t GetSkipCount(int64_t mean) {
    const uint32_t r = static_cast<uint32_t>(jrand48(x_)) >> 6;
    const double u = (r + 1.0) / 67108864.0;  // in (0, 1]
    const double interval = carry_ + -std::log(u) * static_cast<double>(mean);
    if (interval > static_cast<double>(kMaxSkip)) return kMaxSkip;
    const double value = std::nearbyint(interval);
    carry_ = interval - value;
    return static_cast<int64_t>(value);
  }

 private:
  unsigned short x_[3];
  double carry_ = 0;
};

// The object's first draws are those of the model seeded with its address
// plus some small value of the process-wide seed counter. The model uses
// -ln(u) directly where the object uses a fused multiply-add of log2, so
// the values may differ in their last bits: by a unit or two where a
// rounding (and then the carry) goes the other way, and, for the huge
// means, by the rounding of log2(q) near 26 (a few times 1e-15) times the
// mean. That error is a share of the mean, not of the value: a u close to
// 1 makes the value small but leaves the error as large, so the bound
// scales with the mean.
TEST(ExponentialBiased, DrawsFollowTheSeededGenerator) {
  const int64_t kMeans[] = {1000,    1,
                            5000000, std::numeric_limits<int64_t>::max(),
                            77,      std::numeric_limits<int64_t>::max(),
                            1 << 20};
  ExponentialBiased eb;
  std::vector<int64_t> drawn;
  for (int64_t mean : kMeans) drawn.push_back(eb.GetSkipCount(mean));
  const uint64_t address = reinterpret_cast<uintptr_t>(&eb);
  int matches = 0;
  for (uint64_t counter = 0; counter < 4096; ++counter) {
    Model model((address + counter) & ((uint64_t{1} << 48) - 1));
    bool same = true;
    for (size_t i = 0; i < drawn.size() && same; ++i) {
      const double difference =
          std::fabs(static_cast<double>(model.GetSkipCount(kMeans[i])) -
                    static_cast<double>(drawn[i]));
      same = difference <= 2 + 1e-12 * static_cast<double>(kMeans[i]);
    }
    matches += same;
  }
  EXPECT_EQ(matches, 1);
}

// Over n strides of mean m (skip counts of mean m - 1, exponential, so
// with standard deviation m - 1) the average lies within six standard
// errors, 6 m / sqrt(n), of m; and the share of skip counts below their
// mean lies within six standard errors of the exponential law's 1 - 1/e.
TEST(ExponentialBiased, StridesAverageTheRequestedMean) {
  constexpr int kDraws = 200000;
  for (int64_t mean : {int64_t{2}, int64_t{10}, int64_t{100}, int64_t{1024},
                       int64_t{1} << 20, int64_t{1} << 30}) {
    SCOPED_TRACE(mean);
    ExponentialBiased eb;
    double sum = 0;
    int below_mean = 0;
    for (int i = 0; i < kDraws; ++i) {
      const int64_t stride = eb.GetStride(mean);
      ASSERT_GE(stride, 1);
      sum += static_cast<double>(stride);
      below_mean += stride - 1 < mean - 1;
    }
    const double m = static_cast<double>(mean);
    EXPECT_NEAR(sum / kDraws, m, 6 * m / std::sqrt(kDraws));
    if (mean >= 100) {  // the discrete share is close to the continuous one
      const double p = 1 - std::exp(-1.0);
      EXPECT_NEAR(static_cast<double>(below_mean) / kDraws, p,
                  6 * std::sqrt(p * (1 - p) / kDraws));
    }
  }
}

// The carried rounding error keeps small means unbiased: rounding
// exponential values of mean 1 to the nearest integer, draw by draw,
// would average 0.9595 (the sum of k (e^-(k-1/2) - e^-(k+1/2)), the first
// term from 0), forty standard errors off over a million draws.
TEST(ExponentialBiased, CarryKeepsSkipCountsUnbiased) {
  ExponentialBiased eb;
  constexpr int kDraws = 1000000;
  double sum = 0;
  for (int i = 0; i < kDraws; ++i) sum += eb.GetSkipCount(1);
  EXPECT_NEAR(sum / kDraws, 1.0, 6 * 1.0 / std::sqrt(kDraws));
}

TEST(ExponentialBiased, StrideOfOneIsAlwaysOne) {
  ExponentialBiased eb;
  for (int i = 0; i < 100000; ++i) {
    ASSERT_EQ(eb.GetStride(1), 1);
    // Carries left by other means do not change that.
    if (i % 7 == 0) eb.GetStride(3 + i % 1000);
  }
}

TEST(ExponentialBiased, StridesAreAtLeastOneForMeansFromOne) {
  ExponentialBiased eb;
  for (int64_t mean = 1; mean < 2000; ++mean) {
    for (int i = 0; i < 50; ++i) ASSERT_GE(eb.GetStride(mean), 1) << mean;
  }
}

TEST(ExponentialBiased, HugeMeansClampAtHalfOfInt64Max) {
  ExponentialBiased eb;
  int clamped = 0;
  for (int i = 0; i < 1000; ++i) {
    const int64_t skip = eb.GetSkipCount(std::numeric_limits<int64_t>::max());
    ASSERT_GE(skip, 0);
    ASSERT_LE(skip, kMaxSkip);
    clamped += skip == kMaxSkip;
  }
  EXPECT_EQ(kMaxSkip, int64_t{0x3FFFFFFFFFFFFFFF});
  // -ln(u) exceeds 1/2 with probability e^(-1/2), about 61%.
  EXPECT_GT(clamped, 500);
  EXPECT_LT(clamped, 720);
}

TEST(ExponentialBiased, ReseedingAtOneAddressGivesANewSequence) {
  alignas(ExponentialBiased) unsigned char storage[sizeof(ExponentialBiased)];
  std::vector<int64_t> sequences[2];
  for (std::vector<int64_t>& sequence : sequences) {
    auto* eb = new (storage) ExponentialBiased();
    for (int i = 0; i < 16; ++i) sequence.push_back(eb->GetSkipCount(1 << 20));
    eb->~ExponentialBiased();
  }
  EXPECT_NE(sequences[0], sequences[1]);
}

TEST(ExponentialBiased, InitializeStartsANewSequence) {
  ExponentialBiased a;
  std::vector<int64_t> first, second;
  for (int i = 0; i < 16; ++i) first.push_back(a.GetSkipCount(1 << 20));
  a.Initialize();
  for (int i = 0; i < 16; ++i) second.push_back(a.GetSkipCount(1 << 20));
  EXPECT_NE(first, second);
}

// Zero-initialised storage is a valid, unseeded object.
TEST(ExponentialBiased, ZeroInitialisedObjectSeedsItself) {
  static ExponentialBiased zeroed;
  EXPECT_GE(zeroed.GetStride(100), 1);
  static_assert(ExponentialBiased::NextRandom(0) == 0xB, "one step from 0");
  static_assert(ExponentialBiased::NextRandom(1) == 0x5DEECE66D + 0xB, "");
  static_assert(
      ExponentialBiased::NextRandom((uint64_t{1} << 48) - 1) ==
          ((0xFFFFFFFFFFFFull * 0x5DEECE66D + 0xB) & 0xFFFFFFFFFFFFull),
      "wraps at 48 bits");
}

}  // namespace
}  // namespace profiling_internal
OLVT_NAMESPACE_END
}  // namespace olvt
