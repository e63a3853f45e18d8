// The fixed log prefix (layout, zone fields against localtime_r, cuts at
// the end of the buffer, epoch seconds before initialisation) and the whole
// text line.

#include "olvt/log/internal/log_format.h"

#include <sys/time.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "olvt/log/internal/globals.h"
#include "olvt/time/time.h"

namespace {

using olvt::LogSeverity;
using olvt::log_internal::FormatLogMessage;
using olvt::log_internal::FormatLogPrefix;
using olvt::log_internal::PrefixFormat;

// A buffer with guard bytes after the room the view offers.
struct Out {
  // `bytes` has to be declared before `view`, because the view's initialiser reads bytes.data().
  // The view covers only the first `room` bytes; the 16 after them keep their '#' unless something
  // writes past the end.
  explicit Out(size_t room) : bytes(room + 16, '#'), view(bytes.data(), room) {}
  // Relies on the formatter moving the view's start forward: the distance from the buffer's start
  // to the view's start is what was written.
  std::string Written() const {
    return std::string(bytes.data(), view.data() - bytes.data());
  }
  bool GuardIntact(size_t room) const {
    return std::string(bytes.data() + room, 16) == std::string(16, '#');
  }
  std::vector<char> bytes;
  olvt::Span<char> view;
};

// Each call through this helper also checks the guard bytes and that the returned count equals the
// distance the view moved. The default room of 200 lets a prefix through uncut.
std::string Prefix(LogSeverity s, olvt::Time t, int tid, std::string_view base,
                   int line, PrefixFormat f = PrefixFormat::kPlainPrefix,
                   size_t room = 200, size_t* result = nullptr) {
  Out out(room);
  const size_t n = FormatLogPrefix(s, t, tid, base, line, f, out.view);
  EXPECT_TRUE(out.GuardIntact(room));
  EXPECT_EQ(n, out.Written().size());
  if (result != nullptr) *result = n;
  return out.Written();
}

// 33 is one byte under the minimum. The view comes back empty although its start has not moved, so
// the caller sees a full buffer with nothing written.
TEST(FormatLogPrefixTest, TooSmallAViewGetsNothing) {
  Out out(33);
  EXPECT_EQ(FormatLogPrefix(LogSeverity::kInfo, olvt::UnixEpoch(), 1, "a.cc", 1,
                            PrefixFormat::kPlainPrefix, out.view),
            0u);
  EXPECT_EQ(out.view.size(), 0u);
  EXPECT_EQ(out.view.data(), out.bytes.data());
  EXPECT_TRUE(out.GuardIntact(33));
}

// Oracle: glibc's localtime_r and strftime in the same zone.
TEST(FormatLogPrefixTest, ZoneFieldsMatchLocaltime) {
  // POSIX does not require localtime_r to read TZ itself, so tzset has to follow setenv before the
  // oracle is used.
  setenv("TZ", "America/New_York", 1);
  tzset();
  olvt::TimeZone nyc;
  ASSERT_TRUE(olvt::LoadTimeZone("America/New_York", &nyc));
  olvt::log_internal::SetTimeZone(nyc);
  // 0 falls on 31 December in New York, which is behind UTC. 2147483647 is the last second a
  // signed 32-bit count can hold, and 4102444800 lies beyond it.
  const int64_t seconds[] = {1700000000, 0,          951782400, 1710054000,
                             1730613600, 2147483647, 4102444800};
  const int64_t micros[] = {0, 1, 999999, 123456};
  for (int64_t s : seconds) {
    for (int64_t us : micros) {
      const time_t tt = static_cast<time_t>(s);
      struct tm tm;
      ASSERT_NE(localtime_r(&tt, &tm), nullptr);
      char civil[32];
      strftime(civil, sizeof(civil), "%m%d %H:%M:%S", &tm);
      char expected[96];
      std::snprintf(expected, sizeof(expected),
                    "I%s.%06" PRId64 " %7d main.cc:3] ", civil, us, 4242);
      EXPECT_EQ(Prefix(LogSeverity::kInfo,
                       olvt::FromUnixSeconds(s) + olvt::Microseconds(us), 4242,
                       "main.cc", 3),
                expected);
    }
  }
  // A literal line as well, so that a mistake shared by the oracle's format string and the
  // formatter would still show.
  EXPECT_EQ(Prefix(LogSeverity::kInfo, olvt::FromUnixSeconds(1700000000), 4242,
                   "main.cc", 3),
            "I1114 17:13:20.000000    4242 main.cc:3] ");
}

TEST(FormatLogPrefixTest, Layout) {
  olvt::log_internal::SetTimeZone(olvt::UTCTimeZone());
  // 2024-12-31 14:05:09.000042 UTC (timegm as the oracle of the instant).
  struct tm tm = {};
  // struct tm counts years from 1900 and months from 0, so 124 and 11 mean December 2024.
  tm.tm_year = 124;
  tm.tm_mon = 11;
  tm.tm_mday = 31;
  tm.tm_hour = 14;
  tm.tm_min = 5;
  tm.tm_sec = 9;
  const olvt::Time t =
      olvt::FromUnixSeconds(timegm(&tm)) + olvt::Microseconds(42);
  EXPECT_EQ(Prefix(LogSeverity::kWarning, t, 7, "main", 12),
            "W1231 14:05:09.000042       7 main:12] ");
  // 21 bytes up to the microseconds, a space, seven columns of thread id and a space make 30;
  // "main:12] " adds 9.
  EXPECT_EQ(Prefix(LogSeverity::kWarning, t, 7, "main", 12).size(), 39u);
  struct Case {
    LogSeverity severity;
    int tid;
    PrefixFormat format;
    const char* want;
  } cases[] = {
      {LogSeverity::kError, -5, PrefixFormat::kPlainPrefix,
       "E1231 14:05:09.000042      -5 main:12] "},
      {LogSeverity::kFatal, 12345678, PrefixFormat::kPlainPrefix,
       "F1231 14:05:09.000042 12345678 main:12] "},
      {LogSeverity::kInfo, -2147483647 - 1, PrefixFormat::kPlainPrefix,
       "I1231 14:05:09.000042 -2147483648 main:12] "},
      {static_cast<LogSeverity>(7), 1, PrefixFormat::kPlainPrefix,
       "U1231 14:05:09.000042       1 main:12] "},
      {static_cast<LogSeverity>(-1), 1, PrefixFormat::kRawPrefix,
       "U1231 14:05:09.000042       1 main:12] RAW: "},
  };
  // Ids wider than seven columns push the rest to the right instead of being cut, and severities
  // outside the enum print as U. The smallest int is spelled -2147483647 - 1 because 2147483648
  // does not fit an int.
  for (const Case& c : cases) {
    EXPECT_EQ(Prefix(c.severity, t, c.tid, "main", 12, c.format), c.want);
  }
  // Just enough room for an 11-character id.
  size_t n = 0;
  // 21 bytes of time, a space, 11 of id and a space are exactly 34, so the minimum room holds the
  // widest id; the line part is then dropped.
  EXPECT_EQ(Prefix(LogSeverity::kInfo, t, -2147483647 - 1, "", 0,
                   PrefixFormat::kPlainPrefix, 34, &n),
            "I1231 14:05:09.000042 -2147483648 ");
}

// The infinite instants break down to the last (first) second there is;
// their subsecond part is infinite and must still print as six digits.
TEST(FormatLogPrefixTest, InfiniteTimestamps) {
  olvt::log_internal::SetTimeZone(olvt::UTCTimeZone());
  EXPECT_EQ(Prefix(LogSeverity::kInfo, olvt::InfiniteFuture(), 1, "a", 2),
            "I1231 23:59:59.999999       1 a:2] ");
  // The two infinities clamp in opposite directions: the past prints six zeros where the future
  // prints six nines. The prefix carries no year, so only month and day show.
  EXPECT_EQ(Prefix(LogSeverity::kInfo, olvt::InfinitePast(), 1, "a", 2),
            "I0101 00:00:00.000000       1 a:2] ");
}

TEST(FormatLogPrefixTest, CutsAtTheEndOfTheView) {
  olvt::log_internal::SetTimeZone(olvt::UTCTimeZone());
  const olvt::Time t = olvt::UnixEpoch();
  const std::string head = "I0101 00:00:00.000000       1 ";  // 30 bytes
  struct Case {
    size_t room;
    std::string base;
    PrefixFormat format;
    std::string want;
    // Whether the view must end with size 0. A dropped line empties the view without counting the
    // unused bytes as written.
    bool full;
    int line = 1;
  } cases[] = {
      // Fewer than 14 bytes left after the name: no line, view full.
      {50, "abcdefghi", PrefixFormat::kPlainPrefix, head + "abcdefghi", true},
      {40, std::string(30, 'n'), PrefixFormat::kPlainPrefix,
       head + std::string(10, 'n'), true},
      {53, "abcdefghi", PrefixFormat::kPlainPrefix, head + "abcdefghi:1] ",
       false},
      // 14 bytes left for the line, one of them for the raw mark.
      {53, "abcdefghi", PrefixFormat::kRawPrefix,
       head + "abcdefghi:1234567890] R", true, 1234567890},
      {44, "", PrefixFormat::kRawPrefix, head + ":1] RAW: ", false},
  };
  // With room 50, the head takes 30 and the name 9, leaving 11, too few for the line. With room
  // 53, 14 are left: ":1] " fits, while ":1234567890] " takes 13 and leaves one byte for the R.
  // With room 44 and no name, ":1] RAW: " uses 9 of 14.
  for (const Case& c : cases) {
    Out out(c.room);
    const size_t n = FormatLogPrefix(LogSeverity::kInfo, t, 1, c.base, c.line,
                                     c.format, out.view);
    EXPECT_EQ(out.Written(), c.want) << c.room;
    EXPECT_EQ(n, c.want.size()) << c.room;
    EXPECT_EQ(out.view.size() == 0, c.full) << c.room;
    EXPECT_TRUE(out.GuardIntact(c.room));
  }
}

// Before InitializeLog: epoch seconds in the seconds field, printed as a
// 64-bit number (snprintf as the oracle).
TEST(FormatLogPrefixTest, WithoutZoneEpochSeconds) {
  // Needs a process in which no test has set the log time zone yet; otherwise the assertion ends
  // the test here.
  ASSERT_EQ(olvt::log_internal::TimeZone(), nullptr);
  // The seconds field is at least two wide but not limited to two: 5 prints as 05 and 1700000000
  // prints all ten digits.
  const int64_t seconds[] = {0, 5, 1700000000, 4102444800, -1};
  for (int64_t s : seconds) {
    const olvt::Time t = olvt::FromUnixSeconds(s) + olvt::Microseconds(250);
    const timeval tv = olvt::ToTimeval(t);
    char expected[96];
    std::snprintf(expected, sizeof(expected),
                  "I0000 00:00:%02" PRId64 ".%06d %7d f.cc:9] ",
                  static_cast<int64_t>(tv.tv_sec), static_cast<int>(tv.tv_usec),
                  77);
    EXPECT_EQ(Prefix(LogSeverity::kInfo, t, 77, "f.cc", 9), expected) << s;
  }
  // The 38-byte time part in a 34-byte view: cut, never past the end.
  for (size_t room = 34; room < 60; ++room) {
    Out out(room);
    const size_t n =
        FormatLogPrefix(LogSeverity::kInfo, olvt::FromUnixSeconds(1700000000),
                        77, "f.cc", 9, PrefixFormat::kPlainPrefix, out.view);
    EXPECT_LE(n, room);
    EXPECT_EQ(n, out.Written().size());
    EXPECT_TRUE(out.GuardIntact(room)) << room;
    EXPECT_EQ(out.Written(),
              std::string("I0000 00:00:1700000000.000000      77 f.cc:9] ")
                  .substr(0, n))
        << room;
  }
  Out out(34);
  FormatLogPrefix(LogSeverity::kInfo, olvt::FromUnixSeconds(1700000000), 77,
                  "f.cc", 9, PrefixFormat::kPlainPrefix, out.view);
  EXPECT_EQ(out.view.size(), 0u);
}

TEST(FormatLogMessageTest, WholeLine) {
  // The civil time is passed in, so this needs no log time zone.
  EXPECT_EQ(FormatLogMessage(LogSeverity::kWarning,
                             olvt::CivilSecond(2024, 3, 9, 8, 7, 6),
                             olvt::Microseconds(5), -3, "x.cc", 77,
                             PrefixFormat::kRawPrefix, "hello"),
            "W0309 08:07:06.000005      -3 x.cc:77] RAW: hello");
  // An empty message leaves the prefix with its trailing space, and no newline is added.
  EXPECT_EQ(FormatLogMessage(static_cast<LogSeverity>(9),
                             olvt::CivilSecond(2024, 12, 31, 23, 59, 59),
                             olvt::Microseconds(999999), 12345678, "y", 1,
                             PrefixFormat::kPlainPrefix, ""),
            "U1231 23:59:59.999999 12345678 y:1] ");
}

}  // namespace
