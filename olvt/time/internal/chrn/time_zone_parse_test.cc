// The parsing engine: glibc's strptime + timegm as the oracle where the
// grammars agree, apart tests for where they differ on purpose, RFC 3339's
// examples (section 5.8, a leap second included), and the edges of the
// engine's own readers (years, offsets, fractions, %p, week dates, gaps).

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "gtest/gtest.h"
#include "olvt/time/internal/chrn/civil_time.h"
#include "olvt/time/internal/chrn/time_zone.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {
namespace {

constexpr char kRfc3339Full[] = "%Y-%m-%d%ET%H:%M:%E*S%Ez";

struct Parsed {
  bool ok;
  std::int64_t sec;
  std::int64_t fs;
  std::string err;
};

Parsed Parse(const std::string& format, const std::string& input,
             const time_zone& tz = utc_time_zone()) {
  time_point<seconds> sec(seconds(-42));
  detail::femtoseconds fs(-42);
  std::string err;
  const bool ok = detail::parse(format, input, tz, &sec, &fs, &err);
  if (!ok) {
    // Untouched on failure.
    EXPECT_EQ(sec.time_since_epoch().count(), -42);
    EXPECT_EQ(fs.count(), -42);
  }
  return {ok, sec.time_since_epoch().count(), fs.count(), err};
}

TEST(Parse, AgreesWithStrptimeAndTimegm) {
  const char* const formats[] = {"%Y-%m-%d %H:%M:%S", "%d/%m/%Y %T",
                                 "%Y-%m-%dT%H:%M:%S%z",
                                 "%a, %d %b %Y %H:%M:%S %z", "%F %T %Z"};
  std::uint64_t x = 0x9E3779B97F4A7C15ULL;
  for (const char* format : formats) {
    for (int i = 0; i != 500; ++i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      const std::time_t t =
          static_cast<std::time_t>(x % 4102444800ULL);  // 1970-2100
      const long off = static_cast<long>((x >> 40) % 1440) * 60 - 12 * 3600;
      const std::time_t local = t + off;
      std::tm tm;
      gmtime_r(&local, &tm);
      tm.tm_gmtoff = off;
      tm.tm_zone = "XYZ";
      char text[128];
      ASSERT_NE(std::strftime(text, sizeof(text), format, &tm), 0u);
      std::tm back{};
      ASSERT_NE(strptime(text, format, &back), nullptr) << text;
      const bool has_offset =
          std::string(format).find("%z") != std::string::npos;
      const long gmtoff = back.tm_gmtoff;  // timegm resets it
      const std::int64_t want = timegm(&back) - (has_offset ? gmtoff : 0);
      const Parsed got = Parse(format, text);
      ASSERT_TRUE(got.ok) << format << " " << text << ": " << got.err;
      EXPECT_EQ(got.sec, want) << format << " " << text;
    }
  }
}

TEST(Parse, DiffersFromGlibcOnPurpose) {
  std::tm tm{};
  // glibc's %z takes hh:mm; here %z is hhmm and %Ez (or %:z) hh:mm.
  ASSERT_NE(strptime("+05:30", "%z", &tm), nullptr);
  EXPECT_EQ(tm.tm_gmtoff, 19800);
  EXPECT_EQ(Parse("%z", "+05:30").err, "Illegal trailing data in input string");
  EXPECT_EQ(Parse("%Ez", "+05:30").sec, -19800);
  // glibc takes 30 February (and rolls it into March); here it is out of
  // range.
  tm = {};
  EXPECT_NE(strptime("2024-02-30", "%Y-%m-%d", &tm), nullptr);
  EXPECT_EQ(Parse("%Y-%m-%d", " 2024-02-30 ").err, "Out-of-range field");
  // glibc's %Y reads at most four digits; here it is any 64-bit year, so
  // digits run together.
  tm = {};
  EXPECT_NE(strptime("20240102", "%Y%m%d", &tm), nullptr);
  EXPECT_EQ(tm.tm_year, 124);
  EXPECT_EQ(Parse("%Y%m%d", "20240102").err, "Failed to parse input");
  EXPECT_EQ(Parse("%E4Y%m%d", "20240102").sec, 1704153600);
}

TEST(Parse, Rfc3339Examples) {
  struct Case {
    const char* input;
    std::int64_t sec;
    std::int64_t fs;
  };
  const Case cases[] = {
      {"1985-04-12T23:20:50.52Z", 482196050, 520000000000000},
      {"1996-12-19T16:39:57-08:00", 851042397, 0},
      {"1937-01-01T12:00:27.87+00:20", -1041337173, 870000000000000},
      {"1990-12-31T23:59:60Z", 662688000, 0},
      {"1990-12-31t15:59:60.5-08:00", 662688000, 0},
  };
  for (const Case& c : cases) {
    const Parsed p = Parse(kRfc3339Full, c.input);
    EXPECT_TRUE(p.ok) << c.input << ": " << p.err;
    EXPECT_EQ(p.sec, c.sec) << c.input;
    EXPECT_EQ(p.fs, c.fs) << c.input;
  }
}

TEST(Parse, ReportsTheThreeErrors) {
  EXPECT_EQ(Parse("%Y-%m-%d", "2024-02-29x").err,
            "Illegal trailing data in input string");
  EXPECT_EQ(Parse("%Y-%m-%d", "2024/02/29").err, "Failed to parse input");
  EXPECT_EQ(Parse("%Y-%m-%d", "2024-09-31").err, "Out-of-range field");
  EXPECT_EQ(Parse("%Y", "9223372036854775807").err, "Out-of-range field");
  EXPECT_EQ(Parse("%Y %Ez", "-9223372036854775808 +01:00").err,
            "Out-of-range field");
  EXPECT_EQ(Parse("%Y-%m-%d%", "2024-01-01").err, "Failed to parse input");
  EXPECT_TRUE(Parse("%Y-%m-%d", "  2024-02-29  ").ok);
  // A null error text is allowed.
  time_point<seconds> sec;
  detail::femtoseconds fs;
  EXPECT_FALSE(detail::parse("%Y", "x", utc_time_zone(), &sec, &fs, nullptr));
}

TEST(Parse, ReadsItsOwnConversions) {
  struct Case {
    const char* format;
    const char* input;
    std::int64_t sec;
  };
  const Case cases[] = {
      {"%Y", "-1",
       civil_second(-1, 1, 1, 0, 0, 0) - civil_second(1970, 1, 1, 0, 0, 0)},
      {"%E4Y", "-001",
       civil_second(-1, 1, 1, 0, 0, 0) - civil_second(1970, 1, 1, 0, 0, 0)},
      {"%E4Y", "2024", 1704067200},
      {"%z", "Z", 0},
      {"%Ez", "z", 0},
      {"%H%z", "05+05", 0},
      {"%H%Ez", "05+05:00", 0},
      {"%::z", "-00:00:10", 10},
      {"%s", "1234567890", 1234567890},
      {"%Y-%m-%d %s", "1999-01-01 -5", -5},
      {"%I:%M %p", "01:30 PM", 13 * 3600 + 30 * 60},
      {"%I:%M %p", "12:30 AM", 30 * 60},
      {"%H %p", "01 PM", 3600},
      {"%Y %U %w", "2024 10 0", 1710028800},  // Sunday 2024-03-10
      {"%Y %W %u", "2024 1 1", 1704067200},   // Monday 2024-01-01
      {"%Y %U", "2024 0", 1704326400},        // Thursday 2024-01-04
      {"%Y-%m-%d %H:%M:%E3S", "2024-01-01 00:00:01.5", 1704067201},
      {"%ET", "t", 0},
      {"%%%Y", "%1970", 0},
      {"%Z %Y", "EST 1970", 0},
  };
  for (const Case& c : cases) {
    const Parsed p = Parse(c.format, c.input);
    EXPECT_TRUE(p.ok) << c.format << " / " << c.input << ": " << p.err;
    EXPECT_EQ(p.sec, c.sec) << c.format << " / " << c.input;
  }
  EXPECT_FALSE(Parse("%E4Y", "999").ok);
  EXPECT_FALSE(Parse("%E4Y", "12345").ok);
  EXPECT_FALSE(Parse("%z", "+5").ok);
  EXPECT_FALSE(Parse("%Y", "-0").ok);
  EXPECT_FALSE(Parse("%m", "13").ok);
  EXPECT_FALSE(Parse("%Z", "").ok);
  EXPECT_EQ(Parse("%E*f", "123456789012345678").fs, 123456789012345);
  EXPECT_EQ(Parse("%S%E*f", "05").fs, 0);
  EXPECT_EQ(Parse("%E*S", "07.5").fs, 500000000000000);
}

// The two-digit fields take one or two digits within their bounds and
// never a sign; what follows the digits they read stays for the format.
TEST(Parse, TwoDigitFieldsAtTheirEdges) {
  struct Case {
    const char* format;
    const char* input;
    bool ok;
    std::int64_t sec;
  };
  const Case cases[] = {
      {"%m", "1", true, 0},
      {"%m", "01", true, 0},
      {"%m", "12", true, 334 * 86400},
      {"%m", "0", false, 0},
      {"%m", "00", false, 0},
      {"%m", "13", false, 0},
      {"%m", "-1", false, 0},
      {"%m", "-0", false, 0},
      {"%m", "+1", false, 0},
      {"%m", "", false, 0},
      {"%m%d", "123", true, 334 * 86400 + 2 * 86400},  // 12 and 3
      {"%d", "31", true, 30 * 86400},
      {"%d", "32", false, 0},
      {"%H", "0", true, 0},
      {"%H", "23", true, 23 * 3600},
      {"%H", "24", false, 0},
      {"%M", "59", true, 59 * 60},
      {"%M", "60", false, 0},
      {"%S", "60", true, 60},  // a leap second
      {"%S", "61", false, 0},
      {"%H:%M", "7:5", true, 7 * 3600 + 5 * 60},
  };
  for (const Case& c : cases) {
    const Parsed p = Parse(c.format, c.input);
    EXPECT_EQ(p.ok, c.ok) << c.format << " / " << c.input;
    if (c.ok) {
      EXPECT_EQ(p.sec, c.sec) << c.format << " / " << c.input;
    }
  }
}

// In UTC, civil times of years up to 10^9 either way are converted
// directly; at and past those years the instant is the one the zone's
// lookup gives.
TEST(Parse, DirectUTCYearsAgreeWithTheLookup) {
  const time_zone utc = utc_time_zone();
  for (std::int64_t y :
       {-1000000001LL, -1000000000LL, -999999999LL, -1LL, 0LL, 1970LL, 9999LL,
        999999999LL, 1000000000LL, 1000000001LL, 123456789012LL}) {
    for (const char* time : {"01-01T00:00:00", "12-31T23:59:59"}) {
      const std::string input = std::to_string(y) + "-" + time;
      const civil_second cs = (time[0] == '0')
                                  ? civil_second(y, 1, 1, 0, 0, 0)
                                  : civil_second(y, 12, 31, 23, 59, 59);
      const Parsed p = Parse("%Y-%m-%dT%H:%M:%S", input, utc);
      ASSERT_TRUE(p.ok) << input << ": " << p.err;
      EXPECT_EQ(p.sec, utc.lookup(cs).before.time_since_epoch().count())
          << input;
      // The same with an offset, which selects UTC as well.
      const Parsed q = Parse("%Y-%m-%dT%H:%M:%S%Ez", input + "+00:00", utc);
      ASSERT_TRUE(q.ok) << input << ": " << q.err;
      EXPECT_EQ(q.sec, p.sec) << input;
    }
  }
}

TEST(Parse, ALeapSecondIsTheNextMinutesFirst) {
  const Parsed p =
      Parse("%Y-%m-%d %H:%M:%E*S %Ez", "2016-12-31 23:59:60.75 +00:00");
  ASSERT_TRUE(p.ok) << p.err;
  EXPECT_EQ(p.sec, 1483228800);
  EXPECT_EQ(p.fs, 0);
}

TEST(Parse, LocalTimesInAGapTakeTheEarlierOffset) {
  time_zone nyc;
  if (!load_time_zone("America/New_York", &nyc)) GTEST_SKIP() << "no tzdata";
  // 02:30 EST (the offset before the gap) is 07:30 UTC.
  EXPECT_EQ(Parse("%F %T", "2024-03-10 02:30:00", nyc).sec, 1710055800);
  // A repeated time takes the earlier instant (EDT).
  EXPECT_EQ(Parse("%F %T", "2024-11-03 01:30:00", nyc).sec, 1730611800);
  // An offset in the text overrides the zone.
  EXPECT_EQ(Parse("%F %T %z", "2024-11-03 01:30:00 +0000", nyc).sec,
            1730597400);
}

}  // namespace
}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt
