// Fixed-offset zone names and abbreviations: accepted and rejected names,
// the round trip through every offset of a day, and the NUL that must not
// read as a digit.

#include "olvt/time/internal/chrn/time_zone_fixed.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "gtest/gtest.h"

namespace olvt {
// Checks three functions against each other: FixedOffsetFromName parses a name into seconds,
// FixedOffsetToName writes the name back, and FixedOffsetToAbbr gives the short form. Tables pin
// chosen inputs first, and a loop over -86400..86400 then feeds each written name to the parser
// and compares both texts with snprintf. The tests share no state. Parsing tests preset the output
// to 12345, so that both a missing write and an unwanted one show.
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {
namespace {

TEST(FixedOffsetFromName, AcceptsUtcAndTheFixedForm) {
  struct Case {
    const char* name;
    std::int64_t offset;
  };
  // Only the total is bounded, at 24 hours either way; minutes and seconds may exceed 59.
  // "+00:99:00" is 99 * 60 = 5940.
  const Case kCases[] = {
      {"UTC", 0},
      {"UTC0", 0},
      {"Fixed/UTC+00:00:00", 0},
      {"Fixed/UTC-00:00:00", 0},
      {"Fixed/UTC+01:00:00", 3600},
      {"Fixed/UTC-05:30:00", -19800},
      {"Fixed/UTC+24:00:00", 86400},
      {"Fixed/UTC-24:00:00", -86400},
      {"Fixed/UTC+00:99:00", 5940},
      {"Fixed/UTC+00:00:99", 99},
      {"Fixed/UTC-00:00:01", -1},
      {"Fixed/UTC+23:59:59", 86399},
  };
  for (const Case& c : kCases) {
    seconds offset(12345);
    EXPECT_TRUE(FixedOffsetFromName(c.name, &offset)) << c.name;
    EXPECT_EQ(offset.count(), c.offset) << c.name;
  }
}

TEST(FixedOffsetFromName, RejectsEverythingElse) {
  // '/' and ':' are the characters just before '0' and just after '9', so "/0" and ":0" catch a
  // digit range that is off by one at either end.
  const std::string kNames[] = {
      "",
      "utc",
      "UTC+0",
      "UTC00",
      "GMT",
      "Fixed/UTC",
      "Fixed/UTC+24:00:01",
      "Fixed/UTC-24:00:01",
      "Fixed/UTC+99:00:00",
      "Fixed/UTC01:00:00",
      "Fixed/UTC 01:00:00",
      "Fixed/UTC+01:00:0",
      "Fixed/UTC+01:00:000",
      "Fixed/UTC+1:00:00",
      "Fixed/UTC+01-00:00",
      "Fixed/UTC+01:00-00",
      "Fixed/UTC+0a:00:00",
      "Fixed/UTC+01:0x:00",
      "Fixed/UTC+01:00:/0",
      "Fixed/UTC+01:00::0",
      "Fixed/UTc+01:00:00",
      "fixed/UTC+01:00:00",
      "Fixed/UTC+01:00:00 ",
      "America/New_York",
  };
  for (const std::string& name : kNames) {
    seconds offset(12345);
    EXPECT_FALSE(FixedOffsetFromName(name, &offset)) << name;
    // A rejected name must leave the caller's value as it was.
    EXPECT_EQ(offset.count(), 12345) << name;
  }
}

TEST(FixedOffsetFromName, AnEmbeddedNulIsNotADigit) {
  // A character search of "0123456789" also finds the terminating NUL,
  // which would read "0\0" as 10 hours; each position must fail.
  const std::string base = "Fixed/UTC+01:02:03";
  // The six digit positions of the base name; 9 holds the sign, 12 and 15 the colons.
  for (const std::size_t at : {10u, 11u, 13u, 14u, 16u, 17u}) {
    std::string name = base;
    name[at] = '\0';
    seconds offset(12345);
    EXPECT_FALSE(FixedOffsetFromName(name, &offset)) << at;
    EXPECT_EQ(offset.count(), 12345) << at;
  }
  seconds offset(12345);
  // The explicit length keeps the NUL in the string; without it the name would be plain "UTC",
  // which is accepted.
  EXPECT_FALSE(FixedOffsetFromName(std::string("UTC\0", 4), &offset));
  EXPECT_FALSE(FixedOffsetFromName(std::string("UTC0\0", 5), &offset));
  EXPECT_EQ(offset.count(), 12345);
}

TEST(FixedOffsetToName, NamesOffsetsWithinADay) {
  EXPECT_EQ(FixedOffsetToName(seconds(0)), "UTC");
  EXPECT_EQ(FixedOffsetToName(seconds(3600)), "Fixed/UTC+01:00:00");
  EXPECT_EQ(FixedOffsetToName(seconds(-1)), "Fixed/UTC-00:00:01");
  EXPECT_EQ(FixedOffsetToName(seconds(-19800)), "Fixed/UTC-05:30:00");
  EXPECT_EQ(FixedOffsetToName(seconds(86400)), "Fixed/UTC+24:00:00");
  EXPECT_EQ(FixedOffsetToName(seconds(-86400)), "Fixed/UTC-24:00:00");
  // Past 24 hours the name falls back to "UTC", so such an offset does not survive a round trip:
  // it reads back as 0.
  EXPECT_EQ(FixedOffsetToName(seconds(86401)), "UTC");
  EXPECT_EQ(FixedOffsetToName(seconds(-86401)), "UTC");
  // INT64_MIN has no positive counterpart, so the range has to be checked before the sign is
  // dropped.
  EXPECT_EQ(FixedOffsetToName(seconds(INT64_MIN)), "UTC");
  EXPECT_EQ(FixedOffsetToName(seconds(INT64_MAX)), "UTC");
}

TEST(FixedOffsetToAbbr, DropsZeroSecondsThenZeroMinutes) {
  struct Case {
    std::int64_t offset;
    const char* abbr;
  };
  // Zero minutes go only when the seconds are zero too: 36001 is 10:00:01 and stays "+100001",
  // since "+1001" already means 36060, 10:01.
  const Case kCases[] = {
      {0, "UTC"},         {19800, "+0530"}, {-28800, "-08"}, {3723, "+010203"},
      {3600, "+01"},      {-1, "-000001"},  {60, "+0001"},   {86400, "+24"},
      {86401, "UTC"},     {-86400, "-24"},  {-86401, "UTC"}, {36060, "+1001"},
      {36001, "+100001"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(FixedOffsetToAbbr(seconds(c.offset)), c.abbr) << c.offset;
  }
}

TEST(FixedOffset, EveryOffsetOfADayRoundTripsAndMatchesPrintf) {
  for (std::int64_t s = -86400; s <= 86400; ++s) {
    const std::string name = FixedOffsetToName(seconds(s));
    seconds back(12345);
    ASSERT_TRUE(FixedOffsetFromName(name, &back)) << s;
    ASSERT_EQ(back.count(), s) << name;
    // Zero is named "UTC", without sign or fields, so only its round trip is checked.
    if (s == 0) continue;
    // glibc's printf as the oracle of the text.
    const std::int64_t a = s < 0 ? -s : s;
    char want[32];
    std::snprintf(want, sizeof(want), "Fixed/UTC%c%02d:%02d:%02d",
                  s < 0 ? '-' : '+', static_cast<int>(a / 3600),
                  static_cast<int>(a / 60 % 60), static_cast<int>(a % 60));
    ASSERT_EQ(name, want);
    // In want, the sign and hours start at 9, the minutes at 13 and the seconds at 16. For -19800,
    // "Fixed/UTC-05:30:00" gives "-05", then "30" as 19800 % 3600 is 1800, and no seconds:
    // "-0530".
    std::string abbr(want + 9, 3);
    if (a % 3600 != 0) abbr += std::string(want + 13, 2);
    if (a % 60 != 0) abbr += std::string(want + 16, 2);
    ASSERT_EQ(FixedOffsetToAbbr(seconds(s)), abbr) << s;
  }
}

}  // namespace
}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt
