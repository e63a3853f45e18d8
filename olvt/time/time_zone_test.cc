// TimeZone conversions: At both ways with the infinities and saturation,
// transitions, Time::In, ConvertDateTime, FromTM and ToTM. The oracle is
// glibc: localtime_r (with TZ set and tzset) for ToTM and Time::In over
// random instants in several zones, mktime for FromTM on unique times,
// and Python's zoneinfo values for a gap and an overlap in New York.

#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <type_traits>

#include "gtest/gtest.h"
#include "olvt/base/testing/exception_safety.h"
#include "olvt/base/testing/scoped_env.h"
#include "olvt/time/civil_time.h"
#include "olvt/time/internal/chrn/time_zone_impl.h"
#include "olvt/time/time.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

bool HaveZone(const std::string& name) {
  return access(("/usr/share/zoneinfo/" + name).c_str(), R_OK) == 0;
}

#define REQUIRE_ZONE(name)                                              \
  if (!HaveZone(name)) {                                                \
    GTEST_SKIP() << name << " is not installed in /usr/share/zoneinfo"; \
  }

TimeZone Load(const char* name) {
  TimeZone tz;
  EXPECT_TRUE(LoadTimeZone(name, &tz)) << name;
  return tz;
}

TEST(TimeZone, LoadsByNameAndFallsBackToUTC) {
  TimeZone tz = FixedTimeZone(3600);
  EXPECT_FALSE(LoadTimeZone("No/Such_Zone", &tz));
  EXPECT_EQ(tz, UTCTimeZone());
  EXPECT_EQ(tz.name(), "UTC");
  EXPECT_EQ(TimeZone(), UTCTimeZone());
  EXPECT_EQ(FixedTimeZone(-19800).name(), "Fixed/UTC-05:30:00");
  EXPECT_EQ(FixedTimeZone(0), UTCTimeZone());
  ASSERT_TRUE(LoadTimeZone("Fixed/UTC+05:30:00", &tz));
  EXPECT_EQ(tz.At(UnixEpoch()).offset, 19800);
}

TEST(TimeZone, AtTimeMatchesLocaltimeR) {
  const char* const zones[] = {"America/New_York",    "Europe/Dublin",
                               "Australia/Lord_Howe", "Asia/Kolkata",
                               "America/St_Johns",    "Pacific/Chatham"};
  for (const char* name : zones) {
    if (!HaveZone(name)) continue;
    const TimeZone tz = Load(name);
    base_internal::ScopedEnv env("TZ", name);
    uint64_t x = 88172645463325252ULL;
    for (int i = 0; i != 2000; ++i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      // 1800 to 2200, with a random fraction.
      const int64_t s = -5364662400 + static_cast<int64_t>(x % 12622780800ULL);
      const Time t = FromUnixSeconds(s) +
                     Nanoseconds(static_cast<int64_t>(x % 1000000000));
      const time_t tt = static_cast<time_t>(s);
      struct tm want;
      ASSERT_NE(localtime_r(&tt, &want), nullptr);
      const struct tm got = ToTM(t, tz);
      ASSERT_EQ(got.tm_year, want.tm_year) << name << " " << s;
      ASSERT_EQ(got.tm_mon, want.tm_mon) << name << " " << s;
      ASSERT_EQ(got.tm_mday, want.tm_mday) << name << " " << s;
      ASSERT_EQ(got.tm_hour, want.tm_hour) << name << " " << s;
      ASSERT_EQ(got.tm_min, want.tm_min) << name << " " << s;
      ASSERT_EQ(got.tm_sec, want.tm_sec) << name << " " << s;
      ASSERT_EQ(got.tm_wday, want.tm_wday) << name << " " << s;
      ASSERT_EQ(got.tm_yday, want.tm_yday) << name << " " << s;
      ASSERT_EQ(got.tm_isdst, want.tm_isdst) << name << " " << s;
      ASSERT_EQ(got.tm_gmtoff, 0);  // left zero
      const Time::CivilParts cp = t.In(tz);
      ASSERT_EQ(cp.offset, want.tm_gmtoff) << name << " " << s;
      ASSERT_STREQ(cp.abbr, want.tm_zone) << name << " " << s;
      ASSERT_EQ(cp.weekday, want.tm_wday == 0 ? 7 : want.tm_wday);
      ASSERT_EQ(cp.yearday, want.tm_yday + 1);
      ASSERT_EQ(cp.subsecond, t - FromUnixSeconds(s));
      // Unique local times read back through mktime's answer.
      const TimeZone::CivilMapping m = tz.At(tz.At(t).civil);
      if (m.kind == TimeZone::CivilMapping::kUnique) {
        struct tm probe = want;
        probe.tm_isdst = -1;
        ASSERT_EQ(ToUnixSeconds(FromTM(want, tz)),
                  static_cast<int64_t>(mktime(&probe)))
            << name << " " << s;
      }
    }
  }
}

TEST(TimeZone, SubsecondsAndInfinities) {
  const TimeZone utc = UTCTimeZone();
  const TimeZone::InstantInfo a = utc.At(UnixEpoch() + Milliseconds(1250));
  EXPECT_EQ(a.civil, CivilSecond(1970, 1, 1, 0, 0, 1));
  EXPECT_EQ(a.subsecond, Milliseconds(250));
  EXPECT_STREQ(a.abbr, "UTC");

  const TimeZone::InstantInfo f = utc.At(InfiniteFuture());
  EXPECT_EQ(f.civil, CivilSecond(std::numeric_limits<int64_t>::max(), 12, 31,
                                 23, 59, 59));
  EXPECT_EQ(f.subsecond, InfiniteDuration());
  EXPECT_STREQ(f.abbr, "-00");
  EXPECT_EQ(f.offset, 0);
  const TimeZone::InstantInfo p = utc.At(InfinitePast());
  EXPECT_EQ(p.civil,
            CivilSecond(std::numeric_limits<int64_t>::min(), 1, 1, 0, 0, 0));
  EXPECT_EQ(p.subsecond, -InfiniteDuration());
  EXPECT_STREQ(p.abbr, "-00");

  const Time::CivilParts cf = InfiniteFuture().In(utc);
  EXPECT_EQ(cf.weekday, 4);
  EXPECT_EQ(cf.yearday, 365);
  const Time::CivilParts cpast = InfinitePast().In(utc);
  EXPECT_EQ(cpast.weekday, 7);
  EXPECT_EQ(cpast.yearday, 1);

  // The largest civil second cannot be an instant: infinite future, in
  // every kind of zone; likewise the smallest.
  for (TimeZone tz : {utc, FixedTimeZone(-36000), FixedTimeZone(50400)}) {
    const TimeZone::CivilMapping m = tz.At(
        CivilSecond(std::numeric_limits<int64_t>::max(), 12, 31, 23, 59, 59));
    EXPECT_EQ(m.before, InfiniteFuture());
    EXPECT_EQ(m.transition, InfiniteFuture());
    EXPECT_EQ(m.after, InfiniteFuture());
    const TimeZone::CivilMapping n =
        tz.At(CivilSecond(std::numeric_limits<int64_t>::min(), 1, 1, 0, 0, 0));
    EXPECT_EQ(n.before, InfinitePast());
  }
  // The instants at the ends of int64 seconds are finite and map back.
  const Time last = FromUnixSeconds(std::numeric_limits<int64_t>::max());
  EXPECT_EQ(utc.At(utc.At(last).civil).before, last);
}

TEST(TimeZone, SkippedAndRepeatedCivilTimes) {
  REQUIRE_ZONE("America/New_York");
  const TimeZone nyc = Load("America/New_York");
  // Python 3 zoneinfo: fold=0 gives `before`, fold=1 `after`.
  TimeZone::CivilMapping m = nyc.At(CivilSecond(2024, 3, 10, 2, 30, 0));
  EXPECT_EQ(m.kind, TimeZone::CivilMapping::kSkipped);
  EXPECT_EQ(ToUnixSeconds(m.before), 1710055800);
  EXPECT_EQ(ToUnixSeconds(m.transition), 1710054000);
  EXPECT_EQ(ToUnixSeconds(m.after), 1710052200);
  m = nyc.At(CivilSecond(2024, 11, 3, 1, 30, 0));
  EXPECT_EQ(m.kind, TimeZone::CivilMapping::kRepeated);
  EXPECT_EQ(ToUnixSeconds(m.before), 1730611800);
  EXPECT_EQ(ToUnixSeconds(m.transition), 1730613600);
  EXPECT_EQ(ToUnixSeconds(m.after), 1730615400);

  // FromTM: tm_isdst -1 (or 1) takes the earlier, 0 the later instant.
  struct tm tm = {};
  tm.tm_year = 124;
  tm.tm_mon = 10;
  tm.tm_mday = 3;
  tm.tm_hour = 1;
  tm.tm_min = 30;
  tm.tm_isdst = -1;
  EXPECT_EQ(ToUnixSeconds(FromTM(tm, nyc)), 1730611800);
  tm.tm_isdst = 0;
  EXPECT_EQ(ToUnixSeconds(FromTM(tm, nyc)), 1730615400);

  TimeZone::CivilTransition tr;
  ASSERT_TRUE(
      nyc.NextTransition(FromUnixSeconds(1704067200) + Milliseconds(500), &tr));
  EXPECT_EQ(tr.old_civil, CivilSecond(2024, 3, 10, 2, 0, 0));
  EXPECT_EQ(tr.new_civil, CivilSecond(2024, 3, 10, 3, 0, 0));
  ASSERT_TRUE(nyc.PrevTransition(FromUnixSeconds(1704067200), &tr));
  EXPECT_EQ(tr.new_civil, CivilSecond(2023, 11, 5, 1, 0, 0));
  EXPECT_FALSE(UTCTimeZone().NextTransition(UnixEpoch(), &tr));
}

TEST(ConvertDateTime, NormalisesAndSaturates) {
  const TimeZone utc = UTCTimeZone();
  DateTimeConversion c = ConvertDateTime(2024, 2, 30, 0, 0, 0, utc);
  EXPECT_TRUE(c.normalized);
  EXPECT_EQ(c.kind, DateTimeConversion::kUnique);
  EXPECT_EQ(utc.At(c.before).civil, CivilSecond(2024, 3, 1, 0, 0, 0));
  c = ConvertDateTime(2024, 2, 29, 23, 59, 59, utc);
  EXPECT_FALSE(c.normalized);
  c = ConvertDateTime(300000000001, 1, 1, 0, 0, 0, utc);
  EXPECT_EQ(c.before, InfiniteFuture());
  EXPECT_EQ(c.after, InfiniteFuture());
  EXPECT_TRUE(c.normalized);
  c = ConvertDateTime(-300000000001, 1, 1, 0, 0, 0, utc);
  EXPECT_EQ(c.transition, InfinitePast());
  // Within the limit but past what Time holds.
  c = ConvertDateTime(300000000000, 1, 1, 0, 0, 0, utc);
  EXPECT_EQ(c.before, InfiniteFuture());
  if (HaveZone("America/New_York")) {
    c = ConvertDateTime(2024, 3, 10, 2, 30, 0, Load("America/New_York"));
    EXPECT_EQ(c.kind, DateTimeConversion::kSkipped);
  }
}

TEST(ToTM, SaturatesTheYear) {
  const TimeZone utc = UTCTimeZone();
  const Time far = ConvertDateTime(3000000000, 1, 1, 0, 0, 0, utc).before;
  EXPECT_EQ(ToTM(far, utc).tm_year, INT_MAX - 1900);
  const Time early = ConvertDateTime(-3000000000, 1, 1, 0, 0, 0, utc).before;
  EXPECT_EQ(ToTM(early, utc).tm_year, INT_MIN);
  const struct tm epoch = ToTM(UnixEpoch(), utc);
  EXPECT_EQ(epoch.tm_year, 70);
  EXPECT_EQ(epoch.tm_wday, 4);  // Thursday
  EXPECT_EQ(epoch.tm_zone, nullptr);
  // tm_mon INT_MAX does not overflow.
  struct tm tm = {};
  tm.tm_mon = INT_MAX;
  tm.tm_mday = 1;
  const Time t = FromTM(tm, utc);
  EXPECT_EQ(utc.At(t).civil, CivilSecond(1900 + 1, INT_MAX - 11, 1, 0, 0, 0));
}

TEST(CivilTime, PublicAliasesAreTheirOwnTypes) {
  CivilDay d(2024, 2, 28);
  d += 2;
  EXPECT_EQ(d, CivilDay(2024, 3, 1));
  const CivilSecond cs(d.year(), d.month(), d.day(), 25, 0, 0);
  EXPECT_EQ(cs, CivilSecond(2024, 3, 2, 1, 0, 0));
  EXPECT_EQ(GetWeekday(cs), Weekday::saturday);
  EXPECT_EQ(GetYearDay(cs), 62);
  EXPECT_EQ(NextWeekday(d, Weekday::monday), CivilDay(2024, 3, 4));
  EXPECT_EQ(PrevWeekday(d, Weekday::friday), CivilDay(2024, 2, 23));
  // Distinct from the engine's types, which they convert to and from.
  static_assert(
      !std::is_same<CivilSecond, time_internal::chrn::civil_second>::value,
      "public and engine civil types must differ");
  const time_internal::chrn::civil_second engine = cs;
  EXPECT_EQ(CivilSecond(engine), cs);
}

// LoadTimeZone with each of its allocations failing in turn (once, and
// from then on): it throws std::bad_alloc or loads the zone, never reports
// a failed load; a throw leaks nothing and leaves no trace in the registry,
// so the next load reads the zone.
TEST(TimeZone, LoadThrowsOrLoadsUnderAFailingAllocation) {
  REQUIRE_ZONE("America/New_York");
  using base_internal::FailureMode;
  using base_internal::FailureModeName;
  using base_internal::FailureRun;
  using base_internal::kFailureModes;
  using base_internal::RunWithFailingAllocation;
  const Time summer = FromUnixSeconds(1719792000);  // 2024-07-01 UTC
  // First use makes the registry itself, which lives for ever.
  Load("America/New_York");
  for (const FailureMode mode : kFailureModes) {
    SCOPED_TRACE(FailureModeName(mode));
    const long points = base_internal::SweepFailurePoints([&](long k) {
      time_internal::chrn::time_zone::Impl::ClearTimeZoneMapTestOnly();
      TimeZone tz = FixedTimeZone(3600);
      bool ok = false;
      FailureRun run;
      {
        base_internal::ScopedHeapCheck heap;
        run = RunWithFailingAllocation(
            k, mode, [&] { ok = LoadTimeZone("America/New_York", &tz); });
        if (run.threw) {
          EXPECT_EQ(heap.leaked_blocks(), 0) << k;
          EXPECT_EQ(tz, FixedTimeZone(3600)) << k;  // untouched
        }
      }
      if (!run.threw) {
        EXPECT_TRUE(ok) << k;
        EXPECT_EQ(tz.At(summer).offset, -4 * 3600) << k;
      }
      EXPECT_EQ(Load("America/New_York").At(summer).offset, -4 * 3600) << k;
      // A failure that was absorbed (a sort's buffer falls back without
      // one) is not the end of the sweep.
      return run.completed;
    });
    // The reading of the zone data allocates, not only the registry.
    EXPECT_GT(points, 4);
  }
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
