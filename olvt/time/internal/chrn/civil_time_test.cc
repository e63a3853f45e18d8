// Civil-time normalisation, steps, differences, weekdays and stream output,
// checked against tables, glibc's timegm/gmtime_r, Python's date ordinals
// and the fixed day counts of well-known dates.

#include "olvt/time/internal/chrn/civil_time.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <iomanip>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/time/internal/chrn/civil_time_detail.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {
namespace {

using detail::diff_t;
using detail::year_t;

// The parentheses around max keep a function-like macro of that name from expanding here.
constexpr year_t kMaxYear = (std::numeric_limits<year_t>::max)();
constexpr year_t kMinYear = (std::numeric_limits<year_t>::min)();

// Prints through whichever operator<< belongs to T, on a fresh stream, so no width, fill or flag
// from an earlier call can affect the text. That lets the same helper check the engine's types,
// weekdays and the second tag family further down.
template <typename T>
std::string Str(const T& v) {
  std::ostringstream os;
  os << v;
  return os.str();
}

// "y-mm-ddThh:mm:ss" of any grain, through the finest stream form.
template <typename T>
std::string Full(const civil_time<T>& ct) {
  // Widening to seconds shows the fields that a coarser grain hides, so a test can see that they
  // were reset: civil_month of 14 July 2016 comes out as 2016-07-01T00:00:00.
  return Str(civil_second(ct));
}

// Compile-time use: the whole arithmetic is constexpr.
static_assert(civil_day(2016, 2, 30) == civil_day(2016, 3, 1), "");
// One second below the epoch borrows through every field in turn: second 59, minute 59, hour 23,
// day 31, month 12, year 1969.
static_assert(civil_second(1970, 1, 1, 0, 0, -1) ==
                  civil_second(1969, 12, 31, 23, 59, 59),
              "");
// 30 years of 365 days give 10950, the leap days of 1972 to 1996 add 7, and January and February
// 2000 add 31 + 29, which makes 11017.
static_assert(civil_day(2000, 3, 1) - civil_day(1970, 1, 1) == 11017, "");
static_assert(get_weekday(civil_day(1970, 1, 1)) == weekday::thursday, "");

// Conversions to finer grains are implicit, to coarser ones explicit.
static_assert(std::is_convertible<civil_day, civil_second>::value, "");
// is_convertible looks only at implicit conversion, so this holds although the explicit form
// checked by is_constructible below compiles. Losing the explicit marking would let a time of day
// vanish silently in a function call.
static_assert(!std::is_convertible<civil_second, civil_day>::value, "");
static_assert(std::is_constructible<civil_day, civil_second>::value, "");
static_assert(std::is_convertible<civil_year, civil_month>::value, "");
static_assert(!std::is_convertible<civil_month, civil_year>::value, "");

// Each row pushes one or more fields outside their range and states the date that counting
// reaches. Zero is a valid input that means one before the first: month 0 of 2016 is December 2015
// and day 0 of January is 31 December.
TEST(CivilTime, NormalisesEveryCarry) {
  struct Case {
    diff_t y, m, d, hh, mm, ss;
    const char* want;
  };
  // The 146097-day rows cover a whole 400-year Gregorian cycle, after which month and day repeat
  // and only the year moves by 400. The row in seconds needs the LL suffix, because 146097 * 86400
  // is about 12.6 billion and exceeds a 32-bit int.
  const Case kCases[] = {
      {2016, 2, 30, 0, 0, 0, "2016-03-01T00:00:00"},
      {2016, 0, 1, 0, 0, 0, "2015-12-01T00:00:00"},
      {1970, 1, 1, 0, 0, -1, "1969-12-31T23:59:59"},
      {2016, 13, 1, 0, 0, 0, "2017-01-01T00:00:00"},
      {2016, 1, 32, 0, 0, 0, "2016-02-01T00:00:00"},
      {2016, 1, 1, 25, 0, 0, "2016-01-02T01:00:00"},
      {2016, 1, 1, 0, 61, 0, "2016-01-01T01:01:00"},
      {2016, 1, 1, 0, 0, 61, "2016-01-01T00:01:01"},
      {2016, 1, 1, -1, 0, 0, "2015-12-31T23:00:00"},
      {2016, 1, 1, 0, -1, 0, "2015-12-31T23:59:00"},
      {2016, 1, 0, 0, 0, 0, "2015-12-31T00:00:00"},
      {2016, -11, 1, 0, 0, 0, "2015-01-01T00:00:00"},
      {2016, -12, 1, 0, 0, 0, "2014-12-01T00:00:00"},
      {2016, 12, 1, 0, 0, 0, "2016-12-01T00:00:00"},
      {2016, 24, 1, 0, 0, 0, "2017-12-01T00:00:00"},
      {2016, 2, 29, 0, 0, 0, "2016-02-29T00:00:00"},
      {2015, 2, 29, 0, 0, 0, "2015-03-01T00:00:00"},
      {2000, 2, 29, 0, 0, 0, "2000-02-29T00:00:00"},
      {1900, 2, 29, 0, 0, 0, "1900-03-01T00:00:00"},
      {2016, 1, 31 + 29 + 31, 0, 0, 0, "2016-03-31T00:00:00"},
      {2016, 1, 366, 0, 0, 0, "2016-12-31T00:00:00"},
      {2016, 1, 367, 0, 0, 0, "2017-01-01T00:00:00"},
      {2016, 1, 1, 0, 0, 86400, "2016-01-02T00:00:00"},
      {2016, 1, 1, 0, 0, -86400, "2015-12-31T00:00:00"},
      {2016, 1, 1, 23, 59, 60, "2016-01-02T00:00:00"},
      {2016, 12, 31, 23, 59, 60, "2017-01-01T00:00:00"},
      {2016, 1, 1, 0, 0, 146097LL * 86400, "2416-01-01T00:00:00"},
      {2016, 1, 146097 + 1, 0, 0, 0, "2416-01-01T00:00:00"},
      {2016, 1, -146097 + 1, 0, 0, 0, "1616-01-01T00:00:00"},
      {2016, 1, 1, 0, -60 * 24 * 146097, 0, "1616-01-01T00:00:00"},
      {2016, 1, 1, -24 * 146097, 0, 0, "1616-01-01T00:00:00"},
      {0, 1, 1, 0, 0, -1, "-1-12-31T23:59:59"},
      {-1, 12, 32, 0, 0, 0, "0-01-01T00:00:00"},
  };
  for (const Case& c : kCases) {
    // The raw inputs go into the failure message because the printed result alone would not tell
    // which row produced it.
    EXPECT_EQ(Str(civil_second(c.y, c.m, c.d, c.hh, c.mm, c.ss)), c.want)
        << c.y << " " << c.m << " " << c.d << " " << c.hh << " " << c.mm << " "
        << c.ss;
  }
}

// n_sec takes fields that already name a date as they are, days 29 to 31
// included; they must come out as the carries of the general path make
// them, on both sides of every month's last day, in leap and common years.
TEST(CivilTime, InRangeFieldsMatchTheCarriesAtEveryMonthEnd) {
  // Both kinds of year appear on either side of zero: 2024, 2000, 0, -4 and -400 are leap years,
  // while 2023, 1900, 2100, -1 and -100 are common. At the extremes, the largest year is odd and
  // so common, and the smallest is divisible by 4 but not by 100 and so leap.
  const year_t years[] = {2023,
                          2024,
                          1900,
                          2000,
                          2100,
                          0,
                          -1,
                          -4,
                          -100,
                          -400,
                          (std::numeric_limits<year_t>::max)(),
                          (std::numeric_limits<year_t>::min)()};
  for (year_t y : years) {
    // Months 0 and 13 and day 32 are out of range on purpose, so the inputs cross from the direct
    // path into the carrying one. With the extreme years they also carry past the end of int64,
    // where both functions must still give the same year.
    for (int m = 0; m <= 13; ++m) {
      for (int d = 26; d <= 32; ++d) {
        // 23:59:59 is the last time of day that needs no carry, so a changed date can come only
        // from the month and day.
        const detail::fields fast = detail::impl::n_sec(y, m, d, 23, 59, 59);
        const detail::fields carried =
            detail::impl::n_sec_carry(y, m, d, 23, 59, 59);
        ASSERT_EQ(fast.year, carried.year) << y << "-" << m << "-" << d;
        ASSERT_EQ(fast.month, carried.month) << y << "-" << m << "-" << d;
        ASSERT_EQ(fast.day, carried.day) << y << "-" << m << "-" << d;
        ASSERT_EQ(fast.hour, carried.hour);
        ASSERT_EQ(fast.minute, carried.minute);
        ASSERT_EQ(fast.second, carried.second);
      }
    }
  }
}

TEST(CivilTime, NormalisesFieldsAtTheExtremesOfInt64) {
  const diff_t kMax = (std::numeric_limits<diff_t>::max)();
  const diff_t kMin = (std::numeric_limits<diff_t>::min)();
  // Huge carries in every field land where counting says they should.
  const civil_second base(2016, 1, 1);
  // The expected value comes from operator+, so this compares two routes to the same date:
  // normalising a huge field in the constructor and stepping by that count.
  EXPECT_EQ(civil_second(2016, 1, 1, 0, 0, kMax), base + kMax);
  EXPECT_EQ(civil_second(2016, 1, 1, 0, 0, kMin), base + kMin);
  EXPECT_EQ(civil_minute(2016, 1, 1, 0, kMax), civil_minute(base) + kMax);
  EXPECT_EQ(civil_minute(2016, 1, 1, 0, kMin), civil_minute(base) + kMin);
  EXPECT_EQ(civil_hour(2016, 1, 1, kMax), civil_hour(base) + kMax);
  EXPECT_EQ(civil_hour(2016, 1, 1, kMin), civil_hour(base) + kMin);
  // Day numbers start at 1, so day kMax lies kMax - 1 steps after the first of the month.
  EXPECT_EQ(civil_day(2016, 1, kMax), civil_day(2016, 1, 1) + (kMax - 1));
  // Day kMin lies kMin - 1 steps from day 1, a count that int64 cannot hold. Since kMin is -kMax -
  // 1, the same distance is written as two steps, -kMax and then -2.
  EXPECT_EQ(civil_day(2016, 1, kMin), civil_day(2016, 1, 1) - kMax - 2);
  // The largest and smallest years with carries into them.
  EXPECT_EQ(Str(civil_second(kMaxYear, 12, 31, 23, 59, 59)),
            "9223372036854775807-12-31T23:59:59");
  EXPECT_EQ(Str(civil_second(kMinYear, 1, 1, 0, 0, 0)),
            "-9223372036854775808-01-01T00:00:00");
  // Second 60 must carry through all the fields into the last representable year, and the next
  // check borrows in the same way into the first one.
  EXPECT_EQ(Str(civil_second(kMaxYear - 1, 12, 31, 23, 59, 60)),
            "9223372036854775807-01-01T00:00:00");
  EXPECT_EQ(Str(civil_second(kMinYear + 1, 1, 1, 0, 0, -1)),
            "-9223372036854775808-12-31T23:59:59");
}

// Exact reference for normalisation near the ends of the year range: the
// fields become a count of seconds in 128 bits and back, through the
// published days-from-civil and civil-from-days algorithms (Hinnant), with
// no carry that could overflow.
using Int128 = __int128;

// C++ division truncates toward zero, while calendar arithmetic needs rounding down so that
// remainders stay non-negative. FloorDiv(-1, 12) starts from quotient 0 and remainder -1, sees
// differing signs and returns -1. The divisor must not be zero.
Int128 FloorDiv(Int128 a, Int128 b) {
  Int128 q = a / b;
  if (a % b != 0 && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days from 1970-01-01 to the given date, negative before it. The month must already be 1 to 12,
// but the day may be any small offset, since it is only added.
Int128 DaysFromCivil(Int128 y, int m, int d) {
  // January and February count as the end of the previous year, which puts the leap day last and
  // makes the month offsets the same in every year. For 1970-01-01 the year becomes 1969, giving
  // era 4, year 369 of it and day 306, thus 584388 + 135080 - 719468 = 0.
  y -= m <= 2;
  const Int128 era = FloorDiv(y, 400);
  const Int128 yoe = y - era * 400;
  const int doy = (153 * ((m + 9) % 12) + 2) / 5 + d - 1;
  const Int128 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// "y-mm-ddThh:mm:ss" of the exact normalisation, or "" when its year is
// beyond int64.
std::string ExactNormalisation(diff_t y, diff_t m, diff_t d, diff_t hh,
                               diff_t mm, diff_t ss) {
  // Months are counted from zero so that one floor division settles year and month together. Year
  // 2016 with month 0 gives 24191, which splits into year 2015 and remainder 11, so December.
  const Int128 months = Int128{y} * 12 + (Int128{m} - 1);
  const Int128 year = FloorDiv(months, 12);
  const int month = static_cast<int>(months - year * 12) + 1;
  // Day, hour, minute and second are merged into a single count, so they need no carries among
  // themselves. Even the largest int64 year is only about 3e26 seconds, far inside 128 bits.
  const Int128 seconds =
      (DaysFromCivil(year, month, 1) + (Int128{d} - 1)) * 86400 +
      Int128{hh} * 3600 + Int128{mm} * 60 + ss;
  // The shift moves day zero to 0000-03-01, the start of an era, undoing the subtraction at the
  // end of DaysFromCivil.
  const Int128 z = FloorDiv(seconds, 86400) + 719468;
  const int secs = static_cast<int>(seconds - FloorDiv(seconds, 86400) * 86400);
  const Int128 era = FloorDiv(z, 146097);
  const Int128 doe = z - era * 146097;
  // The corrections take out the leap days so that dividing by 365 gives the year within the era.
  // The last term matters only on the era's final day: 146096 - 100 + 4 - 1 is 145999, which gives
  // year 399, where 146000 would give 400.
  const Int128 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const Int128 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months run from 0 for March to 11 for February, so values 10 and 11 are mapped back to January
  // and February below, and those two belong to the next calendar year.
  const Int128 mp = (5 * doy + 2) / 153;
  const int out_d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int out_m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const Int128 out_y = yoe + era * 400 + (out_m <= 2);
  // This must come before the narrowing cast to long long below, which could not hold such a year.
  // The random test treats the empty string as a case to skip.
  if (out_y > kMaxYear || out_y < kMinYear) return "";
  char text[64];
  std::snprintf(text, sizeof text, "%lld-%02d-%02dT%02d:%02d:%02d",
                static_cast<long long>(out_y), out_m, out_d, secs / 3600,
                secs / 60 % 60, secs % 60);
  return text;
}

TEST(CivilTime, NormalisationNearTheEndsOfInt64IsExact) {
  // The month carry alone passes the end of int64: 821 months after January is 68 years and 5
  // months, and 741 + 68 exceeds the 807 that ends the largest year. The negative days and minutes
  // bring the date back in range, so an intermediate overflow must not spoil the result.
  EXPECT_EQ(Str(civil_second(9223372036854775741, 822, -3443, 59, -67750, 135)),
            "9223372036854775799-11-11T09:52:15");
  // A fixed seed repeats the same draws on the same standard library, so a failure can be
  // reproduced.
  std::mt19937_64 rng(0x1e4d5);
  // Each field drawn small, moderate or large, of either sign.
  const diff_t kScales[] = {30, 100000, 10000000000, 1000000000000000};
  // The scale is picked first, because a single wide uniform range would almost never produce a
  // small value.
  auto field = [&] {
    const diff_t scale = kScales[rng() % std::size(kScales)];
    return std::uniform_int_distribution<diff_t>(-scale, scale)(rng);
  };
  int compared = 0;
  for (int round = 0; round < 20000; ++round) {
    const diff_t near = static_cast<diff_t>(rng() % 2000);
    // Even rounds start within 2000 years of the upper end and odd rounds within 2000 years of the
    // lower one.
    const diff_t y = (round % 2 == 0) ? kMaxYear - near : kMinYear + near;
    // Declarators in one declaration are initialised from left to right, so the draws reach the
    // fields in a fixed order. Passing field() calls directly as function arguments would leave
    // that order open.
    const diff_t m = field(), d = field(), hh = field(), mm = field(),
                 ss = field();
    const std::string want = ExactNormalisation(y, m, d, hh, mm, ss);
    if (want.empty()) continue;
    ++compared;
    ASSERT_EQ(Str(civil_second(y, m, d, hh, mm, ss)), want)
        << y << " " << m << " " << d << " " << hh << " " << mm << " " << ss;
  }
  // Many draws leave the year range and are skipped, so this guards against a loop that passes
  // because it compared almost nothing.
  EXPECT_GT(compared, 5000);
  // Month carries that pass an end and day carries that come back.
  EXPECT_EQ(Str(civil_month(kMaxYear, 1) + 11), "9223372036854775807-12");
  // Month 13 is January of the year after the last, and day -30 is 31 days before its first, which
  // returns to 1 December. The next check mirrors it at the lower end, where month 0 leaves the
  // range and day 32 comes back.
  EXPECT_EQ(Full(civil_day(kMaxYear, 13, -30)),
            "9223372036854775807-12-01T00:00:00");
  EXPECT_EQ(Full(civil_day(kMinYear, 0, 32)),
            "-9223372036854775808-01-01T00:00:00");
  EXPECT_EQ(Full(civil_day(kMaxYear - 1, 25, -59)),
            ExactNormalisation(kMaxYear - 1, 25, -59, 0, 0, 0));
}

// glibc's timegm normalises out-of-range struct tm fields and gmtime_r
// breaks seconds down: an independent oracle over all fields at once.
TEST(CivilTime, NormalisationAgreesWithGlibcTimegm) {
  std::mt19937_64 rng(20250814);
  std::uniform_int_distribution<int> year(-3000, 12000);
  std::uniform_int_distribution<int> field(-100000, 100000);
  for (int i = 0; i != 20000; ++i) {
    struct tm tm = {};
    tm.tm_year = year(rng) - 1900;
    // Months are limited to about 1000 either way, which keeps their carry near 83 years, while
    // the other fields use the full range.
    tm.tm_mon = field(rng) / 100;
    tm.tm_mday = field(rng);
    tm.tm_hour = field(rng);
    tm.tm_min = field(rng);
    tm.tm_sec = field(rng);
    // This must be built before timegm runs, since that call overwrites the fields it reads.
    // struct tm counts years from 1900 and months from 0, hence the two offsets.
    const civil_second cs(tm.tm_year + 1900LL, tm.tm_mon + 1LL, tm.tm_mday,
                          tm.tm_hour, tm.tm_min, tm.tm_sec);
    const time_t t = timegm(&tm);  // normalises tm as well
    ASSERT_EQ(cs.year(), tm.tm_year + 1900LL);
    ASSERT_EQ(cs.month(), tm.tm_mon + 1);
    ASSERT_EQ(cs.day(), tm.tm_mday);
    ASSERT_EQ(cs.hour(), tm.tm_hour);
    ASSERT_EQ(cs.minute(), tm.tm_min);
    ASSERT_EQ(cs.second(), tm.tm_sec);
    ASSERT_EQ(cs - civil_second(1970, 1, 1), static_cast<diff_t>(t));
    // tm_wday starts the week on Sunday and the weekday enum on Monday. Adding 6 modulo 7 converts
    // between them: Sunday 0 becomes 6 and Thursday 4 becomes 3.
    ASSERT_EQ(static_cast<int>(get_weekday(cs)), (tm.tm_wday + 6) % 7);
  }
}

TEST(CivilTime, StepsAgreeWithGlibcGmtime) {
  std::mt19937_64 rng(1);
  // Seconds spanning years -2000 to 12000.
  std::uniform_int_distribution<std::int64_t> secs(-125000000000LL,
                                                   316000000000LL);
  const civil_second epoch(1970, 1, 1);
  for (int i = 0; i != 20000; ++i) {
    const time_t t = secs(rng);
    struct tm tm;
    ASSERT_NE(gmtime_r(&t, &tm), nullptr);
    const civil_second want(tm.tm_year + 1900LL, tm.tm_mon + 1, tm.tm_mday,
                            tm.tm_hour, tm.tm_min, tm.tm_sec);
    ASSERT_EQ(epoch + t, want) << t;
    // Both sides use the quotient truncated toward zero, which matters for negative t. For -90 the
    // quotient is -1 and both give 23:59, whereas converting epoch - 90 directly would align down
    // to 23:58.
    ASSERT_EQ(civil_minute(epoch) + t / 60, civil_minute(epoch + t / 60 * 60));
    ASSERT_EQ(civil_hour(epoch) + t / 3600,
              civil_hour(epoch + t / 3600 * 3600));
    ASSERT_EQ(civil_day(epoch) + t / 86400,
              civil_day(epoch + t / 86400 * 86400));
    ASSERT_EQ(want - epoch, static_cast<diff_t>(t));
  }
}

TEST(CivilTime, StepsAtEveryGrain) {
  struct Case {
    std::string got;
    const char* want;
  };
  // The last second before a leap day makes a single step at the second, minute, hour or day grain
  // cross into 29 February.
  const civil_second s(2016, 2, 28, 23, 59, 59);
  // Steps count in the unit of the type, after finer fields are dropped. An overlong day rolls
  // forward and is not clamped: month 2 with day 31 becomes 2 March in 2016 and 3 March in 2015.
  const Case kCases[] = {
      {Str(s + 1), "2016-02-29T00:00:00"},
      {Str(s - 60), "2016-02-28T23:58:59"},
      {Str(s + 86400), "2016-02-29T23:59:59"},
      {Str(civil_minute(s) + 1), "2016-02-29T00:00"},
      {Str(civil_minute(s) - 1441), "2016-02-27T23:58"},
      {Str(civil_hour(s) + 1), "2016-02-29T00"},
      {Str(civil_hour(s) + 24 * 366), "2017-02-28T23"},
      {Str(civil_hour(s) - 47), "2016-02-27T00"},
      {Str(civil_day(s) + 1), "2016-02-29"},
      {Str(civil_day(s) + 2), "2016-03-01"},
      {Str(civil_day(s) + 366), "2017-02-28"},
      {Str(civil_day(s) - 365), "2015-02-28"},
      {Str(civil_day(s) + 146097), "2416-02-28"},
      {Str(civil_month(s) + 1), "2016-03"},
      {Str(civil_month(s) + 11), "2017-01"},
      {Str(civil_month(s) - 2), "2015-12"},
      {Str(civil_month(s) - 26), "2013-12"},
      {Str(civil_year(s) + 1), "2017"},
      {Str(civil_year(s) - 2017), "-1"},
      {Str(civil_day(2016, 1, 31) + 31), "2016-03-02"},
      {Str(civil_day(2015, 1, 31) + 31), "2015-03-03"},
      {Str(civil_day(2016, 2, 28) + 1), "2016-02-29"},
      {Str(civil_second(2016, 1 + 1, 31)), "2016-03-02T00:00:00"},
      {Str(civil_second(2015, 1 + 1, 31)), "2015-03-03T00:00:00"},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.got, c.want);

  civil_day d(2016, 12, 31);
  // Starting on 31 December makes the increment cross a year. The prefix forms yield the moved
  // value, while the postfix forms yield the old one, so each postfix check is followed by another
  // that shows the move took place.
  EXPECT_EQ(Str(++d), "2017-01-01");
  EXPECT_EQ(Str(d++), "2017-01-01");
  EXPECT_EQ(Str(d), "2017-01-02");
  EXPECT_EQ(Str(--d), "2017-01-01");
  EXPECT_EQ(Str(d--), "2017-01-01");
  EXPECT_EQ(Str(d), "2016-12-31");
  EXPECT_EQ(Str(2 + d), "2017-01-02");
  d += 2;
  d -= 3;
  EXPECT_EQ(Str(d), "2016-12-30");
}

// The smallest int64 has no positive counterpart, so subtraction cannot be done by negating the
// count. The right side reaches the same distance, 2^63, in two representable steps of kMax and 1.
TEST(CivilTime, SubtractingTheSmallestCountStepsAllTheWay) {
  const diff_t kMin = (std::numeric_limits<diff_t>::min)();
  const diff_t kMax = (std::numeric_limits<diff_t>::max)();
  const civil_second s(2016, 1, 1);
  EXPECT_EQ(s - kMin, (s + kMax) + 1);
  EXPECT_EQ(civil_minute(s) - kMin, (civil_minute(s) + kMax) + 1);
  EXPECT_EQ(civil_hour(s) - kMin, (civil_hour(s) + kMax) + 1);
  EXPECT_EQ(civil_day(s) - kMin, (civil_day(s) + kMax) + 1);
  EXPECT_EQ(civil_month(s) - kMin, (civil_month(s) + kMax) + 1);
  // Here both sides run past kMaxYear, so they must also wrap to the same year.
  EXPECT_EQ(civil_year(s) - kMin, (civil_year(s) + kMax) + 1);
  // A large step and its inverse return to the start.
  EXPECT_EQ(civil_day(s) + kMax - kMax, civil_day(s));
  EXPECT_EQ(civil_second(s) + kMin - kMin, s);
}

// The year range behaves as a ring: one step beyond either end lands on the other, and finer
// grains carry into the year the same way.
TEST(CivilTime, YearStepsWrapAtTheEndsOfInt64) {
  EXPECT_EQ(civil_year(kMaxYear) + 1, civil_year(kMinYear));
  EXPECT_EQ(civil_year(kMinYear) - 1, civil_year(kMaxYear));
  EXPECT_EQ(civil_month(kMaxYear, 12) + 1, civil_month(kMinYear, 1));
  EXPECT_EQ(civil_day(kMaxYear, 12, 31) + 1, civil_day(kMinYear, 1, 1));
  EXPECT_EQ(civil_second(kMinYear, 1, 1) - 1,
            civil_second(kMaxYear, 12, 31, 23, 59, 59));
  // The true distance is 2^64 - 1 years, which is -1 modulo 2^64.
  EXPECT_EQ(civil_year(kMaxYear) - civil_year(kMinYear), -1);
}

TEST(CivilTime, DifferencesAtEveryGrain) {
  const civil_second a(2016, 3, 1, 12, 30, 15);
  const civil_second b(2015, 3, 1, 0, 0, 0);
  EXPECT_EQ(civil_year(a) - civil_year(b), 1);
  EXPECT_EQ(civil_month(a) - civil_month(b), 12);
  // 366 and not 365, because 29 February 2016 lies between the two dates. The finer differences
  // build on this number, each adding its own leftover.
  EXPECT_EQ(civil_day(a) - civil_day(b), 366);
  EXPECT_EQ(civil_hour(a) - civil_hour(b), 366 * 24 + 12);
  EXPECT_EQ(civil_minute(a) - civil_minute(b), (366 * 24 + 12) * 60 + 30);
  EXPECT_EQ(a - b, ((366 * 24 + 12) * 60 + 30) * 60 + 15);
  EXPECT_EQ(b - a, -(a - b));
  EXPECT_EQ(civil_day(2016, 1, 1) - civil_day(2015, 12, 31), 1);
  EXPECT_EQ(civil_month(2016, 1) - civil_month(2015, 12), 1);
  // Days across 400-year cycles, in both directions.
  EXPECT_EQ(civil_day(2416, 1, 1) - civil_day(2016, 1, 1), 146097);
  EXPECT_EQ(civil_day(2016, 1, 1) - civil_day(1616, 1, 1), 146097);
  // From 1617-01-01 to 2017-01-01 is exactly one cycle, and starting a day earlier adds 1. The
  // reversed subtraction must give the exact negative, with no rounding bias.
  EXPECT_EQ(civil_day(2017, 1, 1) - civil_day(1616, 12, 31), 146097 + 1);
  EXPECT_EQ(civil_day(1616, 12, 31) - civil_day(2017, 1, 1), -146097 - 1);
  EXPECT_EQ(civil_day(-399, 1, 1) - civil_day(1, 1, 1), -146097);
}

TEST(CivilTime, DayDifferenceOfHugeYearsDoesNotOverflow) {
  // 10^15 is a leap year; ordinals of such years would overflow alone.
  const year_t y = 1000000000000000LL;
  // The year is divisible by 400 and therefore leap, so its first day and that of the next year
  // are 366 days apart.
  EXPECT_EQ(civil_day(y + 1, 1, 1) - civil_day(y, 1, 1), 366);
  EXPECT_EQ(detail::impl::day_difference(y + 1, 1, 1, y, 1, 1), 366);
  EXPECT_EQ(civil_day(y, 3, 1) - civil_day(y, 2, 28), 2);
  EXPECT_EQ(civil_day(-y, 3, 1) - civil_day(-y, 2, 28), 2);
  // Each 400-year cycle has 146097 days, anywhere in the range.
  for (const year_t base :
       {kMinYear, -y, year_t{-1}, year_t{0}, y, kMaxYear - 400 * 1000}) {
    const civil_day d(base, 7, 4);
    EXPECT_EQ(civil_day(base + 400 * 1000, 7, 4) - d, 146097 * 1000) << base;
    EXPECT_EQ(d + 146097 * 1000, civil_day(base + 400 * 1000, 7, 4)) << base;
  }
  // The far ends of the year range are 2^64 - 1 years apart, which wraps.
  EXPECT_EQ(civil_day(kMaxYear, 12, 31) - civil_day(kMaxYear, 1, 1), 364);
  // One more than for the largest year above, because the smallest year is a leap year.
  EXPECT_EQ(civil_day(kMinYear, 12, 31) - civil_day(kMinYear, 1, 1), 365);
}

TEST(CivilTime, DaysSinceTheEpochOfKnownDates) {
  struct Case {
    year_t y;
    int m, d;
    diff_t days;
    weekday wd;
  };
  const Case kCases[] = {
      {1970, 1, 1, 0, weekday::thursday},
      {2000, 3, 1, 11017, weekday::wednesday},
      {1900, 1, 1, -25567, weekday::monday},
      {9999, 12, 31, 2932896, weekday::friday},
      {1, 1, 1, -719162, weekday::monday},
      {0, 3, 1, -719468, weekday::wednesday},
      {2024, 3, 10, 19792, weekday::sunday},
  };
  for (const Case& c : kCases) {
    const civil_day day(c.y, c.m, c.d);
    EXPECT_EQ(day - civil_day(1970, 1, 1), c.days) << Str(day);
    // The ordinal function counts from the epoch by itself, so it must match the difference taken
    // through operator-.
    EXPECT_EQ(detail::impl::ymd_ord(c.y, static_cast<detail::month_t>(c.m),
                                    static_cast<detail::day_t>(c.d)),
              c.days)
        << Str(day);
    EXPECT_EQ(get_weekday(day), c.wd) << Str(day);
  }
}

// Python's date.toordinal() counts 0001-01-01 as day 1 and weekday() counts
// Monday as 0: an independent implementation over years 1..9999.
TEST(CivilTime, AgreesWithPythonDateOrdinals) {
  // The script sits inside single quotes for the shell, so it must not contain one itself. The
  // upper bound 3652059 is 9999-12-31, the last date Python supports, and stderr is dropped so
  // that a missing interpreter simply yields no output.
  const char kScript[] =
      "python3 -c '"
      "import random, datetime\n"
      "r = random.Random(14)\n"
      "for _ in range(5000):\n"
      "  o = r.randint(1, 3652059)\n"
      "  d = datetime.date.fromordinal(o)\n"
      "  print(d.year, d.month, d.day, o, d.weekday())\n"
      "' 2>/dev/null";
  // popen starts a shell, so a missing python3 does not make it return null. That case shows up as
  // zero rows after the loop and is skipped there.
  FILE* const p = popen(kScript, "r");
  if (p == nullptr) GTEST_SKIP() << "cannot run python3";
  int rows = 0;
  long long y, m, d, ord, wd;
  const civil_day day1(1, 1, 1);
  while (std::fscanf(p, "%lld %lld %lld %lld %lld", &y, &m, &d, &ord, &wd) ==
         5) {
    const civil_day day(y, m, d);
    // The difference from 0001-01-01 is zero-based while the Python ordinal starts at 1, hence the
    // added 1 here and the subtracted 1 in the inverse check.
    ASSERT_EQ(day - day1 + 1, ord) << Str(day);
    ASSERT_EQ(day1 + (ord - 1), day) << ord;
    ASSERT_EQ(static_cast<int>(get_weekday(day)), wd) << Str(day);
    ++rows;
  }
  pclose(p);
  if (rows == 0) GTEST_SKIP() << "python3 is not installed";
  // Some rows but fewer than requested means the output was cut short or did not parse, which is a
  // failure and not a reason to skip.
  EXPECT_EQ(rows, 5000);
}

TEST(CivilTime, ConversionAligns) {
  const civil_second s(2016, 7, 14, 10, 20, 30);
  EXPECT_EQ(Full(civil_minute(s)), "2016-07-14T10:20:00");
  EXPECT_EQ(Full(civil_hour(s)), "2016-07-14T10:00:00");
  EXPECT_EQ(Full(civil_day(s)), "2016-07-14T00:00:00");
  EXPECT_EQ(Full(civil_month(s)), "2016-07-01T00:00:00");
  EXPECT_EQ(Full(civil_year(s)), "2016-01-01T00:00:00");
  // Construction aligns after normalising.
  EXPECT_EQ(Full(civil_month(2016, 2, 30)), "2016-03-01T00:00:00");
  // The order matters: second 60 first carries into 2017, and only then are the finer fields
  // dropped. Aligning first would give 2016.
  EXPECT_EQ(Full(civil_year(2016, 12, 31, 23, 59, 60)), "2017-01-01T00:00:00");
  EXPECT_EQ(Full(civil_day(2016, 1, 1, 0, 0, -1)), "2015-12-31T00:00:00");
  EXPECT_EQ(Full(civil_second()), "1970-01-01T00:00:00");
  EXPECT_EQ(Full(civil_year()), "1970-01-01T00:00:00");
}

TEST(CivilTime, ComparesOnAllFieldsAcrossGrains) {
  const civil_day d(2016, 7, 14);
  EXPECT_TRUE(d == civil_second(2016, 7, 14));
  // A coarser value compares as the start of its period, so July 2016 equals 1 July at midnight
  // and sorts before the 14th.
  EXPECT_TRUE(civil_month(d) < d);
  EXPECT_TRUE(civil_second(2016, 7, 14, 0, 0, 1) > d);
  EXPECT_TRUE(civil_year(2017) > d);
  EXPECT_TRUE(d <= civil_hour(2016, 7, 14));
  EXPECT_TRUE(d >= civil_hour(2016, 7, 14));
  EXPECT_TRUE(d != civil_hour(2016, 7, 14, 1));
  // Each field breaks ties in order.
  const civil_second base(2000, 6, 15, 12, 30, 30);
  // In every row but the last, the field that is larger is followed by finer fields that are
  // smaller than those of base. A comparison that let a finer field decide first would therefore
  // order them wrongly.
  const civil_second kLater[] = {
      civil_second(2001, 1, 1, 0, 0, 0),
      civil_second(2000, 7, 1, 0, 0, 0),
      civil_second(2000, 6, 16, 0, 0, 0),
      civil_second(2000, 6, 15, 13, 0, 0),
      civil_second(2000, 6, 15, 12, 31, 0),
      civil_second(2000, 6, 15, 12, 30, 31),
  };
  for (const civil_second& later : kLater) {
    EXPECT_LT(base, later) << Str(later);
    EXPECT_GT(later, base) << Str(later);
    EXPECT_NE(later, base) << Str(later);
  }
  // The difference of these two years wraps to -1, so an ordering taken from the sign of a
  // subtraction would fail here.
  EXPECT_LT(civil_year(kMinYear), civil_year(kMaxYear));
  EXPECT_LT(civil_year(-1), civil_year(0));
}

TEST(CivilTime, WeekdaysOfATableOfDates) {
  EXPECT_EQ(get_weekday(civil_second(1970, 1, 1)), weekday::thursday);
  EXPECT_EQ(get_weekday(civil_day(2024, 2, 29)), weekday::thursday);
  EXPECT_EQ(get_weekday(civil_day(2016, 7, 14)), weekday::thursday);
  EXPECT_EQ(get_weekday(civil_day(1600, 1, 1)), weekday::saturday);
  EXPECT_EQ(get_weekday(civil_day(-1, 12, 31)), weekday::friday);
  // This is the day after the Friday checked above, across the change from year -1 to year 0. It
  // shares Saturday with 1600-01-01 because a 400-year cycle is exactly 20871 weeks.
  EXPECT_EQ(get_weekday(civil_day(0, 1, 1)), weekday::saturday);
  // Seven consecutive days run through the week in order, anywhere.
  for (const year_t y :
       {kMinYear, year_t{-401}, year_t{1}, year_t{2024}, kMaxYear}) {
    const civil_day start(y, 6, 1);
    const int first = static_cast<int>(get_weekday(start));
    // Fourteen steps take the sequence through the wrap from Sunday to Monday twice.
    for (int i = 1; i != 15; ++i) {
      EXPECT_EQ(static_cast<int>(get_weekday(start + i)), (first + i) % 7) << y;
    }
  }
}

TEST(CivilTime, NextAndPrevWeekdayStepOneToSevenDays) {
  const weekday kWeek[] = {
      weekday::monday, weekday::tuesday,  weekday::wednesday, weekday::thursday,
      weekday::friday, weekday::saturday, weekday::sunday};
  for (int start = 0; start != 7; ++start) {
    // Starting on a Monday makes the offset equal to the index in kWeek, so the loops try all 49
    // pairs of start and target weekday.
    const civil_day from = civil_day(2024, 3, 4) + start;  // 4 March: Monday
    ASSERT_EQ(get_weekday(from), kWeek[start]);
    for (const weekday wd : kWeek) {
      const civil_day next = next_weekday(from, wd);
      const civil_day prev = prev_weekday(from, wd);
      EXPECT_EQ(get_weekday(next), wd);
      EXPECT_EQ(get_weekday(prev), wd);
      // The lower bound of 1 excludes the starting day: asking for its own weekday gives the date
      // a full week away, never the same date.
      EXPECT_GE(next - from, 1);
      EXPECT_LE(next - from, 7);
      EXPECT_GE(from - prev, 1);
      EXPECT_LE(from - prev, 7);
    }
  }
  const civil_day monday(2024, 3, 4);
  EXPECT_EQ(next_weekday(monday, weekday::monday), civil_day(2024, 3, 11));
  EXPECT_EQ(prev_weekday(monday, weekday::monday), civil_day(2024, 2, 26));
  EXPECT_EQ(next_weekday(monday, weekday::tuesday), civil_day(2024, 3, 5));
  EXPECT_EQ(prev_weekday(monday, weekday::sunday), civil_day(2024, 3, 3));
  // The first Sunday of March 2024 and the last Sunday of October.
  EXPECT_EQ(next_weekday(civil_day(2024, 2, 29), weekday::sunday),
            civil_day(2024, 3, 3));
  // Starting from the first day of the next month lets the last day of October count while 1
  // November itself cannot. The check before it uses the last day of February in the same way.
  EXPECT_EQ(prev_weekday(civil_day(2024, 11, 1), weekday::sunday),
            civil_day(2024, 10, 27));
}

TEST(CivilTime, StreamsEachGrain) {
  const civil_second s(2024, 3, 10, 2, 30, 0);
  EXPECT_EQ(Str(s), "2024-03-10T02:30:00");
  EXPECT_EQ(Str(civil_minute(s)), "2024-03-10T02:30");
  EXPECT_EQ(Str(civil_hour(s)), "2024-03-10T02");
  EXPECT_EQ(Str(civil_day(s)), "2024-03-10");
  EXPECT_EQ(Str(civil_month(s)), "2024-03");
  EXPECT_EQ(Str(civil_year(s)), "2024");
  // Years are written without padding and with a plain minus sign, while the other fields take two
  // digits.
  EXPECT_EQ(Str(civil_year(-5)), "-5");
  EXPECT_EQ(Str(civil_month(7, 3)), "7-03");
  EXPECT_EQ(Str(civil_day(-5, 3, 10)), "-5-03-10");
  EXPECT_EQ(Str(civil_second(1, 1, 1, 1, 1, 1)), "1-01-01T01:01:01");
  EXPECT_EQ(Str(civil_day(1000000000000000LL, 1, 1)), "1000000000000000-01-01");
}

TEST(CivilTime, StreamWritesTheTextInOneInsertion) {
  // The target's width applies to the whole text, and its fill and flags
  // are left as they were.
  std::ostringstream os;
  // A stream's width is used up by one insertion, so text written in pieces would be padded around
  // its first piece only. Ten characters in a width of 12 get two stars, and the final 7 shows
  // that the fill character is still the caller's.
  os << std::setw(12) << std::setfill('*') << civil_day(2024, 3, 10) << '|'
     << std::setw(6) << civil_month(7, 3) << '|' << std::setw(4) << 7;
  EXPECT_EQ(os.str(), "**2024-03-10|**7-03|***7");
}

TEST(CivilTime, StreamsWeekdays) {
  const char* const kNames[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                "Friday", "Saturday", "Sunday"};
  for (int i = 0; i != 7; ++i) {
    EXPECT_EQ(Str(static_cast<weekday>(i)), kNames[i]);
  }
  // Values outside 0 to 6 must produce no text, on either side of the range.
  EXPECT_EQ(Str(static_cast<weekday>(7)), "");
  EXPECT_EQ(Str(static_cast<weekday>(-1)), "");
}

// A second family of tags sharing the engine's grains, as the public civil
// types have: each family's stream operator is an exact match for its own
// types, so no call is ambiguous, and arithmetic mixes the families.
namespace other {
// Deriving from the engine's tag gives a distinct type that shares its grain, so conversions and
// arithmetic can work across families while overloads stay separate.
struct second_tag : detail::second_tag {};
struct day_tag : detail::day_tag {};
using second = detail::civil_time<second_tag>;
using day = detail::civil_time<day_tag>;
// Str is defined earlier and finds this operator through argument-dependent lookup in the tag's
// namespace, so it must stay in the same namespace as the tags. The conversion to civil_second
// picks the engine's operator; streaming s itself would call this one again without end.
std::ostream& operator<<(std::ostream& os, const second& s) {
  return os << "other-second " << civil_second(s);
}
std::ostream& operator<<(std::ostream& os, const day& d) {
  return os << "other-day " << civil_day(d);
}
}  // namespace other

TEST(CivilTime, TagFamiliesSharingGrainsDoNotCollide) {
  const other::second s(2024, 3, 10, 2, 30, 0);
  // Going from seconds to days drops fields, so it needs this explicit form in the second family
  // as well, as the last static_assert confirms.
  const other::day d(s);
  EXPECT_EQ(Str(s), "other-second 2024-03-10T02:30:00");
  EXPECT_EQ(Str(d), "other-day 2024-03-10");
  EXPECT_EQ(Str(civil_day(d)), "2024-03-10");
  const civil_day engine_day = d;  // same grain: implicit
  const other::day back = engine_day;
  EXPECT_EQ(back, d);
  EXPECT_EQ(d - engine_day, 0);
  EXPECT_EQ(engine_day + 1 - d, 1);
  // The prefix shows that a step keeps the family of its operand and does not fall back to the
  // engine's type. next_weekday below must preserve it too.
  EXPECT_EQ(Str(d + 1), "other-day 2024-03-11");
  EXPECT_EQ(get_weekday(d), weekday::sunday);
  EXPECT_EQ(Str(next_weekday(d, weekday::monday)), "other-day 2024-03-11");
  static_assert(std::is_same<decltype(d + 1), other::day>::value, "");
  static_assert(!std::is_convertible<other::second, other::day>::value, "");
}

}  // namespace
}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt
