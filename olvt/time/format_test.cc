// Text forms of Time and civil times: RFC 3339's own examples (section
// 5.8) and RFC 1123 form, the infinite instants, the local zone read on
// each call, and civil times of every grain and of extreme years.

#include <langinfo.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/base/testing/address_space_limit.h"
#include "olvt/base/testing/exception_safety.h"
#include "olvt/base/testing/scoped_env.h"
#include "olvt/time/civil_time.h"
#include "olvt/time/testing/strptime_model.h"
#include "olvt/time/time.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

// The random tests' generator: Marsaglia's xorshift64, seeded by each test
// so that its cases are the same in every run.
class XorShift64 {
 public:
  explicit XorShift64(std::uint64_t seed) : x_(seed) {}
  std::uint64_t operator()() {
    x_ ^= x_ << 13;
    x_ ^= x_ >> 7;
    x_ ^= x_ << 17;
    return x_;
  }

 private:
  std::uint64_t x_;
};

// Sets the whole locale for a scope; ok() is false when it is not
// installed.
class ScopedLocale {
 public:
  explicit ScopedLocale(const char* name)
      : saved_(std::setlocale(LC_ALL, nullptr)),
        ok_(std::setlocale(LC_ALL, name) != nullptr) {}
  ~ScopedLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;
  bool ok() const { return ok_; }

 private:
  const std::string saved_;
  const bool ok_;
};

// glibc's strftime of t in UTC, in a buffer that grows to far more than
// any text of the tests (an empty text takes the largest).
std::string StrftimeUTC(const char* format, std::time_t t) {
  std::tm tm;
  gmtime_r(&t, &tm);
  std::vector<char> buf(1024);
  for (;; buf.resize(2 * buf.size())) {
    const std::size_t n = std::strftime(buf.data(), buf.size(), format, &tm);
    if (n != 0 || buf.size() >= (std::size_t{1} << 22)) {
      return std::string(buf.data(), n);
    }
  }
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i != n; ++i) out += s;
  return out;
}

TEST(FormatTime, Rfc3339Examples) {
  struct Case {
    Time t;
    int offset;
    const char* want;
  };
  const Case cases[] = {
      {FromUnixSeconds(482196050) + Milliseconds(520), 0,
       "1985-04-12T23:20:50.52+00:00"},
      {FromUnixSeconds(851042397), -8 * 3600, "1996-12-19T16:39:57-08:00"},
      {FromUnixSeconds(-1041337173) + Milliseconds(870), 20 * 60,
       "1937-01-01T12:00:27.87+00:20"},
      {UnixEpoch() + Milliseconds(1500), 0, "1970-01-01T00:00:01.5+00:00"},
      {UnixEpoch() + Milliseconds(1500), 3600, "1970-01-01T01:00:01.5+01:00"},
      {UnixEpoch() + Nanoseconds(1) / 4, 0,
       "1970-01-01T00:00:00.00000000025+00:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatTime(RFC3339_full, c.t, FixedTimeZone(c.offset)), c.want);
  }
  EXPECT_EQ(
      FormatTime(RFC3339_sec, UnixEpoch() + Milliseconds(1500), UTCTimeZone()),
      "1970-01-01T00:00:01+00:00");
  EXPECT_EQ(FormatTime(RFC1123_full, UnixEpoch(), UTCTimeZone()),
            "Thu, 01 Jan 1970 00:00:00 +0000");
  EXPECT_EQ(FormatTime(RFC1123_no_wday, FromUnixSeconds(851042397),
                       FixedTimeZone(-8 * 3600)),
            "19 Dec 1996 16:39:57 -0800");
}

TEST(FormatTime, InfiniteInstantsHaveTheirOwnText) {
  for (const char* format : {RFC3339_full, "%Y", ""}) {
    EXPECT_EQ(FormatTime(format, InfiniteFuture(), UTCTimeZone()),
              "infinite-future");
    EXPECT_EQ(FormatTime(format, InfinitePast(), UTCTimeZone()),
              "infinite-past");
  }
  EXPECT_EQ(UnparseFlag(InfinitePast()), "infinite-past");
  EXPECT_EQ(OlvtUnparseFlag(UnixEpoch()), "1970-01-01T00:00:00+00:00");
}

// A locale's text may run far past 16 times its conversion's length
// (ja_JP's %c is 2 bytes rendered as 44); glibc's strftime is the oracle.
TEST(FormatTime, LongLocaleTextIsKeptWhole) {
  ScopedLocale ja("ja_JP.UTF-8");
  if (!ja.ok()) GTEST_SKIP() << "the ja_JP.UTF-8 locale is not installed";
  const std::time_t t = 1765979460;  // 2025-12-17 13:51:00 UTC
  for (const char* format :
       {"%c", "%Ec", "%x", "%X", "%r", "%EX", "%A %B", "<%c|%x>"}) {
    const std::string want = StrftimeUTC(format, t);
    ASSERT_FALSE(want.empty()) << format;
    EXPECT_EQ(FormatTime(format, FromUnixSeconds(t), UTCTimeZone()), want)
        << format;
  }
}

// Text that strftime renders past every size of the formatter's buffer
// (its stack buffer, each doubling, and the 4 KiB and 16-times caps it
// once had) is kept whole, in one conversion or many and between the
// engine's own conversions; glibc's strftime is the oracle.
TEST(FormatTime, StrftimeTextPastEveryBufferSizeIsKeptWhole) {
  struct Row {
    const char* locale;
    std::string format;
    std::time_t t;
    std::size_t size;  // of the oracle's text, where a row names it
  };
  const std::time_t leap_day = 951782400;  // 2000-02-29 00:00:00 UTC
  const std::time_t thursday = 0;
  const Row rows[] = {
      {"bn_BD.UTF-8", Repeat("%B", 128), leap_day, 4224},
      {"bn_BD.UTF-8", Repeat("%B", 127), leap_day, 4191},
      {"bn_BD.UTF-8", Repeat("%B", 500), leap_day, 0},
      {"bn_BD.UTF-8", "<" + Repeat("%B", 128) + "|%Y|" + Repeat("%c", 64) + ">",
       leap_day, 0},
      {"C", "%7000A", thursday, 7000},
      {"C", "%7000c", thursday, 7000},
      {"C", "%4096A", thursday, 4096},
      {"C", "%4097A", thursday, 4097},
      {"C", "%253A", thursday, 253},
      {"C", "%254A", thursday, 254},
      {"C", "%255A", thursday, 255},
      {"C", "%256A", thursday, 256},
      {"C", "%510A", thursday, 510},
      {"C", "%511A", thursday, 511},
      {"C", "%512A", thursday, 512},
      {"C", "%1000000A", thursday, 1000000},
      {"C", "%7000A%7000c", thursday, 14000},
      {"C", "[%7000A]%d[%5000p]", thursday, 12006},
      {"C", Repeat("%a %b ", 2000), thursday, 16000},
  };
  std::string missing;
  for (const Row& r : rows) {
    ScopedLocale locale(r.locale);
    if (!locale.ok()) {
      if (missing.find(r.locale) == std::string::npos) {
        missing += std::string(" ") + r.locale;
      }
      continue;
    }
    // The texts run to thousands of bytes: the trace names the row by the
    // start of its format and the sizes.
    const std::string row =
        std::string(r.locale) + " " + r.format.substr(0, 24) + "...";
    const std::string want = StrftimeUTC(r.format.c_str(), r.t);
    if (r.size != 0) {
      ASSERT_EQ(want.size(), r.size) << row;
    }
    ASSERT_FALSE(want.empty()) << row;
    const std::string got =
        FormatTime(r.format, FromUnixSeconds(r.t), UTCTimeZone());
    EXPECT_EQ(got.size(), want.size()) << row;
    EXPECT_TRUE(got == want) << row;
  }
  if (!missing.empty()) {
    GTEST_SKIP() << "rows skipped, locales not installed:" << missing;
  }
}

// FormatTime with each of its allocations failing in turn (once, and from
// then on) over a text past the stack buffer: it throws std::bad_alloc or
// gives the whole text, never a shorter one.
TEST(FormatTime, AFailingAllocationThrowsRatherThanDroppingText) {
  const std::string want = StrftimeUTC("[%7000A]", 0);
  for (const base_internal::FailureMode mode : base_internal::kFailureModes) {
    const long points = base_internal::SweepFailurePoints([&](long k) {
      std::string got = "unset";
      const base_internal::FailureRun run =
          base_internal::RunWithFailingAllocation(k, mode, [&] {
            got = FormatTime("[%7000A]", UnixEpoch(), UTCTimeZone());
          });
      EXPECT_EQ(got, run.threw ? "unset" : want) << k;
      return run.completed;
    });
    // The segment's copy and each doubling past the stack allocate.
    EXPECT_GE(points, 6) << base_internal::FailureModeName(mode);
  }
}

// Runs in a child process: with 1 GiB of address space left, a width of
// 2^31 - 1 (glibc's largest) cannot be rendered. Exits 3 on bad_alloc, 0
// when FormatTime returns.
void FormatPastTheAddressSpace() {
  base_internal::LeaveAddressSpace(size_t{1} << 30);
  try {
    const std::string text =
        FormatTime("%2147483647A", UnixEpoch(), UTCTimeZone());
    _exit(text.empty() ? 1 : 0);
  } catch (const std::bad_alloc&) {
    _exit(3);
  }
}

// A width too large for memory fails as its allocation does, not as
// empty text.
TEST(FormatTimeDeathTest, AWidthTooLargeForMemoryThrowsBadAlloc) {
  if (const char* why = base_internal::AddressSpaceLimitUntestable()) {
    GTEST_SKIP() << why;
  }
  EXPECT_EXIT(FormatPastTheAddressSpace(), ::testing::ExitedWithCode(3), "");
}

// A conversion whose text really is empty adds nothing, and the text
// around it stays, beside long text too.
TEST(FormatTime, AnEmptyLocaleTextAddsNothing) {
  ScopedLocale de("de_DE.UTF-8");
  if (!de.ok()) GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
  ASSERT_EQ(StrftimeUTC("%p", 0), "");
  EXPECT_EQ(FormatTime("%p", UnixEpoch(), UTCTimeZone()), "");
  EXPECT_EQ(FormatTime("[%p]%H", UnixEpoch(), UTCTimeZone()), "[]00");
  for (const char* format :
       {"%p%p", "%P", "%p%H%p", "[%p|%P]", "%p%300A%p", "%5000A%p"}) {
    EXPECT_EQ(FormatTime(format, UnixEpoch(), UTCTimeZone()),
              StrftimeUTC(format, 0))
        << format;
  }
  // The RFC 1123 names follow the locale, as the header says.
  EXPECT_EQ(FormatTime(RFC1123_full, UnixEpoch(), UTCTimeZone()),
            StrftimeUTC("%a, %d %b %Y %H:%M:%S +0000", 0));
}

TEST(FormatTime, TheOneArgumentFormUsesTheLocalZoneOfTheMoment) {
  {
    base_internal::ScopedEnv tz("TZ", "Fixed/UTC+09:00:00");
    EXPECT_EQ(FormatTime(UnixEpoch()), "1970-01-01T09:00:00+09:00");
  }
  {
    base_internal::ScopedEnv tz("TZ", "Fixed/UTC-02:30:00");
    EXPECT_EQ(FormatTime(UnixEpoch()), "1969-12-31T21:30:00-02:30");
  }
}

TEST(FormatCivilTime, EveryGrainAndYear) {
  EXPECT_EQ(FormatCivilTime(CivilSecond(2024, 3, 10, 2, 30, 0)),
            "2024-03-10T02:30:00");
  EXPECT_EQ(FormatCivilTime(CivilMinute(2024, 3, 10, 2, 30)),
            "2024-03-10T02:30");
  EXPECT_EQ(FormatCivilTime(CivilHour(2024, 3, 10, 2)), "2024-03-10T02");
  EXPECT_EQ(FormatCivilTime(CivilDay(2024, 3, 10)), "2024-03-10");
  EXPECT_EQ(FormatCivilTime(CivilMonth(2024, 3)), "2024-03");
  EXPECT_EQ(FormatCivilTime(CivilYear(2024)), "2024");
  EXPECT_EQ(FormatCivilTime(CivilDay(-5, 3, 10)), "-5-03-10");
  EXPECT_EQ(FormatCivilTime(CivilDay(0, 1, 1)), "0-01-01");
  EXPECT_EQ(FormatCivilTime(CivilSecond(1000000000000000, 2, 29, 23, 59, 59)),
            "1000000000000000-02-29T23:59:59");
  EXPECT_EQ(FormatCivilTime(CivilDay(-2000, 2, 29)), "-2000-02-29");
  EXPECT_EQ(FormatCivilTime(CivilYear(std::numeric_limits<int64_t>::min())),
            "-9223372036854775808");
  // Stream output and the flag text are the same text.
  std::ostringstream ss;
  ss << CivilHour(2024, 3, 10, 2) << " " << CivilMonth(1, 1);
  EXPECT_EQ(ss.str(), "2024-03-10T02 1-01");
  EXPECT_EQ(time_internal::OlvtUnparseFlag(CivilMinute(1970, 1, 1, 0, 0)),
            "1970-01-01T00:00");
}

TEST(ParseTime, Rfc3339Examples) {
  struct Case {
    const char* input;
    Time want;
  };
  const Case cases[] = {
      {"1985-04-12T23:20:50.52Z",
       FromUnixSeconds(482196050) + Milliseconds(520)},
      {"1996-12-19T16:39:57-08:00", FromUnixSeconds(851042397)},
      {"1937-01-01T12:00:27.87+00:20",
       FromUnixSeconds(-1041337173) + Milliseconds(870)},
      {"1990-12-31T23:59:60Z", FromUnixSeconds(662688000)},
  };
  for (const Case& c : cases) {
    Time t;
    std::string err;
    EXPECT_TRUE(ParseTime(RFC3339_full, c.input, &t, &err))
        << c.input << ": " << err;
    EXPECT_EQ(t, c.want) << c.input;
  }
}

TEST(ParseTime, LiteralsErrorsAndTheFlagHook) {
  Time t = UnixEpoch();
  EXPECT_TRUE(ParseTime("%Y", "  infinite-future \t", &t, nullptr));
  EXPECT_EQ(t, InfiniteFuture());
  EXPECT_TRUE(ParseTime(RFC3339_full, "infinite-past", &t, nullptr));
  EXPECT_EQ(t, InfinitePast());
  EXPECT_FALSE(ParseTime("%Y", "infinite-pastx", &t, nullptr));

  std::string err;
  t = UnixEpoch();
  EXPECT_FALSE(ParseTime("%Y-%m-%d", "2024-02-30", &t, &err));
  EXPECT_EQ(err, "Out-of-range field");
  EXPECT_EQ(t, UnixEpoch());  // untouched
  EXPECT_FALSE(ParseTime("%Y", std::string_view("2024\0junk", 9), &t, &err));
  EXPECT_EQ(err, "Illegal trailing data in input string");

  EXPECT_TRUE(OlvtParseFlag("infinite-past", &t, &err));
  EXPECT_EQ(t, InfinitePast());
  EXPECT_FALSE(ParseFlag("2024-03-10T02:30:00", &t, &err));  // no offset
  EXPECT_EQ(err, "Failed to parse input");
  EXPECT_TRUE(ParseFlag(UnparseFlag(FromUnixSeconds(123)), &t, &err));
  EXPECT_EQ(t, FromUnixSeconds(123));

  // In a zone, without an offset in the text.
  TimeZone nyc;
  if (LoadTimeZone("America/New_York", &nyc)) {
    EXPECT_TRUE(ParseTime("%Y-%m-%d %H:%M", "2024-07-01 08:00", nyc, &t, &err));
    EXPECT_EQ(t, FromUnixSeconds(1719835200));
  }
}

Time UTCAt(CivilSecond cs) { return UTCTimeZone().At(cs).before; }

// glibc's strptime of text by format, read as UTC.
bool StrptimeUTC(const char* format, const std::string& text,
                 std::int64_t* secs) {
  std::tm tm{};
  tm.tm_mday = 1;
  tm.tm_year = 70;
  const char* const end = strptime(text.c_str(), format, &tm);
  if (end == nullptr || *end != '\0') return false;
  *secs = timegm(&tm);
  return true;
}

// Every day of a leap and of a common year survives FormatTime and
// ParseTime through %j, with and without %Y; glibc's strftime and strptime
// are the oracles of the text and of the day it names.
TEST(ParseTime, ADayOfTheYearRoundTrips) {
  for (const int year : {2004, 2003, 1900, 2000}) {
    const Time first = UTCAt(CivilSecond(year, 1, 1, 0, 0, 0));
    const int days =
        (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) ? 366 : 365;
    for (int d = 0; d != days; ++d) {
      const Time t = first + Hours(24 * d);
      const std::time_t secs = ToUnixSeconds(t);
      for (const char* format : {"%Y-%j", "%j %Y", "%y%j"}) {
        const std::string text = FormatTime(format, t, UTCTimeZone());
        ASSERT_EQ(text, StrftimeUTC(format, secs)) << format;
        if (format[1] == 'y' && year < 1969) continue;  // %y is 1969..2068
        std::int64_t want = 0;
        ASSERT_TRUE(StrptimeUTC(format, text, &want)) << format << " " << text;
        ASSERT_EQ(want, secs) << format << " " << text;
        Time back;
        std::string err;
        ASSERT_TRUE(ParseTime(format, text, UTCTimeZone(), &back, &err))
            << format << " " << text << ": " << err;
        EXPECT_EQ(back, t) << format << " " << text;
      }
    }
  }
}

TEST(ParseTime, ADayOfTheYearAloneOrBesideAMonth) {
  Time t;
  std::string err;
  // Without a year the year is 1970's, as for the other fields.
  ASSERT_TRUE(ParseTime("%j", "045", UTCTimeZone(), &t, &err)) << err;
  EXPECT_EQ(t, UTCAt(CivilSecond(1970, 2, 14, 0, 0, 0)));
  ASSERT_TRUE(ParseTime("%Y-%j %H:%M", "2004-366 23:59", &t, &err)) << err;
  EXPECT_EQ(t, UTCAt(CivilSecond(2004, 12, 31, 23, 59, 0)));
  // Day 366 of a common year is out of range, as 30 February is; glibc's
  // %j reads 1..366 only.
  t = UnixEpoch();
  EXPECT_FALSE(ParseTime("%Y-%j", "2003-366", &t, &err));
  EXPECT_EQ(err, "Out-of-range field");
  EXPECT_EQ(t, UnixEpoch());
  EXPECT_FALSE(ParseTime("%Y-%j", "2004-000", &t, &err));
  EXPECT_EQ(err, "Failed to parse input");
  EXPECT_FALSE(ParseTime("%Y-%j", "2004-367", &t, &err));
  // A month or a day of the month read anywhere decides the date, as
  // glibc's strptime has it.
  struct Case {
    const char* format;
    const char* input;
  };
  const Case cases[] = {
      {"%Y-%m-%d %j", "2004-03-01 045"}, {"%j %Y-%m-%d", "045 2004-03-01"},
      {"%F %j", "2004-03-01 045"},       {"%Y %b %d %j", "2004 Mar 01 045"},
      {"%D %j", "03/01/04 045"},
  };
  for (const Case& c : cases) {
    std::int64_t want = 0;
    ASSERT_TRUE(StrptimeUTC(c.format, c.input, &want)) << c.format;
    ASSERT_TRUE(ParseTime(c.format, c.input, UTCTimeZone(), &t, &err))
        << c.format << ": " << err;
    EXPECT_EQ(ToUnixSeconds(t), want) << c.format;
  }
}

// A day of the year, a century and a two-digit year hold what they read
// whatever is read after them. The four texts are the ones that once
// gave another day, then every order of %j with each way of spelling the
// year, every day of leap, common and century years; glibc's strptime
// over the whole format, then timegm, is the oracle.
TEST(ParseTime, ADayOfTheYearCenturyAndTwoDigitYearInEveryOrder) {
  struct Row {
    const char* format;
    const char* input;
    CivilSecond want;
  };
  const Row rows[] = {
      {"%j %y", "060 24", CivilSecond(2024, 2, 29, 0, 0, 0)},
      {"%j %C%y", "060 2024", CivilSecond(2024, 2, 29, 0, 0, 0)},
      {"%C %y", "16 00", CivilSecond(1600, 1, 1, 0, 0, 0)},
      {"%C%y %j", "1600 060", CivilSecond(1600, 2, 29, 0, 0, 0)},
  };
  for (const Row& r : rows) {
    std::int64_t oracle = 0;
    ASSERT_TRUE(StrptimeUTC(r.format, r.input, &oracle)) << r.format;
    ASSERT_EQ(oracle, ToUnixSeconds(UTCAt(r.want))) << r.format;
    Time t;
    std::string err;
    ASSERT_TRUE(ParseTime(r.format, r.input, UTCTimeZone(), &t, &err))
        << r.format << ": " << err;
    EXPECT_EQ(t, UTCAt(r.want)) << r.format << " " << r.input;
  }

  struct Form {
    const char* format;
    bool two_digit_year_alone;  // so only 1969..2068
  };
  const Form forms[] = {
      {"%j %y", true},           {"%y %j", true},        {"%j %C%y", false},
      {"%C%y %j", false},        {"%j %C %y", false},    {"%C %y %j", false},
      {"%j %y %C", false},       {"%y %C %j", false},    {"%j %Y", false},
      {"%Y %j", false},          {"%y %C %m-%d", false}, {"%m-%d %C %y", false},
      {"%C %y %H:%M %j", false}, {"%j|%C|%y", false},
  };
  for (const int year :
       {1600, 1900, 2000, 2100, 1969, 1999, 2023, 2024, 2068, 1704, 2401}) {
    const Time first = UTCAt(CivilSecond(year, 1, 1, 0, 0, 0));
    const int days =
        static_cast<int>(CivilDay(year + 1, 1, 1) - CivilDay(year, 1, 1));
    for (int d = 0; d != days; ++d) {
      const Time t = first + Hours(24 * d) + Minutes(d % 60);
      const std::time_t secs = ToUnixSeconds(t);
      for (const Form& f : forms) {
        if (f.two_digit_year_alone && (year < 1969 || year > 2068)) continue;
        const std::string text = StrftimeUTC(f.format, secs);
        std::int64_t want = 0;
        ASSERT_TRUE(StrptimeUTC(f.format, text, &want))
            << f.format << " " << text;
        Time back;
        std::string err;
        ASSERT_TRUE(ParseTime(f.format, text, UTCTimeZone(), &back, &err))
            << f.format << " " << text << ": " << err;
        ASSERT_EQ(ToUnixSeconds(back), want) << f.format << " " << text;
      }
    }
  }
}

// Where one field read decides over another, whichever comes first. The
// oracle is glibc's strptime, then timegm, on the oracle format over the
// same text: the format itself where glibc decides the same, else the
// format with the field that loses matched literally (or an O or E form
// spelled plainly, as POSIX reads it in a locale without alternative
// digits or eras).
TEST(ParseTime, AFieldReadKeepsItsPlaceWhateverIsReadAroundIt) {
  struct Case {
    const char* format;
    const char* oracle_format;
    const char* input;
  };
  const Case cases[] = {
      // A week number with its weekday decides the date over a day of the
      // year read before or after it (glibc lets the day of the year win).
      {"%j %C%y %U %w", "060 %C%y %U %w", "060 2024 10 3"},
      {"%C %y %W %u %j", "%C %y %W %u 060", "16 00 05 1 060"},
      {"%j %y %U %w", "060 %y %U %w", "060 24 00 6"},
      // A weekday read before a month stays the weekday of the week date.
      {"%Y %W %a %b", "%Y %W %a %b", "2024 10 Sat Mar"},
      {"%Y %W %a %B", "%Y %W %a %B", "2024 10 Sat March"},
      {"%Y %U %A %h", "%Y %U %A %h", "2024 10 Saturday Mar"},
      // An O form of a month or a day is a month or a day: the day of the
      // year gives way to it (glibc would mix the two).
      {"%Y %Od %j", "%Y %d 100", "2024 15 100"},
      {"%Y %Om %Od %j", "%Y %m %d 100", "2024 03 15 100"},
      // Without eras %EC and %Ey are %C and %y.
      {"%EC %y", "%C %y", "19 24"},
      {"%y %EC", "%y %C", "24 19"},
      {"%EC %Ey", "%C %y", "19 24"},
      // %D and %x read a two-digit year, to which a century read before or
      // after applies, and which a later two-digit year replaces.
      {"%C %D", "%C %D", "19 01/02/24"},
      {"%D %C", "%D %C", "01/02/24 19"},
      {"%C %D", "%C %D", "16 02/29/24"},
      {"%y %D", "%y %D", "99 02/29/24"},
      {"%C%y %x", "%C%y %x", "1600 02/29/24"},
      {"%D %y", "%D %y", "03/01/24 99"},
      {"%x %y", "%x %y", "02/28/00 01"},
      // A whole year outranks a century and a two-digit year (glibc
      // applies the century to it).
      {"%C %y %c", "16 00 %c", "16 00 Thu Feb 29 10:20:30 2024"},
  };
  for (const Case& c : cases) {
    std::int64_t want = 0;
    ASSERT_TRUE(StrptimeUTC(c.oracle_format, c.input, &want)) << c.format;
    Time t;
    std::string err;
    ASSERT_TRUE(ParseTime(c.format, c.input, UTCTimeZone(), &t, &err))
        << c.format << ": " << err;
    EXPECT_EQ(ToUnixSeconds(t), want) << c.format << " " << c.input;
  }
}

// One conversion of a random format: its spellings (the plain form
// first) and a text it reads.
struct RandomField {
  std::vector<const char*> spellings;
  std::string (*text)(std::uint64_t r);
};

std::string Digits(std::uint64_t v, int width) {
  std::string out(static_cast<std::size_t>(width), '0');
  for (int i = width - 1; i >= 0; --i, v /= 10) {
    out[static_cast<std::size_t>(i)] = static_cast<char>('0' + v % 10);
  }
  return out;
}

// glibc's strftime of a random instant of 1600..2400, by the "C" locale.
std::string RandomText(const char* format, std::uint64_t r) {
  const std::int64_t first = -11676096000;  // 1600-01-01
  const std::int64_t span = 25246972800;    // to 2400-01-01
  return StrftimeUTC(format, static_cast<std::time_t>(
                                 first + static_cast<std::int64_t>(r % span)));
}

// Every field that a conversion reads: whole years of 1600..2400 (a
// century year one time in four), centuries, two-digit years, months by
// number and name, days of the month and of the year, dates, weekdays,
// week numbers, hours of both clocks and the half of the day, times,
// Unix seconds, offsets and zone names.
const RandomField kRandomFields[] = {
    {{"%Y", "%EY"},
     [](std::uint64_t r) {
       return std::to_string(r % 4 == 0 ? 1600 + (r / 4) % 9 * 100
                                        : 1600 + (r / 4) % 801);
     }},
    {{"%C", "%EC"}, [](std::uint64_t r) { return Digits(16 + r % 9, 2); }},
    {{"%y", "%Ey", "%Oy"}, [](std::uint64_t r) { return Digits(r % 100, 2); }},
    {{"%m", "%Om"}, [](std::uint64_t r) { return Digits(1 + r % 12, 2); }},
    {{"%d", "%e", "%Od", "%Oe"},
     [](std::uint64_t r) { return Digits(1 + r % 31, 2); }},
    {{"%b", "%B", "%h"},
     [](std::uint64_t r) { return RandomText(r % 2 ? "%b" : "%B", r / 2); }},
    {{"%D", "%x", "%Ex"}, [](std::uint64_t r) { return RandomText("%D", r); }},
    {{"%j"}, [](std::uint64_t r) { return Digits(1 + r % 365, 3); }},
    {{"%a", "%A"},
     [](std::uint64_t r) { return RandomText(r % 2 ? "%a" : "%A", r / 2); }},
    {{"%u"}, [](std::uint64_t r) { return Digits(1 + r % 7, 1); }},
    {{"%w", "%Ow"}, [](std::uint64_t r) { return Digits(r % 7, 1); }},
    {{"%U", "%OU"}, [](std::uint64_t r) { return Digits(1 + r % 51, 2); }},
    {{"%W", "%OW"}, [](std::uint64_t r) { return Digits(1 + r % 51, 2); }},
    {{"%H", "%OH"}, [](std::uint64_t r) { return Digits(r % 24, 2); }},
    {{"%I", "%OI"}, [](std::uint64_t r) { return Digits(1 + r % 12, 2); }},
    {{"%p"}, [](std::uint64_t r) { return std::string(r % 2 ? "PM" : "AM"); }},
    {{"%M", "%OM"}, [](std::uint64_t r) { return Digits(r % 60, 2); }},
    {{"%S", "%OS"}, [](std::uint64_t r) { return Digits(r % 60, 2); }},
    {{"%R"}, [](std::uint64_t r) { return RandomText("%R", r); }},
    {{"%T", "%X", "%EX"}, [](std::uint64_t r) { return RandomText("%T", r); }},
    {{"%r"}, [](std::uint64_t r) { return RandomText("%r", r); }},
    {{"%k"}, [](std::uint64_t r) { return Digits(r % 24, 2); }},
    {{"%c", "%Ec"}, [](std::uint64_t r) { return RandomText("%c", r); }},
    {{"%s"}, [](std::uint64_t r) { return std::to_string(r % 10000000000); }},
    {{"%z"},
     [](std::uint64_t r) {
       return std::string(r % 2 ? "+" : "-") + Digits(r / 2 % 12, 2) +
              Digits(r / 24 % 60, 2);
     }},
    {{"%Z"}, [](std::uint64_t) { return std::string("UTC"); }},
};

// The class behind fields that overwrote each other when every
// conversion strptime read shared one struct tm: random formats of up to
// seven conversions of every field, in every order and with repeats, half
// of them with a weekday, over random texts, in the "C" locale. The
// oracle is the test support's model: glibc's strptime over the whole
// text, then timegm, with the parser's own rules of precedence written
// out as rewrites of the format. Each format also parses as its plain
// spelling does, every O and E form as its plain form.
TEST(ParseTime, RandomFormatsOfEveryFieldAgreeWithStrptime) {
  const ScopedLocale c_locale("C");
  constexpr int kFields = sizeof(kRandomFields) / sizeof(kRandomFields[0]);
  constexpr int kWeekday = 8;  // %a
  int compared = 0;
  for (const std::uint64_t seed :
       {0x9E3779B97F4A7C15ULL, 0xD1B54A32D192ED03ULL, 0x8CB92BA72F3D8DD7ULL}) {
    XorShift64 next(seed);
    for (int i = 0; i != 1500; ++i) {
      std::string format, plain, text;
      const int n = 1 + static_cast<int>(next() % 7);
      const int weekday_at = i % 2 == 0 ? static_cast<int>(next() % n) : -1;
      for (int k = 0; k != n; ++k) {
        // Unix seconds decide alone: they are drawn one time in eight of
        // their share, the zone name in their place.
        int f = k == weekday_at ? kWeekday
                                : static_cast<int>(next() % (kFields - 1));
        if (f == kFields - 3 && next() % 8 != 0) f = kFields - 1;
        const RandomField& field = kRandomFields[f];
        const std::uint64_t r = next();
        const std::string spelled = field.spellings[r % field.spellings.size()];
        const char* const sep = k == 0 ? "" : " ";
        format += sep + spelled;
        plain += sep + std::string(field.spellings[0]);
        text += sep + field.text(next());
      }
      using time_internal::ModelResult;
      const ModelResult want = time_internal::ModelParse(plain, text);
      if (want.outcome == ModelResult::kNotModelled) continue;
      ++compared;
      Time t = UnixEpoch();
      std::string err;
      const bool ok = ParseTime(plain, text, UTCTimeZone(), &t, &err);
      if (want.outcome == ModelResult::kOutOfRange) {
        ASSERT_FALSE(ok) << plain << " [" << text << "]";
        ASSERT_EQ(err, "Out-of-range field") << plain << " [" << text << "]";
      } else {
        ASSERT_TRUE(ok) << plain << " [" << text << "]: " << err;
        ASSERT_EQ(t, FromUnixSeconds(want.seconds))
            << plain << " [" << text << "]";
      }
      Time spelled_t = UnixEpoch();
      std::string spelled_err;
      ASSERT_EQ(
          ParseTime(format, text, UTCTimeZone(), &spelled_t, &spelled_err), ok)
          << format << " [" << text << "]";
      ASSERT_EQ(spelled_t, t) << format << " [" << text << "]";
      ASSERT_EQ(spelled_err, err) << format << " [" << text << "]";
    }
  }
  // Nearly every format is one the model reads; the rest have a week
  // number past its first or last whole week.
  EXPECT_GT(compared, 4000);
}

// The infinite instants' texts are read as those instants whatever the
// format, ahead of any conversion that would read them (glibc's %Z reads
// either as a zone's name): every spelling of every field the random
// formats draw, alone and beside %Z, with spaces around the text. The
// model leaves these texts to the parser.
TEST(ParseTime, InfiniteTextsWinOverEveryConversion) {
  const ScopedLocale c_locale("C");
  const std::pair<const char*, Time> literals[] = {
      {"infinite-future", InfiniteFuture()}, {"infinite-past", InfinitePast()}};
  for (const RandomField& field : kRandomFields) {
    for (const char* spelling : field.spellings) {
      for (const std::string& format :
           {std::string(spelling), std::string("%Z") + spelling,
            std::string(spelling) + " %Z"}) {
        for (const auto& [literal, want] : literals) {
          for (const std::string& text :
               {std::string(literal), " \t" + std::string(literal) + "\n "}) {
            Time t = UnixEpoch();
            std::string err;
            EXPECT_TRUE(ParseTime(format, text, UTCTimeZone(), &t, &err))
                << format << " [" << text << "]: " << err;
            EXPECT_EQ(t, want) << format << " [" << text << "]";
            EXPECT_EQ(time_internal::ModelParse(format, text).outcome,
                      time_internal::ModelResult::kNotModelled)
                << format << " [" << text << "]";
          }
        }
      }
    }
  }
}

// In a locale with eras and alternative digits (ja_JP) the E and O forms
// keep their meaning: the era's year, the era composites, numbers in the
// alternative digits. glibc's strftime writes the texts and its strptime
// over the whole format, then timegm, is the oracle.
TEST(ParseTime, EraAndAlternativeDigitFormsReadAsTheLocaleHasThem) {
  const ScopedLocale ja("ja_JP.UTF-8");
  if (!ja.ok()) GTEST_SKIP() << "the ja_JP.UTF-8 locale is not installed";
  const char* const formats[] = {
      "%EY %m %d",
      "%Ex",
      "%Ec",
      "%Y %Om %Od",
      "%Y %m %d %OH:%OM:%OS",
      "%EC%Ey %m %d",
      "%Y %m %d %EX",
  };
  for (const std::time_t secs : {1710460800, 1262304000, 946684800 + 86399}) {
    for (const char* format : formats) {
      const std::string text = StrftimeUTC(format, secs);
      std::int64_t want = 0;
      ASSERT_TRUE(StrptimeUTC(format, text, &want))
          << format << " [" << text << "]";
      Time t;
      std::string err;
      ASSERT_TRUE(ParseTime(format, text, UTCTimeZone(), &t, &err))
          << format << " [" << text << "]: " << err;
      EXPECT_EQ(ToUnixSeconds(t), want) << format << " [" << text << "]";
    }
  }
}

// The fields strptime keeps to itself across its conversions in the
// locales that have them: an era's name and its year, which make one year
// only together, and a week number in the alternative digits. Random
// formats of them, in every order and with a separator or none between an
// era's name and its year, beside a month or a week with its weekday and
// now and then a whole year, over glibc's strftime of random instants.
// The oracle is glibc's strptime over the whole format, then timegm, with
// the parser's rules of its own written out, the era's texts matched
// literally where they stand: the era's name and year are read together
// after the rest (glibc takes a year read before the name as one of the
// first era that has it), and a year read by %Y outranks them.
TEST(ParseTime, EraNamesYearsAndAlternativeWeeksInAnyOrder) {
  struct Part {
    const char* spec;
    bool era;
  };
  std::string skipped;
  int compared = 0;
  for (const char* locale : {"ja_JP.UTF-8", "th_TH.UTF-8", "fa_IR"}) {
    const ScopedLocale scoped(locale);
    if (!scoped.ok()) {
      skipped += std::string(" ") + locale;
      continue;
    }
    const bool eras = *nl_langinfo(ERA) != '\0';
    XorShift64 next(0x2545F4914F6CDD1DULL);
    for (int i = 0; i != 800; ++i) {
      // 1927..2099: every era year of ja_JP but an era's first, which
      // has a word of its own.
      const std::time_t t = static_cast<std::time_t>(
          -1357430400 + static_cast<std::int64_t>(next() % 5400000000));
      if (StrftimeUTC("%EY", t).find("元") != std::string::npos) continue;
      std::vector<Part> parts;
      if (eras && next() % 4 != 0) parts.push_back({"%EC", true});
      if (eras && next() % 4 != 0) parts.push_back({"%Ey", true});
      const bool week = next() % 2 == 0;
      if (week) {
        parts.push_back({next() % 2 ? "%OU" : "%OW", false});
        parts.push_back({"%u", false});
      } else {
        parts.push_back({next() % 2 ? "%m" : "%Om", false});
      }
      const bool whole_year = !eras || next() % 4 == 0;
      if (whole_year) parts.push_back({"%Y", false});
      for (std::size_t k = parts.size(); k > 1; --k) {
        std::swap(parts[k - 1], parts[next() % k]);
      }
      std::string format, oracle, text, era_spec, era_text;
      for (std::size_t k = 0; k != parts.size(); ++k) {
        if (k != 0) {
          // No separator only after an era's name, which no digit
          // continues.
          const bool bare =
              std::string(parts[k - 1].spec) == "%EC" && next() % 3 == 0;
          const char* const sep = bare ? "" : next() % 2 ? " " : "/";
          format += sep;
          oracle += sep;
          text += sep;
        }
        const bool other_year =
            std::string(parts[k].spec) == "%Y" && next() % 2 == 0;
        const std::string piece =
            StrftimeUTC(parts[k].spec, other_year ? t + 86400 * 366 * 40 : t);
        format += parts[k].spec;
        oracle += parts[k].era ? piece : parts[k].spec;
        text += piece;
        if (parts[k].era && !whole_year) {
          const bool name = std::string(parts[k].spec) == "%EC";
          era_spec = name ? "%EC " + era_spec : era_spec + " %Ey";
          era_text = name ? piece + " " + era_text : era_text + " " + piece;
        }
      }
      oracle += " " + era_spec;
      if (week && !whole_year && era_spec == "%EC ") {
        // An era's name alone is its first year, in th_TH 542 BC, before
        // which glibc's weekdays go wrong.
        continue;
      }
      if (week) {
        // Weeks past the first and last whole ones take glibc out of the
        // year, where it reads outside its tables.
        const int n = std::atoi(StrftimeUTC("%U", t).c_str());
        const int m = std::atoi(StrftimeUTC("%W", t).c_str());
        if (n < 1 || n > 51 || m < 1 || m > 51) continue;
      }
      std::int64_t want = 0;
      ASSERT_TRUE(StrptimeUTC(oracle.c_str(), text + " " + era_text, &want))
          << locale << " " << oracle << " [" << text << "]";
      ++compared;
      Time got;
      std::string err;
      ASSERT_TRUE(ParseTime(format, text, UTCTimeZone(), &got, &err))
          << locale << " " << format << " [" << text << "]: " << err;
      ASSERT_EQ(ToUnixSeconds(got), want)
          << locale << " " << format << " [" << text << "]";
    }
  }
  if (compared == 0) GTEST_SKIP() << "no locale installed:" << skipped;
  if (!skipped.empty())
    std::printf("locales not installed:%s\n", skipped.c_str());
}

TEST(ParseTime, RoundTripsFormatTimeInEveryFormOfZone) {
  std::vector<TimeZone> zones = {UTCTimeZone(), FixedTimeZone(-37800),
                                 FixedTimeZone(50400), FixedTimeZone(-37886)};
  for (const char* name : {"America/New_York", "Australia/Lord_Howe",
                           "Europe/Dublin", "Africa/Casablanca"}) {
    TimeZone tz;
    if (LoadTimeZone(name, &tz)) zones.push_back(tz);
  }
  XorShift64 next(0x2545F4914F6CDD1DULL);
  for (const TimeZone& tz : zones) {
    for (int i = 0; i != 2000; ++i) {
      const uint64_t x = next();
      // Any year within Time's range (±2.9e11), any quarter nanosecond.
      const int64_t s = static_cast<int64_t>(x >> 1) / 1000;
      const Time t = FromUnixSeconds(s) +
                     Nanoseconds(static_cast<int64_t>(x % 1000000000)) +
                     Nanoseconds(1) / 4 * static_cast<int64_t>(x % 4);
      // RFC 3339 offsets have no seconds: local mean times such as
      // -10:31:26 cannot come back exactly, by the format's design.
      if (tz.At(t).offset % 60 != 0) continue;
      const std::string text = FormatTime(RFC3339_full, t, tz);
      Time back;
      std::string err;
      ASSERT_TRUE(ParseTime(RFC3339_full, text, tz, &back, &err))
          << text << ": " << err;
      ASSERT_EQ(back, t) << text;
    }
    for (Time t : {InfiniteFuture(), InfinitePast()}) {
      Time back;
      ASSERT_TRUE(ParseTime(RFC3339_full, FormatTime(RFC3339_full, t, tz), tz,
                            &back, nullptr));
      EXPECT_EQ(back, t);
    }
  }
}

// The RFC 3339 formats read their usual texts without the engine; the
// same format after a space, which the engine reads (the space matches
// the input's stripped leading whitespace), is the oracle. The texts are
// seeded random timestamps in several forms and zones, the edges of each
// field, and those texts cut short, changed or lengthened by a character;
// the result, the time and the error text must agree for each.
TEST(ParseTime, Rfc3339TextsReadAsTheEngineReadsThem) {
  std::vector<TimeZone> zones = {UTCTimeZone(), FixedTimeZone(-37800),
                                 FixedTimeZone(-10), FixedTimeZone(50400)};
  TimeZone nyc;
  if (LoadTimeZone("America/New_York", &nyc)) zones.push_back(nyc);
  std::vector<std::string> texts = {
      "2024-02-29T00:00:00Z",
      "2023-02-29T00:00:00Z",
      "2100-02-29T00:00:00Z",
      "2000-02-29T12:00:00Z",
      "2024-04-31T00:00:00Z",
      "2024-12-31T23:59:59Z",
      "2024-00-10T00:00:00Z",
      "2024-13-10T00:00:00Z",
      "2024-01-00T00:00:00Z",
      "2024-01-32T00:00:00Z",
      "2024-01-01T24:00:00Z",
      "2024-01-01T23:60:00Z",
      "2024-01-01T23:59:60Z",
      "2024-01-01T23:59:60+01:00",
      "2024-01-01T23:59:60.5Z",
      "2024-01-01T00:00:00.Z",
      "2024-01-01T00:00:00.1234567890123456789Z",
      "2024-01-01T00:00:00.000000000000001Z",
      "2024-01-01T00:00:00.0000000000000009Z",
      "2024-01-01T00:00:00.5",
      "2024-01-01T00:00:00+05",
      "2024-01-01T00:00:00+0530",
      "2024-01-01T00:00:00+05:30:15",
      "2024-01-01T00:00:00+05:3015",
      "2024-01-01T00:00:00+05:3",
      "2024-01-01T00:00:00+05:30:1",
      "2024-01-01T00:00:00+05:60",
      "2024-01-01T00:00:00+24:00",
      "2024-01-01T00:00:00+23:59:59",
      "2024-01-01T00:00:00-00:00",
      "2024-01-01T00:00:00-23:59",
      "2024-01-01t00:00:00z",
      "2024-01-01T00:00:00Z  \t\n\v\f\r",
      "2024-01-01T00:00:00Z x",
      std::string("2024-01-01T00:00:00Z\0", 21),
      std::string("2024-01-01T00:00:00\0Z", 21),
      " \t 2024-01-01T00:00:00Z",
      "0000-01-01T00:00:00Z",
      "0000-01-01T00:00:00+23:59",
      "9999-12-31T23:59:59.999999999999999-23:59",
      "2024-1-01T00:00:00Z",
      "2024-01-1T00:00:00Z",
      "-2024-01-01T00:00:00Z",
      "+2024-01-01T00:00:00Z",
      "12024-01-01T00:00:00Z",
      "999-01-01T00:00:00Z",
      "2024-01-01T00:00:00",
      "2024-01-01 00:00:00Z",
      "2024-01-01T0:00:00Z",
      "2024-01-01T00:00:00Zulu",
      "infinite-future",
      "",
  };
  XorShift64 next(0x853C49E6748FEA9BULL);
  const char* const forms[] = {
      RFC3339_full,
      RFC3339_sec,
      "%Y-%m-%dT%H:%M:%S%z",
      "%Y-%m-%d%ET%H:%M:%E3S%Ez",
      "%E4Y-%m-%dt%H:%M:%E*SZ",
      "%Y-%m-%dT%H:%M:%E*S%::z",
  };
  for (int i = 0; i != 600; ++i) {
    const uint64_t r = next();
    // Mostly years 0000 to 9999, some far out either way.
    const int64_t s =
        (i % 8 == 0) ? static_cast<int64_t>(r >> 1) / 100000 - 46116860184273
                     : -62167219200 + static_cast<int64_t>(r % 315537897600ULL);
    const Time t = FromUnixSeconds(s) +
                   Nanoseconds(static_cast<int64_t>(next() % 1000000000)) *
                       static_cast<int64_t>(i % 3 != 0);
    texts.push_back(FormatTime(forms[i % 6], t, zones[i % zones.size()]));
  }
  const std::size_t whole = texts.size();
  const char kChars[] = "09-+:.TtZz \tx";
  for (std::size_t i = 0; i != whole; ++i) {
    const std::string text = texts[i];  // a copy: texts grows below
    if (text.empty()) continue;
    const std::size_t at = next() % text.size();
    const char c = kChars[next() % (sizeof(kChars) - 1)];
    texts.push_back(text.substr(0, at));
    std::string changed = text;
    changed[at] = c;
    texts.push_back(changed);
    std::string longer = text;
    longer.insert(at, 1, c);
    texts.push_back(longer);
  }
  for (const std::string& text : texts) {
    for (const char* format : {RFC3339_full, RFC3339_sec}) {
      const std::string scanned = std::string(" ") + format;
      for (const TimeZone& tz : zones) {
        Time direct = FromUnixSeconds(-7);
        Time engine = FromUnixSeconds(-7);
        std::string direct_err = "none";
        std::string engine_err = "none";
        const bool direct_ok =
            ParseTime(format, text, tz, &direct, &direct_err);
        const bool engine_ok =
            ParseTime(scanned, text, tz, &engine, &engine_err);
        ASSERT_EQ(direct_ok, engine_ok) << format << " [" << text << "]";
        ASSERT_EQ(direct, engine) << format << " [" << text << "]";
        ASSERT_EQ(direct_err, engine_err) << format << " [" << text << "]";
      }
    }
  }
}

TEST(ParseCivilTime, ExactGrainsAndAnyYear) {
  CivilDay d(1, 1, 1);
  EXPECT_FALSE(ParseCivilTime("2024-02-30", &d));
  EXPECT_EQ(d, CivilDay(1, 1, 1));  // untouched
  EXPECT_TRUE(ParseCivilTime("2024-02-29", &d));
  EXPECT_EQ(d, CivilDay(2024, 2, 29));
  CivilSecond s;
  EXPECT_TRUE(ParseCivilTime("2024-02-29T10:11:12", &s));
  EXPECT_EQ(s, CivilSecond(2024, 2, 29, 10, 11, 12));
  EXPECT_FALSE(ParseCivilTime("2024-02-29", &s));
  EXPECT_TRUE(ParseCivilTime("-5-03-10", &d));
  EXPECT_EQ(d, CivilDay(-5, 3, 10));
  EXPECT_TRUE(ParseCivilTime("1000000000000000-02-29", &d));
  EXPECT_EQ(d, CivilDay(1000000000000000, 2, 29));
  EXPECT_FALSE(ParseCivilTime("99999999999999999999-01-01", &d));  // ERANGE
  EXPECT_FALSE(ParseCivilTime("x", &d));
  CivilYear y;
  EXPECT_TRUE(ParseCivilTime(" 1969", &y));
  EXPECT_EQ(y, CivilYear(1969));
  // Every grain reads back what it writes.
  for (int64_t year : {-400, -1, 0, 1, 1970, 2400, 1000000}) {
    const CivilSecond cs(year, 2, 28, 23, 59, 58);
    CivilSecond a;
    CivilMinute b;
    CivilHour c;
    CivilMonth e;
    ASSERT_TRUE(ParseCivilTime(FormatCivilTime(cs), &a));
    EXPECT_EQ(a, cs);
    ASSERT_TRUE(ParseCivilTime(FormatCivilTime(CivilMinute(cs)), &b));
    EXPECT_EQ(b, CivilMinute(cs));
    ASSERT_TRUE(ParseCivilTime(FormatCivilTime(CivilHour(cs)), &c));
    EXPECT_EQ(c, CivilHour(cs));
    ASSERT_TRUE(ParseCivilTime(FormatCivilTime(CivilMonth(cs)), &e));
    EXPECT_EQ(e, CivilMonth(cs));
  }
}

TEST(ParseLenientCivilTime, TakesAnyGrain) {
  CivilDay d;
  EXPECT_TRUE(ParseLenientCivilTime("2024-03", &d));
  EXPECT_EQ(d, CivilDay(2024, 3, 1));
  CivilMonth m;
  EXPECT_TRUE(ParseLenientCivilTime("2024-03-10T05", &m));
  EXPECT_EQ(m, CivilMonth(2024, 3));
  CivilSecond s;
  EXPECT_TRUE(ParseLenientCivilTime("2024", &s));
  EXPECT_EQ(s, CivilSecond(2024, 1, 1, 0, 0, 0));
  EXPECT_FALSE(ParseLenientCivilTime("2024-13", &s));
  std::string unused = "kept";
  EXPECT_TRUE(time_internal::OlvtParseFlag("2024-03-10T05:06", &s, &unused));
  EXPECT_EQ(s, CivilSecond(2024, 3, 10, 5, 6, 0));
  EXPECT_FALSE(time_internal::OlvtParseFlag("soon", &s, &unused));
  EXPECT_EQ(unused, "kept");
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
