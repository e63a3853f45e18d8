// Time: the epochs and infinities, instant arithmetic, and the conversions
// to and from Unix counts, C structures, UDate, Universal counts and the
// system clock, checked against std::chrono::floor on seeded random values
// and against the documented values at the edges.

#include "olvt/time/time.h"

#include <sys/time.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>
#include <random>

#include "gtest/gtest.h"

namespace olvt {
// Pins three behaviours of the time conversions: counts round down rather than towards zero,
// out-of-range results stick at the nearest end, and the infinite instants map to fixed values.
// Most tests start with hand-worked edge cases, many a quarter nanosecond from a boundary, since
// that is the finest step used here. Several then loop over RandomNanos and compare with chrono's
// floor or with a round trip. The random loops draw from one generator that Rng keeps for the
// whole process, so the values a test sees depend on which tests ran before it.
OLVT_NAMESPACE_BEGIN
namespace {

using std::chrono::nanoseconds;
using time_internal::GetRepHi;
using time_internal::GetRepLo;
using time_internal::MakeDuration;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// The fixed seed makes a failing run repeatable, provided the same tests run in the same order.
// The reference must not be copied by callers, or each copy would replay the same values.
std::mt19937_64& Rng() {
  static std::mt19937_64 rng(19700101);
  return rng;
}

// Draws a bit width first and then a value of at most that width, so small magnitudes turn up
// about as often as huge ones; a plain uniform draw would almost never land near the epoch. Width
// 10 gives -1023..1023. The largest magnitude is 2^62 - 1, which leaves the callers room for n - 1
// and similar sums without overflow.
int64_t RandomNanos() {
  std::uniform_int_distribution<int> width(0, 62);
  const int w = width(Rng());
  // Width 0 would give a limit of 0 and only the value 0, so it is widened to -1..1.
  const int64_t limit = w == 0 ? 1 : (int64_t{1} << w) - 1;
  std::uniform_int_distribution<int64_t> value(-limit, limit);
  return value(Rng());
}

// The instant `ticks` quarter nanoseconds after (or before) the epoch.
Time EpochPlusTicks(int64_t seconds, uint32_t ticks) {
  // Ticks count upwards from the second even when seconds is negative, and stay in 0..3999999999.
  // One nanosecond before the epoch is therefore (-1, 3999999996): back a whole second, then
  // forward 999999999 ns of four ticks each.
  return time_internal::FromUnixDuration(MakeDuration(seconds, ticks));
}

TEST(Time, EpochsAndInfinities) {
  EXPECT_EQ(UnixEpoch(), Time());
  // 719162 days of 86400 seconds lie between 0001-01-01 and 1970-01-01.
  EXPECT_EQ(UnixEpoch() - UniversalEpoch(), Seconds(62135596800));
  EXPECT_LT(InfinitePast(), UniversalEpoch());
  // The lowest and highest finite instants must still compare strictly inside the infinities, so
  // no finite value can be mistaken for one.
  EXPECT_LT(InfinitePast(), EpochPlusTicks(kMin, 0));
  EXPECT_GT(InfiniteFuture(), EpochPlusTicks(kMax, 3999999999));
  const Duration future = time_internal::ToUnixDuration(InfiniteFuture());
  EXPECT_EQ(future, InfiniteDuration());
  EXPECT_EQ(time_internal::ToUnixDuration(InfinitePast()), -InfiniteDuration());
  // These also require the functions to stay usable in constant expressions.
  static_assert(UnixEpoch() < InfiniteFuture());
  static_assert(FromUnixSeconds(1) == FromTimeT(1));
}

TEST(Time, Arithmetic) {
  const Time t = FromUnixSeconds(100);
  EXPECT_EQ(t + Seconds(5), FromUnixSeconds(105));
  EXPECT_EQ(Seconds(5) + t, FromUnixSeconds(105));
  EXPECT_EQ(t - Seconds(5), FromUnixSeconds(95));
  EXPECT_EQ(t - FromUnixSeconds(40), Seconds(60));
  EXPECT_EQ(FromUnixSeconds(40) - t, -Seconds(60));
  EXPECT_EQ(InfiniteFuture() - Hours(1000), InfiniteFuture());
  EXPECT_EQ(InfinitePast() + Hours(1000), InfinitePast());
  EXPECT_EQ(t + InfiniteDuration(), InfiniteFuture());
  EXPECT_EQ(t - InfiniteDuration(), InfinitePast());
  EXPECT_EQ(InfiniteFuture() - t, InfiniteDuration());
  EXPECT_EQ(t - InfiniteFuture(), -InfiniteDuration());
  // Overflow of the seconds becomes infinite instead of wrapping into the distant past.
  EXPECT_EQ(FromUnixSeconds(kMax) + Seconds(1), InfiniteFuture());
  Time u = t;
  u += Milliseconds(1);
  u -= Milliseconds(3);
  EXPECT_EQ(u, FromUnixMillis(99998));
}

TEST(Time, UnixCountsFloorLikeChrono) {
  using std::chrono::floor;
  // Negative n is where floor and integer division part: -1500 ns is -2 microseconds by floor but
  // -1 by truncation.
  for (int i = 0; i < 5000; ++i) {
    const int64_t n = RandomNanos();
    const Time t = FromUnixNanos(n);
    const nanoseconds c(n);
    EXPECT_EQ(ToUnixNanos(t), n);
    EXPECT_EQ(ToUnixMicros(t), floor<std::chrono::microseconds>(c).count())
        << n;
    EXPECT_EQ(ToUnixMillis(t), floor<std::chrono::milliseconds>(c).count())
        << n;
    EXPECT_EQ(ToUnixSeconds(t), floor<std::chrono::seconds>(c).count()) << n;
    EXPECT_EQ(ToTimeT(t), floor<std::chrono::seconds>(c).count()) << n;
    // A quarter nanosecond earlier floors to the nanosecond below.
    EXPECT_EQ(ToUnixNanos(t - Nanoseconds(0.25)), n - 1);
    // Here n / 1000 is just a way to get a varied whole count, so its rounding towards zero does
    // not matter.
    EXPECT_EQ(FromUnixMicros(n / 1000),
              UnixEpoch() + FromChrono(std::chrono::microseconds(n / 1000)));
    EXPECT_EQ(FromUnixMillis(n / 1000000),
              UnixEpoch() + Milliseconds(n / 1000000));
    EXPECT_EQ(FromUnixSeconds(n / 1000000000),
              UnixEpoch() + Seconds(n / 1000000000));
  }
}

TEST(Time, UnixCountEdges) {
  const Time quarter_before_epoch = UnixEpoch() - Nanoseconds(0.25);
  // Truncation would give 0 for every unit here; floor gives -1 however coarse the unit.
  EXPECT_EQ(ToUnixNanos(quarter_before_epoch), -1);
  EXPECT_EQ(ToUnixMicros(quarter_before_epoch), -1);
  EXPECT_EQ(ToUnixMillis(quarter_before_epoch), -1);
  EXPECT_EQ(ToUnixSeconds(quarter_before_epoch), -1);
  EXPECT_EQ(ToUnixNanos(InfiniteFuture()), kMax);
  EXPECT_EQ(ToUnixNanos(InfinitePast()), kMin);
  EXPECT_EQ(ToUnixMicros(InfiniteFuture()), kMax);
  EXPECT_EQ(ToUnixMillis(InfinitePast()), kMin);
  EXPECT_EQ(ToUnixSeconds(InfiniteFuture()), kMax);
  EXPECT_EQ(ToUnixSeconds(InfinitePast()), kMin);
  EXPECT_EQ(ToUnixSeconds(UnixEpoch() - Seconds(1.5)), -2);
  EXPECT_EQ(ToTimeT(InfinitePast()), kMin);
  EXPECT_EQ(ToTimeT(InfiniteFuture()), kMax);
  // Finite instants beyond the count's range saturate.
  EXPECT_EQ(ToUnixNanos(FromUnixSeconds(int64_t{1} << 40)), kMax);
  // 2^40 seconds is about 1.1e21 ns, while an int64 count ends near 9.2e18.
  EXPECT_EQ(ToUnixNanos(FromUnixSeconds(-(int64_t{1} << 40))), kMin);
  EXPECT_EQ(ToUnixNanos(FromUnixNanos(kMin)), kMin);
  // One tick below the lowest count floors to a value that int64 cannot hold, so it must stay at
  // kMin and not wrap to kMax.
  EXPECT_EQ(ToUnixNanos(FromUnixNanos(kMin) - Nanoseconds(0.25)), kMin);
  EXPECT_EQ(ToUnixMicros(FromUnixMicros(kMax)), kMax);
  EXPECT_EQ(ToUnixMillis(FromUnixMillis(kMin)), kMin);
  EXPECT_EQ(ToUnixNanos(EpochPlusTicks(-1, 3999999996)), -1);
}

TEST(Time, TimespecAndTimeval) {
  const timespec before_epoch = ToTimespec(UnixEpoch() - Nanoseconds(0.25));
  // The fraction counts forward from the floored second and is never negative: -1 s + 999999999 ns
  // is the floor of -0.25 ns.
  EXPECT_EQ(before_epoch.tv_sec, -1);
  EXPECT_EQ(before_epoch.tv_nsec, 999999999);
  const timespec future = ToTimespec(InfiniteFuture());
  // Infinities take the extreme second with the largest or smallest valid fraction. Comparing with
  // kMax relies on a 64-bit time_t.
  EXPECT_EQ(future.tv_sec, kMax);
  EXPECT_EQ(future.tv_nsec, 999999999);
  const timespec past = ToTimespec(InfinitePast());
  EXPECT_EQ(past.tv_sec, kMin);
  EXPECT_EQ(past.tv_nsec, 0);
  const timeval tv_before = ToTimeval(UnixEpoch() - Nanoseconds(1));
  EXPECT_EQ(tv_before.tv_sec, -1);
  EXPECT_EQ(tv_before.tv_usec, 999999);
  const timeval tv_future = ToTimeval(InfiniteFuture());
  EXPECT_EQ(tv_future.tv_sec, kMax);
  EXPECT_EQ(tv_future.tv_usec, 999999);
  const timeval tv_past = ToTimeval(InfinitePast());
  EXPECT_EQ(tv_past.tv_sec, kMin);
  EXPECT_EQ(tv_past.tv_usec, 0);
  for (int i = 0; i < 2000; ++i) {
    const int64_t n = RandomNanos();
    const Time t = FromUnixNanos(n);
    const timespec ts = ToTimespec(t);
    EXPECT_EQ(ts.tv_sec,
              std::chrono::floor<std::chrono::seconds>(nanoseconds(n)).count());
    EXPECT_EQ(int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec, n);
    EXPECT_EQ(TimeFromTimespec(ts), t);
    const timeval tv = ToTimeval(t);
    EXPECT_EQ(
        int64_t{tv.tv_sec} * 1000000 + tv.tv_usec,
        std::chrono::floor<std::chrono::microseconds>(nanoseconds(n)).count());
    // A timeval drops everything below a microsecond, so the way back gives the floored instant
    // and not t itself.
    EXPECT_EQ(TimeFromTimeval(tv), FromUnixMicros(ToUnixMicros(t)));
  }
  // Fractions of a second or more carry over: 1 s + 1.5 s is 2500 ms.
  EXPECT_EQ(TimeFromTimespec({1, 1500000000}), FromUnixMillis(2500));
  EXPECT_EQ(TimeFromTimeval({-1, 500000}), FromUnixMillis(-500));
}

TEST(Time, UDate) {
  EXPECT_EQ(FromUDate(0), UnixEpoch());
  EXPECT_EQ(FromUDate(1.5), UnixEpoch() + Microseconds(1500));
  EXPECT_EQ(FromUDate(-1.5), UnixEpoch() - Microseconds(1500));
  // NaN has no place in the order of instants, so its result is a convention that callers may see.
  EXPECT_EQ(FromUDate(std::nan("")), InfinitePast());
  EXPECT_EQ(FromUDate(std::numeric_limits<double>::infinity()),
            InfiniteFuture());
  EXPECT_EQ(FromUDate(-std::numeric_limits<double>::infinity()),
            InfinitePast());
  // A finite double can still lie beyond the range of Time, and then it becomes infinite.
  EXPECT_EQ(FromUDate(1e300), InfiniteFuture());
  EXPECT_EQ(ToUDate(FromUnixMillis(1500000000123)), 1500000000123.0);
  // Unlike the integer counts, UDate keeps fractions of a millisecond. A quarter is exact in
  // binary, so plain equality works.
  EXPECT_EQ(ToUDate(FromUnixNanos(-250000)), -0.25);
  EXPECT_EQ(ToUDate(InfiniteFuture()), std::numeric_limits<double>::infinity());
  EXPECT_EQ(ToUDate(InfinitePast()), -std::numeric_limits<double>::infinity());
}

TEST(Time, Universal) {
  EXPECT_EQ(FromUniversal(0), UniversalEpoch());
  EXPECT_EQ(UnixEpoch() - FromUniversal(0), Seconds(62135596800));
  // 62135596800 seconds times 10^7 ticks of 100 ns.
  EXPECT_EQ(ToUniversal(UnixEpoch()), 621355968000000000);
  EXPECT_EQ(FromUniversal(621355968000000000), UnixEpoch());
  EXPECT_EQ(FromUniversal(-1), UniversalEpoch() - Nanoseconds(100));
  EXPECT_EQ(ToUniversal(UniversalEpoch() - Nanoseconds(0.25)), -1);
  EXPECT_EQ(ToUniversal(UniversalEpoch() + Nanoseconds(99.75)), 0);
  EXPECT_EQ(ToUniversal(InfiniteFuture()), kMax);
  EXPECT_EQ(ToUniversal(InfinitePast()), kMin);
  // kMax ticks is only about 9.2e11 seconds, well within Time, so both ends of the count are
  // finite instants that round-trip.
  EXPECT_EQ(ToUniversal(FromUniversal(kMax)), kMax);
  EXPECT_EQ(ToUniversal(FromUniversal(kMin)), kMin);
  for (int i = 0; i < 2000; ++i) {
    const int64_t n = RandomNanos();
    const Time t = FromUnixNanos(n);
    // 100-ns ticks since 0001-01-01, floored.
    const int64_t expected =
        621355968000000000 +
        std::chrono::floor<
            std::chrono::duration<int64_t, std::ratio<1, 10000000>>>(
            nanoseconds(n))
            .count();
    // The Unix epoch falls on a whole tick, so flooring relative to it and adding the offset
    // equals flooring from year 1.
    EXPECT_EQ(ToUniversal(t), expected) << n;
    // The double remainder makes n mod 100 non-negative. For n = -250, n % 100 is -50, which
    // becomes 50, giving -300, the tick boundary below.
    EXPECT_EQ(FromUniversal(expected),
              FromUnixNanos(n - ((n % 100) + 100) % 100));
  }
}

// This host's system clock ticks in nanoseconds: conversions floor to the
// nanosecond and saturate at the time point's ends.
TEST(Time, SystemClockTimePoints) {
  using std::chrono::system_clock;
  // The expectations below count single nanoseconds, so a standard library with a coarser system
  // clock stops here at compile time.
  static_assert(std::is_same_v<system_clock::duration, nanoseconds>);
  EXPECT_EQ(FromChrono(system_clock::time_point()), UnixEpoch());
  EXPECT_EQ(FromChrono(system_clock::time_point(nanoseconds(-1))),
            EpochPlusTicks(-1, 3999999996));
  // The ends of the time point read as ordinary finite instants. As the infinities also convert to
  // these ends, an infinite instant does not survive a round trip through a time point.
  EXPECT_EQ(FromChrono(system_clock::time_point::max()), FromUnixNanos(kMax));
  EXPECT_EQ(FromChrono(system_clock::time_point::min()), FromUnixNanos(kMin));
  EXPECT_EQ(ToChronoTime(UnixEpoch() - Nanoseconds(0.25)),
            system_clock::time_point(nanoseconds(-1)));
  EXPECT_EQ(ToChronoTime(UnixEpoch() + Nanoseconds(0.75)),
            system_clock::time_point());
  EXPECT_EQ(ToChronoTime(InfiniteFuture()), system_clock::time_point::max());
  EXPECT_EQ(ToChronoTime(InfinitePast()), system_clock::time_point::min());
  EXPECT_EQ(ToChronoTime(FromUnixSeconds(int64_t{1} << 40)),
            system_clock::time_point::max());
  EXPECT_EQ(ToChronoTime(FromUnixSeconds(-(int64_t{1} << 40))),
            system_clock::time_point::min());
  for (int i = 0; i < 2000; ++i) {
    const int64_t n = RandomNanos();
    const system_clock::time_point tp{nanoseconds(n)};
    EXPECT_EQ(FromChrono(tp), FromUnixNanos(n));
    EXPECT_EQ(ToChronoTime(FromUnixNanos(n)), tp);
    EXPECT_EQ(ToChronoTime(FromUnixNanos(n) + Nanoseconds(0.5)), tp);
  }
  const auto now = system_clock::now();
  EXPECT_EQ(ToChronoTime(FromChrono(now)), now);
}

// The microsecond system clock of the target, through the same templates.
TEST(Time, MicrosecondTimePoints) {
  using Micros = std::chrono::microseconds;
  using TimePoint = std::chrono::time_point<std::chrono::system_clock, Micros>;
  // -1 microsecond is -1 s plus 999999 microseconds of 4000 ticks each, 3999996000 ticks.
  EXPECT_EQ(time_internal::FromChronoTimePoint(TimePoint(Micros(-1))),
            EpochPlusTicks(-1, 3999996000));
  EXPECT_EQ(time_internal::FromChronoTimePoint(TimePoint(Micros(1500001))),
            EpochPlusTicks(1, 2000004000));
  EXPECT_EQ(time_internal::FromChronoTimePoint(TimePoint::max()),
            FromUnixMicros(kMax));
  EXPECT_EQ(
      time_internal::ToChronoTimePoint<Micros>(UnixEpoch() - Nanoseconds(1)),
      TimePoint(Micros(-1)));
  EXPECT_EQ(
      time_internal::ToChronoTimePoint<Micros>(UnixEpoch() + Nanoseconds(999)),
      TimePoint(Micros(0)));
  EXPECT_EQ(time_internal::ToChronoTimePoint<Micros>(InfiniteFuture()),
            TimePoint::max());
  EXPECT_EQ(time_internal::ToChronoTimePoint<Micros>(InfinitePast()),
            TimePoint::min());
  // Finite, but the count of microseconds would be half a million times too large for int64.
  EXPECT_EQ(time_internal::ToChronoTimePoint<Micros>(FromUnixSeconds(kMax / 2)),
            TimePoint::max());
  for (int i = 0; i < 2000; ++i) {
    const int64_t n = RandomNanos();
    EXPECT_EQ(time_internal::ToChronoTimePoint<Micros>(FromUnixNanos(n))
                  .time_since_epoch()
                  .count(),
              std::chrono::floor<Micros>(nanoseconds(n)).count());
  }
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
