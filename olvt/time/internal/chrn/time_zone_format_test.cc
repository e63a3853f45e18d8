// The formatting engine: glibc's strftime (TZ set, tzset, localtime_r) is
// the oracle for "%Y-%m-%d %H:%M:%S %z %Z %U %W %u %w %e %s" at random
// instants in every zone of the system's tzdata; a table covers the
// extensions and the edges that strftime cannot show (64-bit years,
// fractions, the offset modes, percent runs).

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/base/testing/scoped_env.h"
#include "olvt/time/internal/chrn/civil_time.h"
#include "olvt/time/internal/chrn/testing/system_zones.h"
#include "olvt/time/internal/chrn/time_zone.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {
namespace {

constexpr char kZoneDir[] = "/usr/share/zoneinfo";

time_point<seconds> TP(std::int64_t t) {
  return time_point<seconds>(seconds(t));
}

TEST(Format, AgreesWithGlibcStrftimeInEveryZone) {
  const std::vector<std::string> zones =
      testing::SystemZoneNames(kZoneDir, /*with_copies=*/false);
  if (zones.empty()) GTEST_SKIP() << "tzdata is not installed";
  const char kFormat[] = "%Y-%m-%d %H:%M:%S %z %Z %U %W %u %w %e %s";
  std::uint64_t x = 0x2545F4914F6CDD1DULL;
  int compared = 0;
  for (const std::string& name : zones) {
    time_zone tz;
    ASSERT_TRUE(load_time_zone(name, &tz)) << name;
    base_internal::ScopedEnv env("TZ", name);
    for (int i = 0; i != 12; ++i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      // 1850 to 2100; the first one is New York's LMT era in every zone.
      const std::int64_t t =
          (i == 0) ? -2717650801
                   : -3786825600 + static_cast<std::int64_t>(x % 7889230800ULL);
      const std::time_t tt = static_cast<std::time_t>(t);
      std::tm tm;
      ASSERT_NE(localtime_r(&tt, &tm), nullptr);
      char want[256];
      ASSERT_NE(std::strftime(want, sizeof(want), kFormat, &tm), 0u);
      std::string expected = want;
      if (tm.tm_gmtoff < 0 && tm.tm_gmtoff > -60) {
        // Known difference: glibc prints a sub-minute offset west (Accra's
        // LMT, -00:00:52) as -0000; the engine never prints minus zero.
        const std::size_t at = expected.find("-0000");
        ASSERT_NE(at, std::string::npos);
        expected[at] = '+';
      }
      std::string got =
          detail::format(kFormat, TP(t), detail::femtoseconds(0), tz);
      if (tz.lookup(tz.lookup(TP(t)).civil).kind ==
          time_zone::mapping_kind::repeated) {
        // Known difference: glibc's %s is mktime of the civil fields, which
        // in a repeated span may name the other instant; the engine prints
        // the instant itself.
        const std::string own = " " + std::to_string(t);
        ASSERT_EQ(got.substr(got.size() - own.size()), own) << name;
        got.resize(got.rfind(' '));
        expected.resize(expected.rfind(' '));
      }
      ASSERT_EQ(got, expected) << name << " at " << t;
      ++compared;
    }
  }
  EXPECT_GT(compared, 5000);
}

TEST(Format, NewYorksLocalMeanTimePrintsWholeMinutes) {
  time_zone tz;
  if (!load_time_zone("America/New_York", &tz)) GTEST_SKIP() << "no tzdata";
  // -17762 s is -04:56:02.
  const time_point<seconds> tp = TP(-2717650801);
  EXPECT_EQ(
      detail::format("%z %:z %::z %:::z", tp, detail::femtoseconds(0), tz),
      "-0456 -04:56 -04:56:02 -04:56:02");
}

TEST(Format, RendersTheExtensionsAndEdges) {
  const time_zone utc = utc_time_zone();
  const detail::femtoseconds kNone(0);
  auto at = [](year_t y, int mo, int d, int h, int mi, int s) {
    return TP(civil_second(y, mo, d, h, mi, s) -
              civil_second(1970, 1, 1, 0, 0, 0));
  };
  struct Case {
    const char* format;
    time_point<seconds> tp;
    std::int64_t fs;
    time_zone tz;
    const char* want;
  };
  const time_point<seconds> t5 = at(2024, 3, 5, 7, 8, 5);
  const Case cases[] = {
      {"%Y-%m-%d", at(100000, 1, 2, 0, 0, 0), 0, utc, "100000-01-02"},
      {"%Y-%m-%d", at(-1, 12, 31, 0, 0, 0), 0, utc, "-1-12-31"},
      {"%F %T", at(-292277022657LL, 1, 27, 8, 29, 52), 0, utc,
       "-292277022657-01-27 08:29:52"},
      {"%E4Y", at(5, 1, 1, 0, 0, 0), 0, utc, "0005"},
      {"%E4Y", at(-5, 1, 1, 0, 0, 0), 0, utc, "-005"},
      {"%E4Y", at(0, 1, 1, 0, 0, 0), 0, utc, "0000"},
      {"%E4Y", at(12345, 1, 1, 0, 0, 0), 0, utc, "12345"},
      {"%%Y", t5, 0, utc, "%Y"},
      {"%%%Y", t5, 0, utc, "%2024"},
      {"100%", t5, 0, utc, "100%"},
      {"%%", t5, 0, utc, "%"},
      {"%E3S", t5, 123456000000000, utc, "05.123"},
      {"%E0S", t5, 123456000000000, utc, "05"},
      {"%E*S", t5, 0, utc, "05"},
      {"%E*S", t5, 123456000000000, utc, "05.123456"},
      {"%E*f", t5, 0, utc, "0"},
      {"%E*f", t5, 1, utc, "000000000000001"},
      {"%E20f", t5, 123456789012345, utc, "123456789012345000"},
      {"%E18S", t5, 999999999999999, utc, "05.999999999999999000"},
      {"%E6f", t5, 999999999999999, utc, "999999"},
      {"%E0f", t5, 999999999999999, utc, ""},
      {"%e|%d", t5, 0, utc, " 5|05"},
      {"%ET", t5, 0, utc, "T"},
      {"%Y%ET%H", t5, 0, utc, "2024T07"},
      {"%:::z", t5, 0, utc, "+00"},
      {"%z %:z %::z %:::z", t5, 0, fixed_time_zone(seconds(-3600)),
       "-0100 -01:00 -01:00:00 -01"},
      {"%:::z %Ez %E*z", t5, 0, fixed_time_zone(seconds(19800)),
       "+05:30 +05:30 +05:30:00"},
      {"%z %::z", t5, 0, fixed_time_zone(seconds(-10)), "+0000 -00:00:10"},
      {"%s", TP(-1), 0, utc, "-1"},
      {"%s", TP(INT64_MIN), 0, utc, "-9223372036854775808"},
      {"%Z", t5, 0, fixed_time_zone(seconds(19800)), "+0530"},
      {"%a %d", t5, 0, utc, "Tue 05"},
      {"%d %b", t5, 0, utc, "05 Mar"},
      {"[%j]", t5, 0, utc, "[065]"},
      {"%u %w", at(2024, 3, 10, 0, 0, 0), 0, utc, "7 0"},
      {"%U %W", at(2024, 1, 1, 0, 0, 0), 0, utc, "00 01"},
      {"", t5, 0, utc, ""},
      {"plain text", t5, 0, utc, "plain text"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::format(c.format, c.tp, detail::femtoseconds(c.fs), c.tz),
              c.want)
        << c.format;
  }
  (void)kNone;
}

// Years of up to four digits print through a 32-bit path; printf is the
// oracle on both sides of its edges, for %Y and for the zero-padded %E4Y.
TEST(Format, ShortYearsMatchPrintfAtTheEdgesOfTheirFastPath) {
  const time_zone utc = utc_time_zone();
  for (std::int64_t y : {0, 1, 9, 10, 99, 100, 999, 1000, 1970, 9999, 10000, -1,
                         -9, -10, -999, -1000, 123456789}) {
    const time_point<seconds> tp =
        utc.lookup(civil_second(y, 1, 1, 0, 0, 0)).before;
    char want[32];
    std::snprintf(want, sizeof(want), "%lld", static_cast<long long>(y));
    EXPECT_EQ(detail::format("%Y", tp, detail::femtoseconds(0), utc), want);
    std::snprintf(want, sizeof(want), "%04lld", static_cast<long long>(y));
    EXPECT_EQ(detail::format("%E4Y", tp, detail::femtoseconds(0), utc), want);
  }
}

// A format given as a range is read only within it: digits that follow
// the range do not extend a %E# form, so the range formats as the same
// text held in a string of its own.
TEST(Format, ARangeIsReadOnlyWithinItsEnd) {
  const time_zone utc = utc_time_zone();
  const time_point<seconds> tp = TP(1709611205);  // 2024-03-05 04:00:05
  const detail::femtoseconds fs(123456789012345);
  const std::string text = "%Y %E3S|%E12S";
  for (std::size_t n = 0; n <= text.size(); ++n) {
    const std::string prefix = text.substr(0, n);
    EXPECT_EQ(detail::format(text.data(), text.data() + n, tp, fs, utc),
              detail::format(prefix, tp, fs, utc))
        << prefix;
  }
}

// Text past the stack buffer moves to the heap whole, whether it comes
// from the engine's own conversions or from strftime.
TEST(Format, LongTextIsKeptWhole) {
  const time_zone utc = utc_time_zone();
  const time_point<seconds> tp = TP(1709611205);
  std::string format;
  std::string want;
  for (int i = 0; i != 200; ++i) {
    format += (i % 2 == 0) ? "%Y-%m|" : "%a %b|";
    want += (i % 2 == 0) ? "2024-03|" : "Tue Mar|";
  }
  EXPECT_EQ(detail::format(format, tp, detail::femtoseconds(0), utc), want);
  EXPECT_EQ(detail::format(std::string(1000, 'x') + "%Y", tp,
                           detail::femtoseconds(0), utc),
            std::string(1000, 'x') + "2024");
}

// The RFC 3339 formats are written without the scan; the same format in
// two pieces, which the scan reads, is the oracle: seeded random instants
// from the smallest time point to the largest, every fraction form, and
// zones with offsets in whole hours, in minutes and in seconds either way.
TEST(Format, Rfc3339TextsMatchTheScanOfTheSameFormat) {
  std::vector<time_zone> zones = {utc_time_zone()};
  for (int offset : {3600, -3600, 19800, -12600, 45, -10, -52, -3599,
                     -3600 * 23, 3600 * 24 + 59, 0}) {
    zones.push_back(fixed_time_zone(seconds(offset)));
  }
  for (const char* name : {"America/New_York", "Asia/Kolkata", "Africa/Accra",
                           "Australia/Lord_Howe", "Pacific/Kiritimati"}) {
    time_zone tz;
    if (load_time_zone(name, &tz)) zones.push_back(tz);
  }
  const std::int64_t kMin =
      time_point<seconds>::min().time_since_epoch().count();
  const std::int64_t kMax =
      time_point<seconds>::max().time_since_epoch().count();
  std::vector<std::int64_t> instants = {
      kMin,      kMin + 1,     kMax,         kMax - 1,     0,           -1,
      951782400, -62135596800, -62135596801, 253402300799, 253402300800};
  std::uint64_t x = 0x9E3779B97F4A7C15ULL;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  for (int i = 0; i != 3000; ++i) {
    const std::uint64_t r = next();
    switch (i % 3) {
      case 0:  // any time point
        instants.push_back(static_cast<std::int64_t>(r));
        break;
      case 1:  // years 0 to 10000, about
        instants.push_back(-62167219200 +
                           static_cast<std::int64_t>(r % 315569520000ULL));
        break;
      default:  // years 1000 either way of the four-digit ones
        instants.push_back(-93700000000 +
                           static_cast<std::int64_t>(r % 378000000000ULL));
        break;
    }
  }
  const std::int64_t fractions[] = {
      0, 1, 999999999999999, 500000000000000, 250000, 120000000000000};
  int i = 0;
  for (const std::int64_t t : instants) {
    for (const time_zone& tz : zones) {
      const std::int64_t fs =
          (++i % 4 == 0)
              ? fractions[i / 4 % 6]
              : static_cast<std::int64_t>(next() % 1000000000000000ULL);
      const detail::femtoseconds f(fs);
      EXPECT_EQ(detail::format("%Y-%m-%d%ET%H:%M:%E*S%Ez", TP(t), f, tz),
                detail::format("%Y-%m-%d%ET%H:%M:%E*S", TP(t), f, tz) +
                    detail::format("%Ez", TP(t), f, tz))
          << t << " " << fs << " " << tz.name();
      EXPECT_EQ(detail::format("%Y-%m-%d%ET%H:%M:%S%Ez", TP(t), f, tz),
                detail::format("%Y-%m-%d%ET%H:%M:%S", TP(t), f, tz) +
                    detail::format("%Ez", TP(t), f, tz))
          << t << " " << fs << " " << tz.name();
    }
  }
}

// Only the exact formats take the direct path: a prefix, a longer text or
// one character changed is scanned, and formats as the scan does.
TEST(Format, NearRfc3339FormatsAreScanned) {
  const time_zone utc = utc_time_zone();
  const detail::femtoseconds fs(5);
  EXPECT_EQ(detail::format("%Y-%m-%d%ET%H:%M:%E*S%Ez|", TP(0), fs, utc),
            "1970-01-01T00:00:00.000000000000005+00:00|");
  EXPECT_EQ(detail::format("%Y-%m-%d%ET%H:%M:%E*S%E", TP(0), fs, utc),
            "1970-01-01T00:00:00.000000000000005%E");
  EXPECT_EQ(detail::format("%Y-%m-%d%ET%H:%M:%E*S%z", TP(0), fs, utc),
            "1970-01-01T00:00:00.000000000000005+0000");
  EXPECT_EQ(detail::format("%Y-%m-%d%ET%H:%M:%E3S%Ez", TP(0), fs, utc),
            "1970-01-01T00:00:00.000+00:00");
  const std::string full = "%Y-%m-%d%ET%H:%M:%E*S%Ez";
  EXPECT_EQ(detail::format(full.data(), full.data() + full.size() - 1, TP(0),
                           fs, utc),
            "1970-01-01T00:00:00.000000000000005%E");
}

}  // namespace
}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt
