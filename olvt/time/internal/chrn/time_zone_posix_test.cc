// POSIX TZ rule strings: accepted and rejected texts, the second of a
// rule point in every kind of year against a day-by-day count, and the
// transition instants against glibc's own reading of the same rules.

#include "olvt/time/internal/chrn/time_zone_posix.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/base/testing/scoped_env.h"
#include "olvt/time/internal/chrn/civil_time.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {
namespace {

std::string Point(const PosixRulePoint& p) {
  char buf[64];
  switch (p.form) {
    case PosixRulePoint::Form::kJulian:
      std::snprintf(buf, sizeof(buf), "J%d", p.day);
      break;
    case PosixRulePoint::Form::kZeroBased:
      std::snprintf(buf, sizeof(buf), "%d", p.day);
      break;
    case PosixRulePoint::Form::kMonthWeekDay:
      std::snprintf(buf, sizeof(buf), "M%d.%d.%d", p.month, p.week, p.weekday);
      break;
  }
  return std::string(buf) + "/" + std::to_string(p.time_of_day);
}

// A compact text of every field, for tables of expectations.
std::string Describe(const PosixTimeZone& tz) {
  std::string s =
      "<" + tz.standard_abbr + ">" + std::to_string(tz.standard_offset);
  if (tz.daylight_abbr.empty() && tz.daylight_offset == 0) return s;
  return s + " <" + tz.daylight_abbr + ">" +
         std::to_string(tz.daylight_offset) + " " + Point(tz.daylight_start) +
         " " + Point(tz.daylight_end);
}

TEST(ParsePosixSpec, AcceptsTheGrammar) {
  struct Case {
    const char* spec;
    const char* want;
  };
  const Case kCases[] = {
      {"UTC0", "<UTC>0"},
      {"EST5", "<EST>-18000"},
      {"JST-9", "<JST>32400"},
      {"<+0530>-5:30", "<+0530>19800"},
      {"<>0", "<>0"},
      {"<-03>3", "<-03>-10800"},
      {"ABC+1:02:03", "<ABC>-3723"},
      {"ABC-24", "<ABC>86400"},
      {"ABC24:59:59", "<ABC>-89999"},
      {"EST5EDT,M3.2.0,M11.1.0",
       "<EST>-18000 <EDT>-14400 M3.2.0/7200 M11.1.0/7200"},
      {"EST5EDT,M3.2.0/-1,M11.1.0/26",
       "<EST>-18000 <EDT>-14400 M3.2.0/-3600 M11.1.0/93600"},
      {"EST5EDT4,M3.2.0/2:30,M11.1.0/1:15:30",
       "<EST>-18000 <EDT>-14400 M3.2.0/9000 M11.1.0/4530"},
      {"CET-1CEST,M3.5.0,M10.5.0/3",
       "<CET>3600 <CEST>7200 M3.5.0/7200 M10.5.0/10800"},
      {"IST-1GMT0,M10.5.0,M3.5.0/1",
       "<IST>3600 <GMT>0 M10.5.0/7200 M3.5.0/3600"},
      {"AAA3BBB,J60/0,J300", "<AAA>-10800 <BBB>-7200 J60/0 J300/7200"},
      {"AAA3BBB,59/0,300", "<AAA>-10800 <BBB>-7200 59/0 300/7200"},
      {"AAA3BBB,0/0,J365/25", "<AAA>-10800 <BBB>-7200 0/0 J365/90000"},
      {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0",
       "<-02>-7200 <-01>-3600 M3.5.0/-3600 M10.5.0/0"},
      {"XXX3YYY,M1.1.0/167,M12.5.6/-167",
       "<XXX>-10800 <YYY>-7200 M1.1.0/601200 M12.5.6/-601200"},
      {"XXX3YYY,M1.1.0/+167:59:59,M12.5.6/-167:59:59",
       "<XXX>-10800 <YYY>-7200 M1.1.0/604799 M12.5.6/-604799"},
      {"XXX3<>,M1.1.0,M12.5.6", "<XXX>-10800 <>-7200 M1.1.0/7200 M12.5.6/7200"},
      {"A:B3", "<A:B>-10800"},  // any other character joins an abbreviation
      {"EST5EDT4", "<EST>-18000 <EDT>-14400 J0/7200 J0/7200"},
      {"EST5EDT4,M3.2.0", "<EST>-18000 <EDT>-14400 M3.2.0/7200 J0/7200"},
  };
  for (const Case& c : kCases) {
    PosixTimeZone tz;
    EXPECT_TRUE(ParsePosixSpec(c.spec, &tz)) << c.spec;
    EXPECT_EQ(Describe(tz), c.want) << c.spec;
  }
}

// The text may be an abbreviation field of the rule being filled: the
// parse gives what parsing a copy of it (taken before the call) gives.
TEST(ParsePosixSpec, TextInAFieldOfTheResultActsAsACopy) {
  struct Field {
    const char* name;
    std::string PosixTimeZone::*member;
  } const kFields[] = {{"standard_abbr", &PosixTimeZone::standard_abbr},
                       {"daylight_abbr", &PosixTimeZone::daylight_abbr}};
  const char* const kSpecs[] = {
      "EST5EDT,M3.2.0,M11.1.0",
      "CET-1CEST,M3.5.0,M10.5.0/3",
      "<-03>3",
      "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",
      "EST5EDT,M3.2.0",  // malformed
  };
  for (const Field& f : kFields) {
    for (const char* spec : kSpecs) {
      SCOPED_TRACE(std::string(f.name) + " holds " + spec);
      PosixTimeZone aliased, copied;
      aliased.*f.member = spec;
      copied.*f.member = spec;
      const std::string copy = copied.*f.member;
      const bool aliased_ok = ParsePosixSpec(aliased.*f.member, &aliased);
      const bool copied_ok = ParsePosixSpec(copy, &copied);
      EXPECT_EQ(aliased_ok, copied_ok);
      if (copied_ok) {
        EXPECT_EQ(Describe(aliased), Describe(copied));
      }
    }
  }
}

TEST(ParsePosixSpec, DaylightOffsetDefaultsToAnHourAheadOfStandard) {
  PosixTimeZone tz;
  ASSERT_TRUE(ParsePosixSpec("NZST-12NZDT,M9.5.0,M4.1.0/3", &tz));
  EXPECT_EQ(tz.standard_offset, 12 * 3600);
  EXPECT_EQ(tz.daylight_offset, 13 * 3600);
  EXPECT_TRUE(tz.daylight_start.HasDate());
  EXPECT_TRUE(tz.daylight_end.HasDate());
}

TEST(ParsePosixSpec, ADaylightRuleWithoutDatesLeavesThemUnset) {
  // Left open by the grammar: the rule parses, its dates stay absent and
  // only their times of day are set (here the first from "/3").
  PosixTimeZone tz;
  ASSERT_TRUE(ParsePosixSpec("EST5EDT4/3", &tz));
  EXPECT_FALSE(tz.daylight_start.HasDate());
  EXPECT_FALSE(tz.daylight_end.HasDate());
  EXPECT_EQ(tz.daylight_start.time_of_day, 3 * 3600);
  EXPECT_EQ(tz.daylight_end.time_of_day, 7200);
}

TEST(ParsePosixSpec, RejectsMalformedText) {
  const std::string kSpecs[] = {
      "",
      ":America/New_York",
      ":UTC0",
      "UTC",
      "EST",
      "ES5",
      "E5",
      "5",
      "<EST5",
      "<EST>",
      "EST+",
      "EST-",
      "EST:30",
      "EST25",
      "EST5:60",
      "EST5:30:60",
      "EST5:",
      "EST5::",
      "EST2147483648",
      "EST99999999999999999999",
      "EST5EDT",  // daylight needs an offset or a date
      "EST5ED,M3.2.0,M11.1.0",
      "EST5EDT,",
      "EST5EDT,M3.2.0,",
      "EST5EDT,M13.2.0,M11.1.0",
      "EST5EDT,M0.2.0,M11.1.0",
      "EST5EDT,M3.6.0,M11.1.0",
      "EST5EDT,M3.0.0,M11.1.0",
      "EST5EDT,M3.2.7,M11.1.0",
      "EST5EDT,M3.2,M11.1.0",
      "EST5EDT,M3,M11.1.0",
      "EST5EDT,M3.2.0,M11.1.0/168",
      "EST5EDT,M3.2.0,M11.1.0/-168",
      "EST5EDT,M3.2.0,M11.1.0/1:60",
      "EST5EDT,M3.2.0,M11.1.0/",
      "EST5EDT,J0,J365",
      "EST5EDT,J1,J366",
      "EST5EDT,366,0",
      "EST5EDT,-1,0",
      "EST5EDT,M3.2.0,M11.1.0,",
      "EST5EDT,M3.2.0,M11.1.0 ",
      "EST5EDT,M3.2.0,M11.1.0x",
      "EST5EDT,M3.2.0,M11.1.0/2,M1.1.0",
      "EST5EDT4,M3.2.0,M11.1.0/2/3",
      "EST5 ",
      "EST5x",
      "EST5EDT4x",
  };
  for (const std::string& spec : kSpecs) {
    PosixTimeZone tz;
    EXPECT_FALSE(ParsePosixSpec(spec, &tz)) << spec;
  }
}

TEST(ParsePosixSpec, AcceptsOneDateAfterADefaultedOffset) {
  PosixTimeZone tz;
  ASSERT_TRUE(ParsePosixSpec("EST5EDT,M3.2.0", &tz));
  EXPECT_EQ(Describe(tz), "<EST>-18000 <EDT>-14400 M3.2.0/7200 J0/7200");
}

TEST(ParsePosixSpec, StopsAtAnEmbeddedNul) {
  PosixTimeZone tz;
  EXPECT_FALSE(ParsePosixSpec(std::string("UTC0\0", 5), &tz));
  EXPECT_FALSE(
      ParsePosixSpec(std::string("EST5EDT,M3.2.0,M11.1.0\0", 23), &tz));
  EXPECT_FALSE(ParsePosixSpec(std::string("<E\0T>5", 6), &tz));
  EXPECT_FALSE(ParsePosixSpec(std::string("EST\0", 4), &tz));
}

TEST(ParsePosixSpec, DiffersFromGlibcOnPurpose) {
  PosixTimeZone tz;
  // glibc takes a bare "EST5EDT" (with its built-in US rules); this
  // grammar wants a daylight offset or dates after the abbreviation.
  EXPECT_FALSE(ParsePosixSpec("EST5EDT", &tz));
  // glibc wants 3 or more characters inside <...>; here any text is an
  // abbreviation, even none.
  EXPECT_TRUE(ParsePosixSpec("<>0", &tz));
  EXPECT_TRUE(ParsePosixSpec("<A>0", &tz));
  // A leading ':' names a file for glibc; it is not a rule here.
  EXPECT_FALSE(ParsePosixSpec(":EST5", &tz));
}

// The day of the year (0-based) of a rule point found by walking the days
// of the year one by one: an independent reading of each date form.
int CountedDay(int year, const PosixRulePoint& p) {
  const civil_day jan1(year, 1, 1);
  switch (p.form) {
    case PosixRulePoint::Form::kZeroBased:
      return p.day;
    case PosixRulePoint::Form::kJulian: {
      // Day n counts the days of a 365-day year: skip February 29.
      int n = 0;
      for (civil_day d = jan1;; ++d) {
        if (d.month() == 2 && d.day() == 29) continue;
        if (++n == p.day) return static_cast<int>(d - jan1);
      }
    }
    case PosixRulePoint::Form::kMonthWeekDay: {
      std::vector<int> matches;
      for (civil_day d(year, p.month, 1); d.month() == p.month; ++d) {
        if (ToPosixWeekday(get_weekday(d)) == p.weekday) {
          matches.push_back(static_cast<int>(d - jan1));
        }
      }
      return p.week == 5 ? matches.back() : matches[p.week - 1];
    }
  }
  return -1;
}

bool IsLeap(int y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

TEST(TransitionOffsetInYear, MatchesADayByDayCountInEveryKindOfYear) {
  // 2016..2043 has each of the 14 combinations of leap year and weekday.
  for (int year = 2016; year != 2044; ++year) {
    const bool leap = IsLeap(year);
    const int jan1 = ToPosixWeekday(get_weekday(civil_day(year, 1, 1)));
    PosixRulePoint p;
    p.time_of_day = 0;
    p.form = PosixRulePoint::Form::kMonthWeekDay;
    for (int m = 1; m <= 12; ++m) {
      for (int w = 1; w <= 5; ++w) {
        for (int d = 0; d <= 6; ++d) {
          p.month = static_cast<std::int8_t>(m);
          p.week = static_cast<std::int8_t>(w);
          p.weekday = static_cast<std::int8_t>(d);
          ASSERT_EQ(TransitionOffsetInYear(leap, jan1, p),
                    CountedDay(year, p) * 86400LL)
              << year << " M" << m << "." << w << "." << d;
        }
      }
    }
    p.form = PosixRulePoint::Form::kJulian;
    for (int n = 1; n <= 365; ++n) {
      p.day = static_cast<std::int16_t>(n);
      ASSERT_EQ(TransitionOffsetInYear(leap, jan1, p),
                CountedDay(year, p) * 86400LL)
          << year << " J" << n;
    }
    p.form = PosixRulePoint::Form::kZeroBased;
    for (int n = 0; n <= 365; ++n) {
      p.day = static_cast<std::int16_t>(n);
      ASSERT_EQ(TransitionOffsetInYear(leap, jan1, p), n * 86400LL);
    }
  }
}

TEST(TransitionOffsetInYear, KnownDatesOf2024) {
  PosixTimeZone tz;
  ASSERT_TRUE(ParsePosixSpec("EST5EDT,M3.2.0,M11.1.0", &tz));
  // 2024 is a leap year whose 1 January is a Monday (POSIX weekday 1).
  EXPECT_EQ(TransitionOffsetInYear(true, 1, tz.daylight_start),
            69 * 86400 + 7200);  // 10 March
  EXPECT_EQ(TransitionOffsetInYear(true, 1, tz.daylight_end),
            307 * 86400 + 7200);  // 3 November

  PosixRulePoint p;
  p.time_of_day = 0;
  p.form = PosixRulePoint::Form::kJulian;
  p.day = 60;  // 1 March in every year
  EXPECT_EQ(TransitionOffsetInYear(false, 0, p), 59 * 86400);
  EXPECT_EQ(TransitionOffsetInYear(true, 0, p), 60 * 86400);
  p.day = 59;  // 28 February in every year
  EXPECT_EQ(TransitionOffsetInYear(true, 0, p), 58 * 86400);
  p.form = PosixRulePoint::Form::kZeroBased;
  p.day = 59;  // 29 February in a leap year
  EXPECT_EQ(TransitionOffsetInYear(true, 0, p), 59 * 86400);

  // Rule times before midnight and past the end of the day.
  ASSERT_TRUE(ParsePosixSpec("EST5EDT,M3.2.0/-1,M11.1.0/26", &tz));
  EXPECT_EQ(TransitionOffsetInYear(true, 1, tz.daylight_start),
            69 * 86400 - 3600);
  EXPECT_EQ(TransitionOffsetInYear(true, 1, tz.daylight_end),
            308 * 86400 + 7200);
}

TEST(ToPosixWeekday, CountsFromSunday) {
  EXPECT_EQ(ToPosixWeekday(weekday::sunday), 0);
  EXPECT_EQ(ToPosixWeekday(weekday::monday), 1);
  EXPECT_EQ(ToPosixWeekday(weekday::tuesday), 2);
  EXPECT_EQ(ToPosixWeekday(weekday::wednesday), 3);
  EXPECT_EQ(ToPosixWeekday(weekday::thursday), 4);
  EXPECT_EQ(ToPosixWeekday(weekday::friday), 5);
  EXPECT_EQ(ToPosixWeekday(weekday::saturday), 6);
}

// The UTC instants of a rule's two transitions in a year, computed the way
// the zone loader extends a zone from its rule.
struct Transitions {
  std::int64_t dst_start;
  std::int64_t dst_end;
};
Transitions InYear(const PosixTimeZone& tz, int year) {
  const std::int64_t jan1 = civil_second(year, 1, 1) - civil_second(1970);
  const bool leap = IsLeap(year);
  const int wd = ToPosixWeekday(get_weekday(civil_day(year, 1, 1)));
  return {jan1 + TransitionOffsetInYear(leap, wd, tz.daylight_start) -
              tz.standard_offset,
          jan1 + TransitionOffsetInYear(leap, wd, tz.daylight_end) -
              tz.daylight_offset};
}

// Rules that both this grammar and glibc read.
const char* const kSharedRules[] = {
    "EST5EDT,M3.2.0,M11.1.0",
    "EST5EDT,M3.2.0/-1,M11.1.0/26",
    "AAA3BBB,J60/0,J300",
    "AAA3BBB,59/0,300",
    "CET-1CEST,M3.5.0,M10.5.0/3",
    "NZST-12NZDT,M9.5.0,M4.1.0/3",
    "<-03>3<-02>,M3.5.0/-2,M10.5.0/-1",
    "<+0330>-3:30<+0430>,J79/24,J263/24",
    "XXX3YYY2:30,M1.1.1/100,M12.5.6/-100",
};

// glibc's localtime_r with TZ set to the rule is the oracle: one second
// before each computed instant the old offset is in effect, at it the new.
TEST(TransitionOffsetInYear, AgreesWithGlibcRuleHandling) {
  for (const char* rule : kSharedRules) {
    PosixTimeZone tz;
    ASSERT_TRUE(ParsePosixSpec(rule, &tz)) << rule;
    base_internal::ScopedEnv env("TZ", rule);
    for (int year = 1971; year <= 2037; ++year) {
      const Transitions tr = InYear(tz, year);
      struct {
        std::int64_t when;
        std::int64_t before, after;
      } const kChecks[] = {
          {tr.dst_start, tz.standard_offset, tz.daylight_offset},
          {tr.dst_end, tz.daylight_offset, tz.standard_offset},
      };
      for (const auto& c : kChecks) {
        struct tm tm;
        time_t t = static_cast<time_t>(c.when - 1);
        ASSERT_NE(localtime_r(&t, &tm), nullptr);
        EXPECT_EQ(tm.tm_gmtoff, c.before) << rule << " " << year << " " << t;
        t = static_cast<time_t>(c.when);
        ASSERT_NE(localtime_r(&t, &tm), nullptr);
        EXPECT_EQ(tm.tm_gmtoff, c.after) << rule << " " << year << " " << t;
      }
    }
  }
}

// zdump -v prints each transition as a pair of lines, one second apart;
// the second line of each pair gives the instant, in UT.
std::vector<std::int64_t> ZdumpTransitions(const std::string& rule, int year) {
  std::vector<std::int64_t> out;
  const std::string cmd = "zdump -v -c " + std::to_string(year) + "," +
                          std::to_string(year + 1) + " '" + rule +
                          "' 2>/dev/null";
  FILE* const p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char line[512];
  int n = 0;
  while (std::fgets(line, sizeof(line), p) != nullptr) {
    const char* const ut = std::strstr(line, "  ");
    if (ut == nullptr || std::strstr(line, " UT = ") == nullptr) continue;
    struct tm tm = {};
    if (strptime(ut + 2, "%a %b %d %H:%M:%S %Y UT", &tm) == nullptr) continue;
    if (n++ % 2 == 1) out.push_back(static_cast<std::int64_t>(timegm(&tm)));
  }
  pclose(p);
  return out;
}

TEST(TransitionOffsetInYear, AgreesWithZdump) {
  struct Case {
    const char* rule;
    std::int64_t start, end;
  };
  const Case kCases[] = {
      {"EST5EDT,M3.2.0/-1,M11.1.0/26", 1710043200, 1730700000},
      {"EST5EDT,M3.2.0,M11.1.0", 1710054000, 1730613600},
      {"AAA3BBB,J60/0,J300", 1709262000, 1730001600},
  };
  for (const Case& c : kCases) {
    PosixTimeZone tz;
    ASSERT_TRUE(ParsePosixSpec(c.rule, &tz));
    const Transitions tr = InYear(tz, 2024);
    EXPECT_EQ(tr.dst_start, c.start) << c.rule;
    EXPECT_EQ(tr.dst_end, c.end) << c.rule;
  }
  if (std::system("command -v zdump >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "zdump is not installed";
  }
  for (const char* rule : kSharedRules) {
    PosixTimeZone tz;
    ASSERT_TRUE(ParsePosixSpec(rule, &tz));
    for (const int year : {1999, 2024, 2037}) {
      const std::vector<std::int64_t> got = ZdumpTransitions(rule, year);
      const Transitions tr = InYear(tz, year);
      std::vector<std::int64_t> want = {tr.dst_start, tr.dst_end};
      if (want[0] > want[1]) std::swap(want[0], want[1]);
      EXPECT_EQ(got, want) << rule << " " << year;
    }
  }
}

}  // namespace
}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt
