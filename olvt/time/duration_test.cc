// Duration: representation, saturating arithmetic, division, rounding and
// conversions, checked against std::chrono (durations, floor, ceil,
// duration_cast) on seeded random values away from the saturation edges,
// and against the documented values at the edges; then the text form and
// grammar.

#include <dlfcn.h>
#include <sys/time.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/time/time.h"

namespace olvt {
// Checks Duration against independently computed answers. Most random tests draw a nanosecond
// count from RandomNanos, give it both to the Duration code and to std::chrono, and turn chrono's
// answer back into a Duration with FromNanosByHand, so the expected side avoids the factories
// under test. Where nanoseconds in an int64_t cannot reach, ExactTicks and FromExactTicks supply
// 128-bit answers instead. The edge tests compare against literal values, often through the raw
// seconds and ticks fields. Tests that use Rng share one engine, so their values depend on which
// tests ran earlier in the process; tests with a local engine do not.
OLVT_NAMESPACE_BEGIN
namespace {

using std::chrono::nanoseconds;
using time_internal::GetRepHi;
using time_internal::GetRepLo;
using time_internal::MakeDuration;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
// Both infinities carry this tick value, so only the seconds field, kMax or kMin, tells them
// apart.
constexpr uint32_t kInfTicks = time_internal::kInfiniteTicks;

const Duration kInf = InfiniteDuration();
const Duration kNegInf = -InfiniteDuration();
// The most negative and the largest finite Durations.
const Duration kMinFinite = MakeDuration(kMin, uint32_t{0});
// A second holds 4000000000 ticks of a quarter nanosecond, so 3999999999 is the highest tick count
// of a finite value and this is one tick short of 2^63 seconds. The range is lopsided by one tick:
// -kMaxFinite is {kMin, 1}, while negating kMinFinite gives 2^63 seconds, which does not fit and
// saturates.
const Duration kMaxFinite = MakeDuration(kMax, uint32_t{3999999999});

// Seeded so failures reproduce.
std::mt19937_64& Rng() {
  // The engine lives for the whole process and is not reseeded between tests. Adding a draw to one
  // test, or filtering tests out, shifts the values that later users see, so a failure reproduces
  // only with the same tests in the same order.
  static std::mt19937_64 rng(20250814);
  return rng;
}

// A random nanosecond count with |n| below 2^bits, of random width so that
// small and large values both appear.
int64_t RandomNanos(int bits = 62) {
  std::uniform_int_distribution<int> width(0, bits);
  const int w = width(Rng());
  // Width 3 gives a limit of 7, and width 0 still allows -1, 0 and 1. Width 63 needs its own case
  // because 2^63 is not an int64_t, so the shift and subtraction could not produce kMax.
  const int64_t limit = w == 0 ? 1 : (w == 63 ? kMax : (int64_t{1} << w) - 1);
  // The bounds are symmetric, so kMin is not drawn and callers may negate the result. With the
  // default width the magnitude stays below 2^62, so the sum or difference of two draws also fits
  // int64_t and chrono's own arithmetic does not overflow.
  std::uniform_int_distribution<int64_t> value(-limit, limit);
  return value(Rng());
}

// The Duration of a chrono count, built from its fields by hand (not through
// the factories under test).
Duration FromNanosByHand(int64_t n) {
  int64_t s = n / 1000000000;
  int64_t ns = n % 1000000000;
  // Integer division truncates toward zero, but the representation wants floor seconds and
  // non-negative ticks, so a negative rest borrows a second. For n = -1 the pair (0, -1) becomes
  // (-1, 999999999), which is stored as {-1, 3999999996}.
  if (ns < 0) {
    --s;
    ns += 1000000000;
  }
  return MakeDuration(s, ns * 4);
}

// Compares the stored fields directly instead of using ==, which pins down the encoding itself.
// The expectations sit inside this helper, so a failure is reported at these lines and not at the
// caller's; the printed values have to identify the case.
void ExpectRep(Duration d, int64_t hi, uint32_t lo) {
  EXPECT_EQ(GetRepHi(d), hi);
  EXPECT_EQ(GetRepLo(d), lo);
}

TEST(Duration, UnitsHaveTheirRepresentation) {
  ExpectRep(ZeroDuration(), 0, 0);
  ExpectRep(Duration(), 0, 0);
  ExpectRep(Nanoseconds(1), 0, 4);
  ExpectRep(Nanoseconds(100), 0, 400);
  ExpectRep(Microseconds(1), 0, 4000);
  ExpectRep(Milliseconds(1), 0, 4000000);
  ExpectRep(Seconds(1), 1, 0);
  ExpectRep(Minutes(1), 60, 0);
  ExpectRep(Hours(1), 3600, 0);
  ExpectRep(kInf, kMax, kInfTicks);
  ExpectRep(kNegInf, kMin, kInfTicks);
  // A negative fraction has floor seconds and positive ticks.
  ExpectRep(Nanoseconds(-1), -1, 3999999996);
  // -1.5 s has floor -2, and the remaining half second is 2000000000 ticks.
  ExpectRep(Milliseconds(-1500), -2, 2000000000);
}

TEST(Duration, FactoriesAreConstexpr) {
  constexpr Duration d = Seconds(2) < Minutes(1) ? Hours(1) : Nanoseconds(1);
  // These conditions are evaluated by the compiler, so a factory, comparison or negation that
  // stops being constexpr breaks the build instead of failing at run time.
  static_assert(d == Hours(1));
  static_assert(-Seconds(1) < ZeroDuration());
  static_assert(-InfiniteDuration() < MakeDuration(kMin, uint32_t{0}));
  static_assert(time_internal::IsInfiniteDuration(-InfiniteDuration()));
  EXPECT_EQ(d, Hours(1));
}

TEST(Duration, IntegerFactoriesMatchChrono) {
  for (int i = 0; i < 2000; ++i) {
    const int64_t n = RandomNanos(62);
    EXPECT_EQ(Nanoseconds(n), FromNanosByHand(n)) << n;
    // Each coarser count is derived by dividing n, so converting it back to nanoseconds on the
    // chrono side cannot overflow. The seconds count is below about 4.7e9, which also keeps the
    // products by 60 and 3600 below in range.
    const int64_t us = n / 1000;
    EXPECT_EQ(
        Microseconds(us),
        FromNanosByHand(nanoseconds(std::chrono::microseconds(us)).count()))
        << us;
    const int64_t ms = n / 1000000;
    EXPECT_EQ(
        Milliseconds(ms),
        FromNanosByHand(nanoseconds(std::chrono::milliseconds(ms)).count()))
        << ms;
    const int64_t s = n / 1000000000;
    EXPECT_EQ(Seconds(s), MakeDuration(s, uint32_t{0}));
    EXPECT_EQ(Minutes(s), MakeDuration(s * 60, uint32_t{0}));
    EXPECT_EQ(Hours(s / 10), MakeDuration(s / 10 * 3600, uint32_t{0}));
  }
}

TEST(Duration, IntegerFactoriesSaturate) {
  EXPECT_EQ(Minutes(kMax), kInf);
  EXPECT_EQ(Minutes(kMin), kNegInf);
  // kMax / 3600 is 2562047788015215, the largest hour count whose seconds fit. One hour more
  // saturates, while the exact limit two lines down must still give a finite value.
  EXPECT_EQ(Hours(kMax / 3600 + 1), kInf);
  EXPECT_EQ(Hours(-(kMax / 3600) - 1), kNegInf);
  EXPECT_EQ(Hours(kMax / 3600), Seconds(kMax / 3600 * 3600));
  // An unsigned argument above kMax is clamped to kMax seconds, which is finite, and does not
  // become an infinity.
  EXPECT_EQ(Seconds(std::numeric_limits<uint64_t>::max()), Seconds(kMax));
  ExpectRep(Seconds(kMin), kMin, 0);
  // kMin nanoseconds is -9223372036.854775808 s. The floor is -9223372037, leaving 1000000000 -
  // 854775808 = 145224192 ns, four ticks each.
  ExpectRep(Nanoseconds(kMin), -9223372037, 4 * 145224192);
}

TEST(Duration, FloatingFactoriesRoundToQuarterNanoseconds) {
  ExpectRep(Seconds(1.5), 1, 2000000000);
  ExpectRep(Nanoseconds(1.5), 0, 6);
  ExpectRep(Nanoseconds(0.25), 0, 1);
  ExpectRep(Nanoseconds(-0.25), -1, 3999999999);
  // -1.5 ms is -1 s plus 998.5 ms, and 998500000 ns times 4 is 3994000000 ticks.
  ExpectRep(Milliseconds(-1.5), -1, 3994000000);
  ExpectRep(Hours(0.5), 1800, 0);
  EXPECT_EQ(Seconds(std::numeric_limits<double>::infinity()), kInf);
  EXPECT_EQ(Seconds(-std::numeric_limits<double>::infinity()), kNegInf);
  // NaN has no meaningful sign here; the convention is that it becomes minus infinity, as in the
  // floating scaling operators.
  EXPECT_EQ(Seconds(std::nan("")), kNegInf);
  EXPECT_EQ(Seconds(1e19), kInf);
  EXPECT_EQ(Seconds(-1e19), kNegInf);
  for (int i = 0; i < 1000; ++i) {
    const int64_t n = RandomNanos(50);
    // Counts below 2^50 are exact as doubles, so the floating factory has no excuse for rounding
    // and must agree with the integer one to the tick.
    EXPECT_EQ(Nanoseconds(static_cast<double>(n)), Nanoseconds(n)) << n;
  }
}

TEST(Duration, OrderingPutsMinusInfinityBelowEverything) {
  // The list must stay strictly ascending without duplicates, because the indices serve as the
  // expected answer for every pair. kNegInf has the same seconds field as the three entries after
  // it, and kMinFinite already has the lowest possible ticks, so a plain comparison of seconds and
  // then ticks would not put minus infinity first.
  const std::vector<Duration> ascending = {
      kNegInf,
      kMinFinite,
      MakeDuration(kMin, uint32_t{1}),
      MakeDuration(kMin, uint32_t{3999999999}),
      MakeDuration(kMin + 1, uint32_t{0}),
      -Seconds(1),
      -Nanoseconds(1),
      MakeDuration(int64_t{-1}, uint32_t{3999999999}),
      ZeroDuration(),
      MakeDuration(int64_t{0}, uint32_t{1}),
      Nanoseconds(1),
      Seconds(1),
      MakeDuration(kMax, uint32_t{0}),
      kMaxFinite,
      kInf,
  };
  for (size_t i = 0; i < ascending.size(); ++i) {
    for (size_t j = 0; j < ascending.size(); ++j) {
      EXPECT_EQ(ascending[i] < ascending[j], i < j) << i << " " << j;
      EXPECT_EQ(ascending[i] == ascending[j], i == j) << i << " " << j;
      EXPECT_EQ(ascending[i] >= ascending[j], i >= j) << i << " " << j;
    }
  }
}

TEST(Duration, OrderingMatchesChrono) {
  for (int i = 0; i < 2000; ++i) {
    const int64_t a = RandomNanos();
    // Every fourth pair is made equal on purpose; independent draws would seldom coincide and the
    // equality branches would hardly be tested.
    const int64_t b = i % 4 == 0 ? a : RandomNanos();
    EXPECT_EQ(Nanoseconds(a) < Nanoseconds(b), nanoseconds(a) < nanoseconds(b));
    EXPECT_EQ(Nanoseconds(a) == Nanoseconds(b),
              nanoseconds(a) == nanoseconds(b));
    EXPECT_EQ(Nanoseconds(a) <= Nanoseconds(b),
              nanoseconds(a) <= nanoseconds(b));
  }
}

TEST(Duration, AdditionAndSubtractionMatchChrono) {
  for (int i = 0; i < 5000; ++i) {
    const int64_t a = RandomNanos();
    const int64_t b = RandomNanos();
    EXPECT_EQ(Nanoseconds(a) + Nanoseconds(b),
              FromNanosByHand((nanoseconds(a) + nanoseconds(b)).count()))
        << a << " + " << b;
    EXPECT_EQ(Nanoseconds(a) - Nanoseconds(b),
              FromNanosByHand((nanoseconds(a) - nanoseconds(b)).count()))
        << a << " - " << b;
    EXPECT_EQ(-Nanoseconds(a), FromNanosByHand(-a));
  }
}

TEST(Duration, AdditionSaturatesAndInfinitiesStick) {
  EXPECT_EQ(kInf + kNegInf, kInf);  // the left side wins
  EXPECT_EQ(kNegInf + kInf, kNegInf);
  EXPECT_EQ(Seconds(1) + kNegInf, kNegInf);
  EXPECT_EQ(Seconds(kMax) + Seconds(1), kInf);
  EXPECT_EQ(kMaxFinite + Nanoseconds(0.25), kInf);
  EXPECT_EQ(kMaxFinite + ZeroDuration(), kMaxFinite);
  // Minus one tick is stored as {-1, 3999999999}. Added to {kMin, 0} the ticks do not carry, so
  // the seconds stay at kMin - 1 and the sum is below the range.
  EXPECT_EQ(kMinFinite + -Nanoseconds(0.25), kNegInf);
  EXPECT_EQ(kMinFinite + -Seconds(1), kNegInf);
  EXPECT_EQ(kMinFinite + Nanoseconds(0.25), MakeDuration(kMin, uint32_t{1}));
  // A carry out of the ticks that brings the seconds back into range.
  ExpectRep(MakeDuration(kMin, uint32_t{3000000000}) +
                MakeDuration(int64_t{-1}, uint32_t{2000000000}),
            kMin, 1000000000);
  EXPECT_EQ(Seconds(kMax) + -Seconds(1), Seconds(kMax - 1));
}

TEST(Duration, SubtractionSaturatesAndInfinitiesStick) {
  EXPECT_EQ(Seconds(5) - kInf, kNegInf);
  EXPECT_EQ(Seconds(5) - kNegInf, kInf);
  // The left infinity decides the result, so subtracting an infinity from itself gives that
  // infinity and not zero. Trunc, Floor and Ceil rely on this for infinite input.
  EXPECT_EQ(kInf - kInf, kInf);
  EXPECT_EQ(kNegInf - kNegInf, kNegInf);
  // The exact answer is 2^63 seconds, one tick above kMaxFinite. The mirrored case further down,
  // minus one tick less kMaxFinite, lands exactly on -2^63 seconds and stays finite.
  EXPECT_EQ(ZeroDuration() - kMinFinite, kInf);
  EXPECT_EQ(kMinFinite - Nanoseconds(0.25), kNegInf);
  EXPECT_EQ(Seconds(kMax) - -Seconds(1), kInf);
  EXPECT_EQ(kMaxFinite - kMaxFinite, ZeroDuration());
  EXPECT_EQ(-Nanoseconds(0.25) - kMaxFinite, kMinFinite);
  EXPECT_EQ(-Seconds(1) - kMaxFinite, kNegInf);
}

// The exact signed value of a finite Duration in ticks, and back with
// saturation: plain 128-bit arithmetic, the oracle for the sums and products
// below (it shares neither their carry nor their range test).
__int128 ExactTicks(Duration d) {
  // A finite magnitude is at most 2^63 * 4000000000, below 2^95, so sums, differences and the
  // small products formed from it fit __int128 easily. Infinities must not be passed in, since
  // their fields would be read as an ordinary number.
  return static_cast<__int128>(GetRepHi(d)) * 4000000000 + GetRepLo(d);
}
Duration FromExactTicks(__int128 t) {
  const __int128 kLowest = static_cast<__int128>(kMin) * 4000000000;
  const __int128 kHighest =
      static_cast<__int128>(kMax) * 4000000000 + 3999999999;
  // The range test comes before the split, so the narrowing to int64_t at the end cannot lose
  // bits. Both limits are themselves finite values, hence the strict comparisons.
  if (t > kHighest) return kInf;
  if (t < kLowest) return kNegInf;
  __int128 seconds = t / 4000000000;
  __int128 ticks = t % 4000000000;
  // Moves from truncated to floor seconds, as in FromNanosByHand: -1 tick splits into 0 and -1 and
  // becomes {-1, 3999999999}.
  if (ticks < 0) {
    --seconds;
    ticks += 4000000000;
  }
  return MakeDuration(static_cast<int64_t>(seconds),
                      static_cast<uint32_t>(ticks));
}

// Sums and differences carry between ticks and seconds and saturate without
// branching on the data: every pairing of seconds at and around zero and
// both ends of the range with ticks at and around the carry points must
// match the exact value, saturated.
TEST(Duration, SumsAndDifferencesAtTheCarryAndRangeEdgesMatchExactTicks) {
  // -2^62 and 2^62 (with their neighbours) bound the seconds whose sums
  // need no range test.
  constexpr int64_t kQuarter = int64_t{1} << 62;
  const int64_t seconds[] = {
      kMin, kMin + 1, -kQuarter - 1, -kQuarter, -2,       -1,  0,
      1,    2,        kQuarter - 1,  kQuarter,  kMax - 1, kMax};
  // The middle values pair up around the carry point. 1999999999 + 2000000000 is one short of a
  // second and must not carry, 2000000000 twice carries and leaves 0, and 2000000000 + 2000000001
  // carries and leaves 1.
  const uint32_t ticks[] = {0,          1,          1999999999, 2000000000,
                            2000000001, 3999999998, 3999999999};
  std::vector<Duration> values;
  for (const int64_t s : seconds) {
    for (const uint32_t t : ticks) values.push_back(MakeDuration(s, t));
  }
  std::mt19937_64 rng(4102);
  for (int i = 0; i < 200; ++i) {
    // Any 64-bit pattern is a valid seconds field, but ticks must stay below 4000000000, hence the
    // remainder. A finite tick count also keeps infinities out, which ExactTicks could not
    // represent.
    values.push_back(MakeDuration(static_cast<int64_t>(rng()),
                                  static_cast<uint32_t>(rng() % 4000000000u)));
  }
  for (const Duration a : values) {
    for (const Duration b : values) {
      // With 91 edge values and 200 random ones there are over 84000 pairs, so the test stops at
      // the first mismatch instead of printing a message for each.
      ASSERT_EQ(a + b, FromExactTicks(ExactTicks(a) + ExactTicks(b)))
          << a << " + " << b;
      ASSERT_EQ(a - b, FromExactTicks(ExactTicks(a) - ExactTicks(b)))
          << a << " - " << b;
      Duration sum = a;
      sum += b;
      ASSERT_EQ(sum, a + b);
    }
  }
}

TEST(Duration, NegationEdges) {
  EXPECT_EQ(-kMinFinite, kInf);
  EXPECT_EQ(-kInf, kNegInf);
  EXPECT_EQ(-kNegInf, kInf);
  EXPECT_EQ(-ZeroDuration(), ZeroDuration());
  // One tick above the minimum is the lowest value with a finite negation: 2^63 seconds less one
  // tick, which is kMaxFinite. AbsDuration of kMinFinite itself therefore has to saturate.
  ExpectRep(-MakeDuration(kMin, uint32_t{1}), kMax, 3999999999);
  ExpectRep(-kMaxFinite, kMin, 1);
  EXPECT_EQ(AbsDuration(-Seconds(3)), Seconds(3));
  EXPECT_EQ(AbsDuration(kMinFinite), kInf);
  EXPECT_EQ(AbsDuration(kNegInf), kInf);
}

TEST(Duration, IntegerScalingMatchesChrono) {
  for (int i = 0; i < 5000; ++i) {
    // Widths of 40 and 22 bits keep the product below 2^62 nanoseconds, so chrono's int64_t
    // multiplication does not overflow.
    const int64_t a = RandomNanos(40);
    const int64_t r = RandomNanos(22);
    EXPECT_EQ(Nanoseconds(a) * r, FromNanosByHand((nanoseconds(a) * r).count()))
        << a << " * " << r;
    EXPECT_EQ(r * Nanoseconds(a), Nanoseconds(a) * r);
    const int64_t b = RandomNanos();
    if (r != 0) {
      // Quarter nanoseconds survive the division; their whole nanoseconds
      // truncate like chrono's.
      EXPECT_EQ(ToInt64Nanoseconds(Nanoseconds(b) / r),
                (nanoseconds(b) / r).count())
          << b << " / " << r;
    }
  }
}

TEST(Duration, IntegerScalingEdges) {
  EXPECT_EQ(kMaxFinite * 2, kInf);
  EXPECT_EQ(kMaxFinite * -2, kNegInf);
  EXPECT_EQ(kMinFinite * -1, kInf);
  EXPECT_EQ(kMinFinite * 1, kMinFinite);
  // The exact product is +2^63 seconds, one tick too large, so it saturates; with Seconds(1) the
  // same magnitude is negative and fits as kMinFinite.
  EXPECT_EQ(Seconds(-1) * kMin, kInf);
  EXPECT_EQ(Seconds(1) * kMin, kMinFinite);
  // About 2^95 ticks times 2^63 cannot be held in 128 bits. SaturatingMul returns 2^128 - 1, which
  // MakeDurationFromU128 then recognises as out of range; a wrapped product could have looked like
  // a small finite value.
  EXPECT_EQ(Hours(kMax / 3600) * kMax, kInf);  // beyond 128 bits
  EXPECT_EQ(kInf * 0, kInf);                   // keeps its sign
  EXPECT_EQ(kNegInf * 0, kNegInf);
  EXPECT_EQ(kInf * -3, kNegInf);
  EXPECT_EQ(kNegInf * -3, kInf);
  EXPECT_EQ(Seconds(3) * 0, ZeroDuration());
  EXPECT_EQ(Seconds(-3) * 0, ZeroDuration());
  EXPECT_EQ(Seconds(5) / 0, kInf);
  EXPECT_EQ(Seconds(-5) / 0, kNegInf);
  // Division by the integer 0 takes its sign from the operands' signs alone, and zero counts as
  // non-negative, so the result is plus infinity.
  EXPECT_EQ(ZeroDuration() / 0, kInf);
  EXPECT_EQ(kInf / 2, kInf);
  EXPECT_EQ(kInf / -2, kNegInf);
  EXPECT_EQ(kMinFinite / -1, kInf);
  EXPECT_EQ(kMinFinite / 2, Seconds(kMin / 2));
  EXPECT_EQ(Seconds(7) / 2, Seconds(3.5));
  EXPECT_EQ(Nanoseconds(1) / 3, Nanoseconds(0.25));  // truncated to a tick
  // Division works on the tick magnitude and restores the sign afterwards, so 4 / 3 truncates to 1
  // tick and the result is -1 tick, the mirror of the positive case.
  EXPECT_EQ(Nanoseconds(-1) / 3, -Nanoseconds(0.25));
  EXPECT_EQ(Seconds(1) * 2u, Seconds(2));
}

// Below one second with a 32-bit factor the product takes a 64-bit path;
// it must agree with the exact 128-bit one on both sides of its bounds.
TEST(Duration, SmallMultiplicationsAgreeWithTheExactPath) {
  const Duration spans[] = {ZeroDuration(),
                            Nanoseconds(0.25),
                            Nanoseconds(1),
                            Milliseconds(999),
                            MakeDuration(int64_t{0}, uint32_t{3999999999}),
                            Seconds(1),
                            -Nanoseconds(1)};
  // 0xFFFFFFFF is the last factor that fits 32 bits and 0x100000000 the first that does not. The
  // spans do the same for the other operand: 3999999999 ticks fit 32 bits, one second in ticks
  // still does, and the negative span is handled through its magnitude.
  const int64_t factors[] = {0,  1,   3, 0xFFFFFFFF, int64_t{0x100000000},
                             -1, kMax};
  for (const Duration d : spans) {
    for (const int64_t r : factors) {
      EXPECT_EQ(d * r, time_internal::MultiplySlow(d, r)) << d << " * " << r;
    }
  }
  // The product is 4294967295 s less 4294967295 ticks. Borrowing two seconds leaves 4294967293 s
  // and 8000000000 - 4294967295 = 3705032705 ticks.
  ExpectRep(MakeDuration(int64_t{0}, uint32_t{3999999999}) * 0xFFFFFFFF,
            4294967293, 3705032705);
}

// The 64-bit path divides by the ticks per second with a reciprocal that is
// exact for products below 2^63, so factors below 2^31 take it: seeded spans
// below one second times factors on both sides of that bound must agree with
// the exact 128-bit path.
TEST(Duration, ReciprocalMultiplicationAgreesWithTheExactPath) {
  std::mt19937_64 rng(77);
  const int64_t factors[] = {2,          7,          1000000000,
                             0x7FFFFFFE, 0x7FFFFFFF, int64_t{0x80000000}};
  for (int i = 0; i < 100000; ++i) {
    const Duration d =
        MakeDuration(int64_t{0}, static_cast<uint32_t>(rng() % 4000000000u));
    // Even rounds use the fixed factors and odd rounds a random one below 2^31, since the shift by
    // 33 keeps 31 bits. The index halves i first; i % 6 over even i alone would reach only entries
    // 0, 2 and 4.
    const int64_t r =
        i % 2 == 0 ? factors[i / 2 % 6] : static_cast<int64_t>(rng() >> 33);
    ASSERT_EQ(d * r, time_internal::MultiplySlow(d, r)) << d << " * " << r;
  }
}

// Factors below 2^10 take a 64-bit reciprocal that is exact only for
// products below 2^42; the largest sub-second span times factors on both
// sides of 2^10, and seeded spans times every factor up to 1100, must match
// the exact value.
TEST(Duration, SmallFactorMultiplicationMatchesExactTicks) {
  std::mt19937_64 rng(1024);
  // 2000000000 ticks are half a second, so each even factor must give whole seconds with no ticks
  // left over, where a quotient off by one shows at once. 3999999999 is the largest span below one
  // second.
  const uint32_t fixed[] = {0,    1,       3,          2047,
                            2048, 1953125, 2000000000, 3999999999};
  for (int64_t r = 0; r <= 1100; ++r) {
    for (int i = 0; i < 60; ++i) {
      const uint32_t t =
          i < 8 ? fixed[i] : static_cast<uint32_t>(rng() % 4000000000u);
      const Duration d = MakeDuration(int64_t{0}, t);
      // The expected value comes from plain 128-bit arithmetic and not from MultiplySlow, so an
      // error shared by the two multiplication paths would still be found.
      ASSERT_EQ(d * r, FromExactTicks(ExactTicks(d) * r)) << d << " * " << r;
    }
  }
  // 1023 times one second less a tick is 1023 s less 1023 ticks, so one second is borrowed.
  ExpectRep(MakeDuration(int64_t{0}, uint32_t{3999999999}) * 1023, 1022,
            4000000000u - 1023);
  // Just below 1502 s, past 2^42: the first product that the 64-bit
  // reciprocal would put one second too high.
  ExpectRep(MakeDuration(int64_t{0}, uint32_t{2933593749}) * 2048, 1501,
            3999997952);
}

TEST(Duration, FloatingScalingEdges) {
  const double kNaN = std::nan("");
  const double kDoubleInf = std::numeric_limits<double>::infinity();
  // NaN gives minus infinity whatever the sign of the Duration, whereas the infinite factors below
  // combine their sign with the Duration's.
  EXPECT_EQ(Seconds(1) * kNaN, kNegInf);
  EXPECT_EQ(-Seconds(1) * kNaN, kNegInf);
  EXPECT_EQ(Seconds(1) / kNaN, kNegInf);
  EXPECT_EQ(Seconds(1) * kDoubleInf, kInf);
  EXPECT_EQ(Seconds(1) * -kDoubleInf, kNegInf);
  EXPECT_EQ(-Seconds(1) * kDoubleInf, kNegInf);
  EXPECT_EQ(-Seconds(1) * -kDoubleInf, kInf);
  EXPECT_EQ(ZeroDuration() * kDoubleInf, kInf);
  EXPECT_EQ(Seconds(1) / 0.0, kInf);
  // The sign of a zero divisor counts: the operator reads it with signbit, because comparing -0.0
  // with 0.0 finds them equal.
  EXPECT_EQ(Seconds(1) / -0.0, kNegInf);
  EXPECT_EQ(-Seconds(1) / 0.0, kNegInf);
  // An infinite divisor is not treated as an error. The quotient is 0 or -0, and both end as the
  // same zero because the fields are integers.
  EXPECT_EQ(Seconds(1) / kDoubleInf, ZeroDuration());
  EXPECT_EQ(Seconds(1) / -kDoubleInf, ZeroDuration());
  EXPECT_EQ(kInf * 0.0, kInf);
  EXPECT_EQ(kInf * -0.5, kNegInf);
  EXPECT_EQ(kNegInf / 2.0, kNegInf);
  EXPECT_EQ(Seconds(1) * 1e300, kInf);
  EXPECT_EQ(Seconds(1) * -1e300, kNegInf);
  EXPECT_EQ(Seconds(3) * 0.5, Seconds(1.5));
  EXPECT_EQ(Seconds(3) / 2.0, Seconds(1.5));
  EXPECT_EQ(Seconds(-3) * 0.5, -Seconds(1.5));
  // One nanosecond is 4 ticks: 4 * 0.13 = 0.52 rounds to 1 tick, while 4 * 0.12 = 0.48 rounds to
  // 0. Integer division truncates instead.
  EXPECT_EQ(Nanoseconds(1) * 0.13, Nanoseconds(0.25));  // to the nearest tick
  EXPECT_EQ(Nanoseconds(1) * 0.12, ZeroDuration());
  EXPECT_EQ(Nanoseconds(-1) * 0.13, -Nanoseconds(0.25));
  EXPECT_EQ(Nanoseconds(-1) * 0.12, ZeroDuration());
}

// A negative non-integral Duration scaled past the range must give the
// infinity of sign(factor) XOR sign(duration), whatever intermediate
// overflows, and never cast a NaN to an integer.
TEST(Duration, FloatingScalingPastTheRangeKeepsTheTrueSign) {
  const Duration minus_half = -Seconds(0.5);
  ExpectRep(minus_half, -1, 2000000000);
  // The fields are -1 second and +2000000000 ticks, so they scale in opposite directions. Here the
  // seconds give -1e300, still finite, but the ticks give 2e309, which overflows to plus infinity;
  // the result must take its sign from the operands and not from that intermediate.
  EXPECT_EQ(minus_half * 1e300, kNegInf);
  EXPECT_EQ(minus_half * -1e300, kInf);
  EXPECT_EQ(minus_half / 1e-320, kNegInf);
  EXPECT_EQ(minus_half / -1e-320, kInf);
  EXPECT_EQ(Seconds(0.5) * 1e300, kInf);
  EXPECT_EQ(Seconds(0.5) / -1e-320, kNegInf);
  EXPECT_EQ(-Nanoseconds(0.25) * 1e299, kNegInf);
  EXPECT_EQ(-Nanoseconds(0.25) * std::numeric_limits<double>::max(), kNegInf);
  EXPECT_EQ(-Nanoseconds(0.25) / std::numeric_limits<double>::denorm_min(),
            kNegInf);
  // Here the doubles stay finite, at about -1.38e19 seconds, so the comparison with 2^63 has to
  // catch the overflow and not the finiteness test.
  EXPECT_EQ(kMinFinite * 1.5, kNegInf);
  EXPECT_EQ(kMaxFinite * -1.5, kNegInf);
}

TEST(Duration, FloatingScalingMatchesDoubleArithmetic) {
  std::uniform_real_distribution<double> factor(-1000.0, 1000.0);
  for (int i = 0; i < 3000; ++i) {
    const int64_t a = RandomNanos(50);
    const double r = factor(Rng());
    const double expected = static_cast<double>(a) * r;
    const double got = ToDoubleNanoseconds(Nanoseconds(a) * r);
    // The relative term absorbs rounding in the double arithmetic on both sides, and the constant
    // 0.25 allows for rounding the result to a tick, which dominates when the expected value is
    // small.
    EXPECT_NEAR(got, expected, std::fabs(expected) * 1e-12 + 0.25)
        << a << " * " << r;
    if (r != 0) {
      const double expected_q = static_cast<double>(a) / r;
      EXPECT_NEAR(ToDoubleNanoseconds(Nanoseconds(a) / r), expected_q,
                  std::fabs(expected_q) * 1e-12 + 0.25)
          << a << " / " << r;
    }
  }
}

TEST(Duration, IDivDurationMatchesChrono) {
  const std::vector<Duration> units = {
      Nanoseconds(1),  Nanoseconds(100), Microseconds(1),
      Milliseconds(1), Seconds(1),       Seconds(7),
      Minutes(1),      Hours(1),         Nanoseconds(3),
      -Seconds(1),     -Nanoseconds(7),  Nanoseconds(123456789)};
  for (int i = 0; i < 5000; ++i) {
    const int64_t a = RandomNanos();
    const Duration unit = units[i % units.size()];
    const int64_t b = ToInt64Nanoseconds(unit);
    Duration rem;
    const int64_t q = IDivDuration(Nanoseconds(a), unit, &rem);
    // Quotients truncate toward zero and remainders take the numerator's sign, the same rule as
    // the built-in integer operators, including for the two negative units in the list.
    EXPECT_EQ(q, nanoseconds(a) / nanoseconds(b)) << a << " / " << b;
    EXPECT_EQ(rem, FromNanosByHand((nanoseconds(a) % nanoseconds(b)).count()))
        << a << " % " << b;
    EXPECT_EQ(Nanoseconds(a) % unit, rem);
    EXPECT_EQ(Nanoseconds(a) / unit, q);
  }
}

TEST(Duration, IDivDurationEdges) {
  Duration rem;
  EXPECT_EQ(IDivDuration(kInf, Seconds(1), &rem), kMax);
  EXPECT_EQ(rem, kInf);
  EXPECT_EQ(IDivDuration(kNegInf, Seconds(1), &rem), kMin);
  EXPECT_EQ(rem, kNegInf);
  // The quotient's sign depends on both operands, but the remainder follows the numerator alone,
  // so it stays plus infinity.
  EXPECT_EQ(IDivDuration(kInf, -Seconds(1), &rem), kMin);
  EXPECT_EQ(rem, kInf);
  EXPECT_EQ(IDivDuration(Seconds(5), kInf, &rem), 0);
  EXPECT_EQ(rem, Seconds(5));
  EXPECT_EQ(IDivDuration(Seconds(-1.5), Seconds(1), &rem), -1);
  EXPECT_EQ(rem, -Seconds(0.5));
  EXPECT_EQ(IDivDuration(Seconds(5), ZeroDuration(), &rem), kMax);
  EXPECT_EQ(rem, kInf);
  EXPECT_EQ(IDivDuration(-Seconds(5), ZeroDuration(), &rem), kMin);
  EXPECT_EQ(rem, kNegInf);
  // Quotients beyond int64_t saturate; the remainder follows the clamped
  // quotient.
  EXPECT_EQ(IDivDuration(kMaxFinite, Nanoseconds(0.25), &rem), kMax);
  EXPECT_EQ(IDivDuration(kMinFinite, Nanoseconds(0.25), &rem), kMin);
  EXPECT_EQ(IDivDuration(kMinFinite, -Nanoseconds(0.25), &rem), kMax);
  // The magnitude 2^63 fits int64_t only as a negative number. IDivDurationImpl negates q - 1 and
  // subtracts 1, which reaches kMin without overflowing, and the remainder is exactly zero. With
  // the divisor negated the quotient would be +2^63 and is clamped to kMax.
  EXPECT_EQ(IDivDuration(kMinFinite, Seconds(1), &rem), kMin);
  EXPECT_EQ(rem, ZeroDuration());
  EXPECT_EQ(IDivDuration(kMinFinite, -Seconds(1), &rem), kMax);
  EXPECT_EQ(IDivDuration(Seconds(kMax), Nanoseconds(1), &rem), kMax);
  // The 64-bit fast path's boundaries and the 128-bit path agree.
  for (const int64_t s :
       {int64_t{9223372031}, int64_t{9223372032}, int64_t{9223372036}}) {
    const Duration d = MakeDuration(s, uint32_t{3999999999});
    const int64_t q = IDivDuration(d, Nanoseconds(1), &rem);
    // At 9223372035 s the quotient 9223372035999999999 is still below kMax, 9223372036854775807.
    // One second more exceeds it and saturates. The remainder is 3999999999 % 4 = 3 ticks, or 0.75
    // ns.
    if (s <= 9223372035) {
      EXPECT_EQ(q, s * 1000000000 + 999999999);
      EXPECT_EQ(rem, Nanoseconds(0.75));
    } else {
      EXPECT_EQ(q, kMax);
    }
  }
  // The remainder of %= never saturates.
  EXPECT_EQ(kMaxFinite % Nanoseconds(1), Nanoseconds(0.75));
  EXPECT_EQ(kMinFinite % Seconds(7), Seconds(kMin % 7));
  EXPECT_EQ(kMinFinite % Nanoseconds(0.25), ZeroDuration());
  EXPECT_EQ(Seconds(5) % kNegInf, Seconds(5));
}

TEST(Duration, FDivDuration) {
  const double kDoubleInf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(FDivDuration(kInf, Seconds(1)), kDoubleInf);
  EXPECT_EQ(FDivDuration(kInf, -Seconds(1)), -kDoubleInf);
  EXPECT_EQ(FDivDuration(kNegInf, Seconds(1)), -kDoubleInf);
  EXPECT_EQ(FDivDuration(Seconds(1), ZeroDuration()), kDoubleInf);
  EXPECT_EQ(FDivDuration(-Seconds(1), ZeroDuration()), -kDoubleInf);
  // Zero over zero is treated as same-signed and gives plus infinity, where plain double division
  // would give NaN.
  EXPECT_EQ(FDivDuration(ZeroDuration(), ZeroDuration()), kDoubleInf);
  EXPECT_EQ(FDivDuration(Seconds(1), kInf), 0.0);
  EXPECT_EQ(FDivDuration(Seconds(3), Seconds(2)), 1.5);
  EXPECT_EQ(FDivDuration(-Nanoseconds(0.25), Nanoseconds(1)), -0.25);
  for (int i = 0; i < 2000; ++i) {
    const int64_t a = RandomNanos(52);
    const int64_t b = RandomNanos(52);
    // A zero divisor is defined to give an infinity here, while chrono's double division could
    // give NaN for 0 / 0, so such pairs are skipped.
    if (b == 0) continue;
    EXPECT_DOUBLE_EQ(FDivDuration(Nanoseconds(a), Nanoseconds(b)),
                     std::chrono::duration<double>(nanoseconds(a)) /
                         std::chrono::duration<double>(nanoseconds(b)));
  }
}

TEST(Duration, TruncFloorCeilMatchChrono) {
  using std::chrono::ceil;
  using std::chrono::duration_cast;
  using std::chrono::floor;
  using std::chrono::hours;
  using std::chrono::microseconds;
  using std::chrono::milliseconds;
  using std::chrono::minutes;
  using std::chrono::seconds;
  for (int i = 0; i < 3000; ++i) {
    const int64_t a = RandomNanos();
    const Duration d = Nanoseconds(a);
    const nanoseconds c(a);
    // Takes any chrono unit, converts it to nanoseconds and builds the Duration from its fields,
    // so the unit under test is not used to produce its own expected value.
    auto by_hand = [](auto x) {
      return FromNanosByHand(nanoseconds(x).count());
    };
    EXPECT_EQ(Trunc(d, Microseconds(1)),
              by_hand(duration_cast<microseconds>(c)));
    EXPECT_EQ(Floor(d, Microseconds(1)), by_hand(floor<microseconds>(c)));
    EXPECT_EQ(Ceil(d, Microseconds(1)), by_hand(ceil<microseconds>(c)));
    EXPECT_EQ(Trunc(d, Milliseconds(1)),
              by_hand(duration_cast<milliseconds>(c)));
    EXPECT_EQ(Floor(d, Milliseconds(1)), by_hand(floor<milliseconds>(c)));
    EXPECT_EQ(Ceil(d, Milliseconds(1)), by_hand(ceil<milliseconds>(c)));
    EXPECT_EQ(Trunc(d, Seconds(1)), by_hand(duration_cast<seconds>(c)));
    EXPECT_EQ(Floor(d, Seconds(1)), by_hand(floor<seconds>(c)));
    // A negative unit must round exactly like its absolute value: the remainder does not depend on
    // the divisor's sign, and Ceil steps by AbsDuration(unit).
    EXPECT_EQ(Ceil(d, -Seconds(1)), by_hand(ceil<seconds>(c)));
    EXPECT_EQ(Trunc(d, Minutes(1)), by_hand(duration_cast<minutes>(c)));
    EXPECT_EQ(Floor(d, Hours(1)), by_hand(floor<hours>(c)));
    EXPECT_EQ(Ceil(d, Hours(1)), by_hand(ceil<hours>(c)));
  }
}

TEST(Duration, RoundingEdges) {
  // Trunc gives 0, which is above -0.25 ns, so Floor steps down one whole unit.
  EXPECT_EQ(Floor(-Nanoseconds(0.25), Nanoseconds(1)), -Nanoseconds(1));
  EXPECT_EQ(Ceil(Nanoseconds(0.25), Nanoseconds(1)), Nanoseconds(1));
  EXPECT_EQ(Trunc(-Nanoseconds(1.75), Nanoseconds(1)), -Nanoseconds(1));
  EXPECT_EQ(Trunc(kInf, Seconds(1)), kInf);
  EXPECT_EQ(Floor(kNegInf, Seconds(1)), kNegInf);
  EXPECT_EQ(Ceil(kInf, Seconds(1)), kInf);
  // The remainder of a finite value by infinity is the value itself, and subtracting that leaves
  // zero.
  EXPECT_EQ(Trunc(Seconds(5), kInf), ZeroDuration());
  // Trunc moves toward zero to kMin + 1 seconds, and the step down then lands exactly on the
  // lowest finite value. In the next case the step up from kMax seconds leaves the range and
  // saturates.
  EXPECT_EQ(Floor(kMinFinite + Nanoseconds(0.5), Seconds(1)), kMinFinite);
  EXPECT_EQ(Ceil(kMaxFinite, Seconds(1)), kInf);
}

TEST(Duration, TimespecAndTimevalConversions) {
  struct Case {
    Duration d;
    int64_t sec;
    long nsec;
  };
  // Negative values truncate toward zero although tv_nsec stays non-negative. -0.75 ns is {-1,
  // 3999999997}; adding 3 ticks carries into the seconds and gives zero. -1.25 ns is {-1,
  // 3999999995}; adding 3 gives 3999999998, and dividing by 4 gives 999999999.
  const Case kTimespecCases[] = {
      {ZeroDuration(), 0, 0},
      {Nanoseconds(1), 0, 1},
      {Nanoseconds(0.75), 0, 0},
      {-Nanoseconds(0.75), 0, 0},
      {-Nanoseconds(1.25), -1, 999999999},  // which is -1 ns
      {-Seconds(1), -1, 0},
      {-Seconds(1.5), -2, 500000000},
      {kInf, kMax, 999999999},
      {kNegInf, kMin, 0},
      {kMaxFinite, kMax, 999999999},
  };
  for (const Case& c : kTimespecCases) {
    const timespec ts = ToTimespec(c.d);
    EXPECT_EQ(ts.tv_sec, c.sec) << c.d;
    EXPECT_EQ(ts.tv_nsec, c.nsec) << c.d;
  }
  struct TvCase {
    Duration d;
    int64_t sec;
    long usec;
  };
  // The same adjustment is repeated with 999 ns. -1001 ns is {-1, 999998999}, which becomes
  // 999999998 and then 999999 us, meaning -1 us; -999 ns carries over to zero.
  const TvCase kTimevalCases[] = {
      {Microseconds(1), 0, 1},     {Nanoseconds(999), 0, 0},
      {-Nanoseconds(999), 0, 0},   {-Nanoseconds(1001), -1, 999999},
      {-Seconds(1.5), -2, 500000}, {kInf, kMax, 999999},
      {kNegInf, kMin, 0},
  };
  for (const TvCase& c : kTimevalCases) {
    const timeval tv = ToTimeval(c.d);
    EXPECT_EQ(tv.tv_sec, c.sec) << c.d;
    EXPECT_EQ(tv.tv_usec, c.usec) << c.d;
  }
  EXPECT_EQ(DurationFromTimespec({1, 500000000}), Seconds(1.5));
  EXPECT_EQ(DurationFromTimespec({-2, 500000000}), -Seconds(1.5));
  // A tv_nsec outside 0 to 999999999 is not written straight into the fields. It goes through
  // Seconds plus Nanoseconds, which normalises this case and the next, and saturates when the sum
  // leaves the range, as with {kMax, 1000000000}.
  EXPECT_EQ(DurationFromTimespec({1, -1}), Seconds(1) - Nanoseconds(1));
  EXPECT_EQ(DurationFromTimespec({1, 2500000000}), Seconds(3.5));
  EXPECT_EQ(DurationFromTimespec({kMax, 1000000000}), kInf);
  EXPECT_EQ(DurationFromTimespec({kMin, -1}), kNegInf);
  EXPECT_EQ(DurationFromTimeval({1, 500000}), Seconds(1.5));
  EXPECT_EQ(DurationFromTimeval({0, -1}), -Microseconds(1));
  EXPECT_EQ(DurationFromTimeval({0, 3000000}), Seconds(3));
  EXPECT_EQ(DurationFromTimeval({kMax, 1000000}), kInf);
}

TEST(Duration, TimespecRoundTripsMatchChrono) {
  for (int i = 0; i < 3000; ++i) {
    const int64_t a = RandomNanos();
    // Whole nanoseconds are exact: seconds floor, tv_nsec non-negative.
    const timespec ts = ToTimespec(Nanoseconds(a));
    EXPECT_EQ(ts.tv_sec,
              std::chrono::floor<std::chrono::seconds>(nanoseconds(a)).count());
    EXPECT_GE(ts.tv_nsec, 0);
    EXPECT_LT(ts.tv_nsec, 1000000000);
    // Rebuilding the count proves that the pair is exact, since a mistake in the floor for
    // negative values would shift the sum by a whole second.
    EXPECT_EQ(int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec, a);
    EXPECT_EQ(DurationFromTimespec(ts), Nanoseconds(a));
    // Timevals truncate toward zero to whole microseconds.
    const timeval tv = ToTimeval(Nanoseconds(a));
    EXPECT_GE(tv.tv_usec, 0);
    EXPECT_LT(tv.tv_usec, 1000000);
    EXPECT_EQ(
        int64_t{tv.tv_sec} * 1000000 + tv.tv_usec,
        std::chrono::duration_cast<std::chrono::microseconds>(nanoseconds(a))
            .count())
        << a;
  }
}

TEST(Duration, ToInt64MatchesChrono) {
  using std::chrono::duration_cast;
  for (int i = 0; i < 5000; ++i) {
    // Alternates between 63 and 62 bits, so half of the draws may span nearly the whole int64_t
    // range of nanoseconds.
    const int64_t a = RandomNanos(63 - (i % 2));
    const Duration d = Nanoseconds(a);
    EXPECT_EQ(ToInt64Nanoseconds(d), a);
    EXPECT_EQ(ToInt64Microseconds(d),
              duration_cast<std::chrono::microseconds>(nanoseconds(a)).count());
    EXPECT_EQ(ToInt64Milliseconds(d),
              duration_cast<std::chrono::milliseconds>(nanoseconds(a)).count());
    EXPECT_EQ(ToInt64Seconds(d),
              duration_cast<std::chrono::seconds>(nanoseconds(a)).count());
    EXPECT_EQ(ToInt64Minutes(d),
              duration_cast<std::chrono::minutes>(nanoseconds(a)).count());
    EXPECT_EQ(ToInt64Hours(d),
              duration_cast<std::chrono::hours>(nanoseconds(a)).count());
    // A quarter nanosecond toward zero changes nothing.
    const Duration nudged =
        a >= 0 ? d + Nanoseconds(0.25) : d - Nanoseconds(0.25);
    EXPECT_EQ(ToInt64Nanoseconds(nudged), a);
  }
}

TEST(Duration, ToInt64Edges) {
  EXPECT_EQ(ToInt64Nanoseconds(-Nanoseconds(1.25)), -1);
  EXPECT_EQ(ToInt64Nanoseconds(kInf), kMax);
  EXPECT_EQ(ToInt64Nanoseconds(kNegInf), kMin);
  // The Duration is finite, but its nanosecond count does not fit, so the conversion saturates
  // just as it does for an infinity. 2^33 seconds, about 8.6e18 ns, still fits and must come out
  // exact.
  EXPECT_EQ(ToInt64Nanoseconds(Seconds(kMax)), kMax);
  EXPECT_EQ(ToInt64Nanoseconds(Seconds(kMin)), kMin);
  EXPECT_EQ(ToInt64Nanoseconds(Nanoseconds(kMax)), kMax);
  EXPECT_EQ(ToInt64Nanoseconds(Nanoseconds(kMin)), kMin);
  EXPECT_EQ(ToInt64Nanoseconds(Seconds(int64_t{1} << 33)),
            (int64_t{1} << 33) * 1000000000);
  EXPECT_EQ(ToInt64Microseconds(Seconds(kMax)), kMax);
  EXPECT_EQ(ToInt64Microseconds(kNegInf), kMin);
  EXPECT_EQ(ToInt64Milliseconds(Seconds(kMax / 1000 + 1)), kMax);
  EXPECT_EQ(ToInt64Milliseconds(Seconds(kMax / 1000)), kMax / 1000 * 1000);
  EXPECT_EQ(ToInt64Seconds(kInf), kMax);
  EXPECT_EQ(ToInt64Seconds(kNegInf), kMin);
  EXPECT_EQ(ToInt64Hours(kNegInf), kMin);
  EXPECT_EQ(ToInt64Seconds(-Seconds(1.5)), -1);
}

// The mangled name of olvt::<release namespace>::<function>(Duration), one
// of the integer conversions.
std::string ConversionSymbol(const std::string& function) {
  // Follows the Itanium C++ mangling: each name is preceded by its length, as in
  // 18ToInt64Nanoseconds, and S0_ refers back to olvt with its inline namespace, where Duration
  // lives. Moving either the functions or Duration to another namespace, or changing the parameter
  // list, makes the lookup fail.
  const std::string ns = OLVT_OPTION_INLINE_NAMESPACE_STRING;
  return "_ZN4olvt" + std::to_string(ns.size()) + ns +
         std::to_string(function.size()) + function + "ENS0_8DurationE";
}

// Other libraries compile their own copies of the inline integer
// conversions; this library exports them too.
TEST(Duration, ExportsTheIntegerConversions) {
  // RTLD_NOLOAD returns a handle only if the shared library is already in the process, so this
  // test needs a binary linked against libolvt_time.so and fails if the library is linked
  // statically.
  void* lib = dlopen("libolvt_time.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr);
  for (const char* function :
       {"ToInt64Nanoseconds", "ToInt64Microseconds", "ToInt64Milliseconds"}) {
    const std::string symbol = ConversionSymbol(function);
    const char* name = symbol.c_str();
    EXPECT_NE(dlsym(lib, name), nullptr) << name;
  }
  // Opening with RTLD_NOLOAD still takes a reference on the library, which this releases.
  dlclose(lib);
}

TEST(Duration, ToDoubleConversions) {
  const Duration d = Hours(1) + Minutes(30) + Milliseconds(1.5);
  EXPECT_DOUBLE_EQ(ToDoubleHours(d), 1.5 + 0.0015 / 3600);
  EXPECT_DOUBLE_EQ(ToDoubleMinutes(d), 90 + 0.0015 / 60);
  EXPECT_DOUBLE_EQ(ToDoubleSeconds(d), 5400.0015);
  EXPECT_DOUBLE_EQ(ToDoubleMilliseconds(d), 5400001.5);
  EXPECT_DOUBLE_EQ(ToDoubleMicroseconds(d), 5400001500.0);
  EXPECT_DOUBLE_EQ(ToDoubleNanoseconds(d), 5400001500000.0);
  EXPECT_EQ(ToDoubleNanoseconds(Nanoseconds(0.25)), 0.25);
  EXPECT_EQ(ToDoubleSeconds(kInf), std::numeric_limits<double>::infinity());
  EXPECT_EQ(ToDoubleSeconds(kNegInf), -std::numeric_limits<double>::infinity());
}

TEST(Duration, ToChronoMatchesChrono) {
  using std::chrono::duration_cast;
  for (int i = 0; i < 3000; ++i) {
    const int64_t a = RandomNanos();
    const Duration d = Nanoseconds(a);
    const nanoseconds c(a);
    EXPECT_EQ(ToChronoNanoseconds(d), c);
    EXPECT_EQ(ToChronoMicroseconds(d),
              duration_cast<std::chrono::microseconds>(c));
    EXPECT_EQ(ToChronoMilliseconds(d),
              duration_cast<std::chrono::milliseconds>(c));
    EXPECT_EQ(ToChronoSeconds(d), duration_cast<std::chrono::seconds>(c));
    EXPECT_EQ(ToChronoMinutes(d), duration_cast<std::chrono::minutes>(c));
    EXPECT_EQ(ToChronoHours(d), duration_cast<std::chrono::hours>(c));
    EXPECT_EQ(FromChrono(c), d);
    // Integer division truncates toward zero like duration_cast, so both sides drop the same part
    // of a negative count.
    EXPECT_EQ(FromChrono(duration_cast<std::chrono::microseconds>(c)),
              Microseconds(a / 1000));
    EXPECT_EQ(FromChrono(duration_cast<std::chrono::hours>(c)),
              Hours(a / 3600000000000));
  }
}

TEST(Duration, ChronoEdges) {
  EXPECT_EQ(ToChronoNanoseconds(kInf), nanoseconds::max());
  EXPECT_EQ(ToChronoNanoseconds(kNegInf), nanoseconds::min());
  // A finite value too long for 64-bit nanoseconds meets the infinity at max(), so the chrono
  // result alone cannot tell the two apart.
  EXPECT_EQ(ToChronoNanoseconds(Seconds(kMax)), nanoseconds::max());
  EXPECT_EQ(ToChronoMicroseconds(kNegInf), std::chrono::microseconds::min());
  EXPECT_EQ(ToChronoMilliseconds(kInf), std::chrono::milliseconds::max());
  EXPECT_EQ(ToChronoSeconds(kInf), std::chrono::seconds::max());
  EXPECT_EQ(ToChronoSeconds(-Seconds(1.5)), std::chrono::seconds(-1));
  EXPECT_EQ(ToChronoSeconds(kMinFinite), std::chrono::seconds::min());
  EXPECT_EQ(ToChronoMinutes(kNegInf), std::chrono::minutes::min());
  // Truncated toward zero: -119 / 60 is -1, where a floor would give -2.
  EXPECT_EQ(ToChronoMinutes(-Seconds(119)), std::chrono::minutes(-1));
  EXPECT_EQ(ToChronoHours(kInf), std::chrono::hours::max());
  EXPECT_EQ(ToChronoHours(Seconds(kMax)), std::chrono::hours(kMax / 3600));
  EXPECT_EQ(FromChrono(std::chrono::hours::max()), kInf);
  EXPECT_EQ(FromChrono(std::chrono::minutes::min()), kNegInf);
  EXPECT_EQ(FromChrono(nanoseconds::min()), Nanoseconds(kMin));
  EXPECT_EQ(FromChrono(std::chrono::duration<double>(1.5)), Seconds(1.5));
  EXPECT_EQ(FromChrono(std::chrono::duration<double, std::milli>(-2.5)),
            -Milliseconds(2.5));
  // A period without a named factory, here days, must be scaled to seconds: 2 * 86400 s is 48
  // hours.
  EXPECT_EQ(FromChrono(std::chrono::duration<int64_t, std::ratio<86400>>(2)),
            Hours(48));
  EXPECT_EQ(FromChrono(std::chrono::duration<int32_t, std::micro>(-7)),
            -Microseconds(7));
}

// ---------------------------------------------------------------------------
// Text.

TEST(Duration, FormatDurationTable) {
  struct Case {
    Duration d;
    const char* text;
  };
  // The unit changes at its exact tick count: 999.75 ns is 3999 ticks and prints in ns, 1000.25 ns
  // is 4001 ticks and prints in us. Zero hours or minutes are left out, but a fraction below one
  // second after them keeps its leading 0. kMinFinite needs a fixed text because its negation
  // saturates; the value one tick above it takes the normal path.
  const Case kCases[] = {
      {kMinFinite, "-2562047788015215h30m8s"},
      {Hours(72) + Minutes(3) + Seconds(0.5), "72h3m0.5s"},
      {Milliseconds(1.5), "1.5ms"},
      {Hours(1), "1h"},
      {-Nanoseconds(0.25), "-0.25ns"},
      {ZeroDuration(), "0"},
      {kNegInf, "-inf"},
      {kInf, "inf"},
      {Nanoseconds(1), "1ns"},
      {Microseconds(1), "1us"},
      {Milliseconds(1), "1ms"},
      {Seconds(1), "1s"},
      {Minutes(1), "1m"},
      {Nanoseconds(0.75), "0.75ns"},
      {Nanoseconds(999.75), "999.75ns"},
      {Nanoseconds(1000.25), "1.00025us"},
      {Nanoseconds(1999999.75), "1.99999975ms"},
      {Milliseconds(999), "999ms"},
      {Seconds(1) + Nanoseconds(0.25), "1.00000000025s"},
      {Seconds(59) + Nanoseconds(999999999.75), "59.99999999975s"},
      {Hours(1) + Nanoseconds(1), "1h0.000000001s"},
      {Minutes(61), "1h1m"},
      {-Minutes(90), "-1h30m"},
      {-Seconds(1.5), "-1.5s"},
      {kMaxFinite, "2562047788015215h30m7.99999999975s"},
      {kMinFinite + Nanoseconds(0.25), "-2562047788015215h30m7.99999999975s"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(FormatDuration(c.d), c.text);
  }
}

TEST(Duration, FormatDurationStreamsAndUnparses) {
  std::ostringstream os;
  os << Milliseconds(1.5) << ' ' << -kInf;
  EXPECT_EQ(os.str(), "1.5ms -inf");
  EXPECT_EQ(OlvtUnparseFlag(Minutes(90)), "1h30m");
  EXPECT_EQ(UnparseFlag(ZeroDuration()), "0");
}

TEST(Duration, ParseDurationAccepts) {
  struct Case {
    const char* text;
    Duration d;
  };
  // Each term is added with its sign already applied, so the text of kMinFinite reaches -2^63
  // seconds exactly, while the same digits without the sign saturate. In the long fraction, the 9
  // lies past the 18 fraction digits that count and is ignored. 0.2 ns is 4 * 2 / 10 ticks, which
  // truncates to 0.
  const Case kCases[] = {
      {"0", ZeroDuration()},
      {"-0", ZeroDuration()},
      {"+0", ZeroDuration()},
      {"inf", kInf},
      {"+inf", kInf},
      {"-inf", kNegInf},
      {"1h30m", Seconds(5400)},
      {"1.5h", Seconds(5400)},
      {"-1m", -Seconds(60)},
      {"1.s", Seconds(1)},
      {".5s", Seconds(0.5)},
      {"0s", ZeroDuration()},
      {"00s", ZeroDuration()},
      {"1ns", Nanoseconds(1)},
      {"1us", Microseconds(1)},
      {"1ms", Milliseconds(1)},
      {"1m1s", Seconds(61)},
      {"1ms1s", Seconds(1) + Milliseconds(1)},
      {"2h3m4s5ms6us7ns", Hours(2) + Minutes(3) + Seconds(4) + Milliseconds(5) +
                              Microseconds(6) + Nanoseconds(7)},
      {"-1h30m", -Minutes(90)},
      {"0.25ns", Nanoseconds(0.25)},
      {"0.2ns", ZeroDuration()},  // below one tick: truncated
      {"-0.25ns", -Nanoseconds(0.25)},
      {"1.000000000000000000009s", Seconds(1)},  // digits past the scale
      {"9223372036854775807s", Seconds(kMax)},
      {"9223372036854775807h", kInf},
      {"-9223372036854775807h", kNegInf},
      {"2562047788015215h30m8s", kInf},
      {"-2562047788015215h30m8s", kMinFinite},
      {"72h3m0.5s", Hours(72) + Minutes(3) + Seconds(0.5)},
      {"1.5ms", Milliseconds(1.5)},
      {"5s5s", Seconds(10)},
  };
  for (const Case& c : kCases) {
    // Starts from a value that no row expects, so a parse that returns true without storing a
    // result is noticed even for the zero rows.
    Duration d = Seconds(12345);
    EXPECT_TRUE(ParseDuration(c.text, &d)) << c.text;
    EXPECT_EQ(d, c.d) << c.text;
  }
}

TEST(Duration, ParseDurationRejectsAndLeavesTheOutputAlone) {
  // Only a lone 0 or inf may omit the unit, and a sign is allowed once, at the front. That rejects
  // 00 and 1h-1m; 1mh fails because h has no number of its own. An integer part above kMax is an
  // error, although a product with the unit that is too large saturates.
  const char* const kBad[] = {
      "",     "-",   "+",     "00",    "1",    ".",      ".s",
      "1x",   "1.",  "s",     "1h-1m", "1 h",  " 1h",    "1h ",
      "1H",   "1S",  "1n",    "1u",    "1mh",  "inf1s",  "--1s",
      "+-1s", "Inf", "-infs", "1e3s",  "0x1s", "1.2.3s", "9223372036854775808s",
      "1s1",  "ms"};
  for (const char* text : kBad) {
    Duration d = Seconds(12345);
    EXPECT_FALSE(ParseDuration(text, &d)) << text;
    // In 1s1 the first term parses before the second fails. The total is kept in a local and
    // stored only once the whole text is consumed, so the caller's value survives.
    EXPECT_EQ(d, Seconds(12345)) << text;
  }
}

// A long fraction of a minute or an hour is computed exactly instead of
// saturating on the way (frac * unit would not fit before the division).
TEST(Duration, ParseDurationLongFractionsOfLargeUnits) {
  Duration d;
  ASSERT_TRUE(ParseDuration("1.12345678901234567h", &d));
  // 3600 s is 1.44e13 ticks; the fraction's ticks, truncated.
  const unsigned __int128 frac_ticks =
      static_cast<unsigned __int128>(14400000000000) * 12345678901234567 /
      100000000000000000;
  // The product before the division is about 1.8e29, too large for 64 bits but not for 128. The
  // resulting tick count is about 1.8e12, so the cast is exact.
  EXPECT_EQ(d, Hours(1) + Nanoseconds(0.25) * static_cast<int64_t>(frac_ticks));
  EXPECT_LT(d, Hours(2));
  ASSERT_TRUE(ParseDuration("0.999999999999999999h", &d));
  // The exact value is a tiny part of a tick below 14400000000000 ticks. Truncation gives one tick
  // less than an hour, where rounding would have given the full hour.
  EXPECT_EQ(d, Hours(1) - Nanoseconds(0.25));
  ASSERT_TRUE(ParseDuration("-0.999999999999999999m", &d));
  // The fraction is computed as a magnitude and negated afterwards, so a negative input truncates
  // toward zero as well.
  EXPECT_EQ(d, -(Minutes(1) - Nanoseconds(0.25)));
}

TEST(Duration, FormatThenParseRoundTrips) {
  std::uniform_int_distribution<int64_t> seconds(kMin, kMax);
  std::uniform_int_distribution<uint32_t> ticks(0, 3999999999);
  for (int i = 0; i < 3000; ++i) {
    Duration d;
    switch (i % 3) {
      case 0:
        // Covers the whole finite range, down to kMin seconds; limiting ticks to 3999999999 keeps
        // the fields valid.
        d = MakeDuration(seconds(Rng()), ticks(Rng()));
        break;
      case 1:
        // Adds 0 to 3 ticks, so the text must also carry quarter nanoseconds and not just whole
        // ones.
        d = Nanoseconds(RandomNanos()) + Nanoseconds(0.25) * (i % 4);
        break;
      default:
        // Seconds of 0 or -1 keep the value within one second of zero, which reaches the ns, us
        // and ms forms on both sides of zero.
        d = MakeDuration(int64_t{i % 2 == 0 ? 0 : -1}, ticks(Rng()));
        break;
    }
    const std::string text = FormatDuration(d);
    Duration back;
    ASSERT_TRUE(ParseDuration(text, &back)) << text;
    // The round trip is exact to the tick. Hours and minutes are split off as integers first, so
    // the double formats less than 60 seconds, and 11 fraction digits are enough for a quarter
    // nanosecond.
    EXPECT_EQ(back, d) << text;
  }
}

TEST(Duration, FlagHooksParseWithoutWritingTheError) {
  Duration d;
  std::string error = "untouched";
  EXPECT_TRUE(OlvtParseFlag("1h30m", &d, &error));
  EXPECT_EQ(d, Minutes(90));
  EXPECT_FALSE(OlvtParseFlag("1x", &d, &error));
  // Still the value from the first call, since the failed parse writes neither the Duration nor a
  // message. Callers have to rely on the returned bool.
  EXPECT_EQ(d, Minutes(90));
  EXPECT_TRUE(ParseFlag(std::string("-2s"), &d, &error));
  EXPECT_EQ(d, -Seconds(2));
  EXPECT_FALSE(ParseFlag(std::string("+"), &d, &error));
  EXPECT_EQ(error, "untouched");
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
