// Text forms of Time and civil times: RFC 3339's own examples (section
// 5.8) and RFC 1123 form, the infinite instants, the local zone read on
// each call, and civil times of every grain and of extreme years.

#include <stdlib.h>

#include <memory>
#include <sstream>
#include <string>

#include "gtest/gtest.h"
#include "olvt/time/civil_time.h"
#include "olvt/time/time.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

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
  EXPECT_EQ(FormatTime(RFC3339_sec, UnixEpoch() + Milliseconds(1500), UTCTimeZone()),
            "1970-01-01T00:00:01+00:00");
  EXPECT_EQ(FormatTime(RFC1123_full, UnixEpoch(), UTCTimeZone()),
            "Thu, 01 Jan 1970 00:00:00 +0000");
  EXPECT_EQ(FormatTime(RFC1123_no_wday, FromUnixSeconds(851042397),
                       FixedTimeZone(-8 * 3600)),
            "19 Dec 1996 16:39:57 -0800");
}

TEST(FormatTime, InfiniteInstantsHaveTheirOwnText) {
  for (const char* format : {RFC3339_full, "%Y", ""}) {
    EXPECT_EQ(FormatTime(format, InfiniteFuture(), UTCTimeZone()), "infinite-future");
    EXPECT_EQ(FormatTime(format, InfinitePast(), UTCTimeZone()), "infinite-past");
  }
  EXPECT_EQ(UnparseFlag(InfinitePast()), "infinite-past");
  EXPECT_EQ(OlvtUnparseFlag(UnixEpoch()), "1970-01-01T00:00:00+00:00");
}

TEST(FormatTime, TheOneArgumentFormUsesTheLocalZoneOfTheMoment) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", "Fixed/UTC+09:00:00", 1);
  EXPECT_EQ(FormatTime(UnixEpoch()), "1970-01-01T09:00:00+09:00");
  setenv("TZ", "Fixed/UTC-02:30:00", 1);
  EXPECT_EQ(FormatTime(UnixEpoch()), "1969-12-31T21:30:00-02:30");
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
}

TEST(FormatCivilTime, EveryGrainAndYear) {
  EXPECT_EQ(FormatCivilTime(CivilSecond(2024, 3, 10, 2, 30, 0)), "2024-03-10T02:30:00");
  EXPECT_EQ(FormatCivilTime(CivilMinute(2024, 3, 10, 2, 30)), "2024-03-10T02:30");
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

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
