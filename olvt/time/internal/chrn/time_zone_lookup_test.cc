// The zone registry and handles: UTC by its names, failures remembered as
// UTC, loading once, clearing, fixed offsets, the local zone from the
// platform property and the environment, "libc:" zones against glibc and
// the compiled data, data served through the factory hook (a version-1
// file cut from a Debian one), and every zone of the system's tzdata.

#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/base/testing/scoped_env.h"
#include "olvt/time/internal/chrn/civil_time.h"
#include "olvt/time/internal/chrn/testing/system_zones.h"
#include "olvt/time/internal/chrn/time_zone.h"
#include "olvt/time/internal/chrn/time_zone_impl.h"
#include "olvt/time/internal/chrn/time_zone_info.h"
#include "olvt/time/internal/chrn/time_zone_libc.h"
#include "olvt/time/internal/chrn/zone_info_file_sources.h"
#include "olvt/time/internal/chrn/zone_info_source.h"
#include "tovane/property_testing.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {
namespace {

constexpr char kZoneDir[] = "/usr/share/zoneinfo";

// Zone data of this program, served under names starting "Test/"; every
// other name goes to the library's own search. Counts what it is asked.
std::map<std::string, std::string>& TestZones() {
  // Allocated once and never freed, like the call counts below, so a lookup made while the program
  // shuts down still finds a live map.
  static auto* zones = new std::map<std::string, std::string>;
  return *zones;
}
// Calls per zone name. Tests clear it before the loads they watch. A load answered from the
// registry, or by a name that needs no data, adds no entry, so an empty map means that no source
// was asked for.
std::map<std::string, int>& FactoryCalls() {
  static auto* calls = new std::map<std::string, int>;
  return *calls;
}

// Serves a string it owns as zone data. pos_ never passes data_.size(), which keeps the unsigned
// subtractions in both methods from wrapping.
class StringSource : public ZoneInfoSource {
 public:
  explicit StringSource(std::string data) : data_(std::move(data)) {}
  std::size_t ReadBytes(void* ptr, std::size_t n) override {
    // A read past the end is shortened, not refused: with 10 bytes and pos_ at 4, asking for 8
    // copies 6, and the next read returns 0.
    n = std::min(n, data_.size() - pos_);
    std::memcpy(ptr, data_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  int SkipBytes(std::size_t n) override {
    // Unlike a read, a skip is all or nothing: with 6 bytes left, skipping 7 returns -1 and pos_
    // stays where it was.
    if (n > data_.size() - pos_) return -1;
    pos_ += n;
    return 0;
  }

 private:
  std::string data_;
  std::size_t pos_ = 0;
};

time_point<seconds> TP(std::int64_t t) {
  return time_point<seconds>(seconds(t));
}
std::int64_t Unix(const time_point<seconds>& tp) {
  return tp.time_since_epoch().count();
}

// Gives an empty string when the file cannot be opened, so a caller must check the size before
// indexing into the result.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool HaveZone(const std::string& name) {
  return access((std::string(kZoneDir) + "/" + name).c_str(), R_OK) == 0;
}

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body,
// ahead of any state that needs undoing; in a helper it would leave only the helper.
#define REQUIRE_ZONE(name)                                              \
  if (!HaveZone(name)) {                                                \
    GTEST_SKIP() << name << " is not installed in /usr/share/zoneinfo"; \
  }

}  // namespace
}  // namespace chrn

namespace chrn_extension {
namespace {

std::unique_ptr<chrn::ZoneInfoSource> TestFactory(
    const std::string& name, const ZoneInfoSourceFallback& fallback) {
  // Counted before the lookup, so a name for which no data is found counts as well.
  ++chrn::FactoryCalls()[name];
  const auto it = chrn::TestZones().find(name);
  if (it != chrn::TestZones().end()) {
    return std::unique_ptr<chrn::ZoneInfoSource>(
        new chrn::StringSource(it->second));
  }
  return fallback(name);
}

}  // namespace

// Defined outside the unnamed namespace to have external linkage. Through this variable the
// library's loads reach TestFactory.
ZoneInfoSourceFactory zone_info_source_factory = TestFactory;

}  // namespace chrn_extension

namespace chrn {
namespace {

TEST(LoadTimeZone, UTCByItsNamesBypassesTheRegistry) {
  for (const char* name : {"UTC", "UTC0", "Fixed/UTC+00:00:00"}) {
    FactoryCalls().clear();
    // A default handle already equals UTC, so the test starts from another zone to show that the
    // load really replaces the handle. The counts are cleared first, so the check below also shows
    // that the fixed zone asked for no data.
    time_zone tz = fixed_time_zone(seconds(60));
    EXPECT_TRUE(load_time_zone(name, &tz)) << name;
    EXPECT_EQ(tz, utc_time_zone()) << name;
    EXPECT_EQ(tz.name(), "UTC");
    EXPECT_TRUE(FactoryCalls().empty()) << name;
  }
  EXPECT_EQ(time_zone().name(), "UTC");
  EXPECT_EQ(time_zone(), utc_time_zone());
  // The built-in UTC is not the C-library zone, which describes itself as plain "UTC".
  EXPECT_EQ(utc_time_zone().description(), "#trans=12 #types=1 spec=''");
}

// A failed load returns false yet still leaves a usable handle. The count of 1 needs a name that
// no other test loads: if it were already remembered, the factory would not be called here at all.
TEST(LoadTimeZone, AFailedNameIsRememberedAsUTC) {
  FactoryCalls().clear();
  time_zone tz;
  EXPECT_FALSE(load_time_zone("No/Such_Zone", &tz));
  EXPECT_EQ(tz, utc_time_zone());
  EXPECT_EQ(tz.name(), "UTC");
  EXPECT_FALSE(load_time_zone("No/Such_Zone", &tz));
  EXPECT_EQ(FactoryCalls()["No/Such_Zone"], 1);  // read once only
}

// The first count of 1 holds only while Europe/Paris is not yet in the registry. The local-zone
// test that also loads it is defined later, and so runs later in the default order.
TEST(LoadTimeZone, LoadsEachNameOnceUntilTheMapIsCleared) {
  REQUIRE_ZONE("Europe/Paris");
  FactoryCalls().clear();
  time_zone a, b;
  ASSERT_TRUE(load_time_zone("Europe/Paris", &a));
  ASSERT_TRUE(load_time_zone("Europe/Paris", &b));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.name(), "Europe/Paris");
  EXPECT_EQ(FactoryCalls()["Europe/Paris"], 1);

  // Clearing forgets the names but must keep the zones themselves alive, since a is used again
  // below.
  time_zone::Impl::ClearTimeZoneMapTestOnly();
  time_zone c;
  ASSERT_TRUE(load_time_zone("Europe/Paris", &c));
  EXPECT_EQ(FactoryCalls()["Europe/Paris"], 2);
  // Same name and same data, yet unequal: handles compare by the loaded zone they refer to, not by
  // name.
  EXPECT_NE(a, c);
  // The old handle still works.
  EXPECT_EQ(a.lookup(TP(1719792000)).offset, 7200);
  // 1719792000 is 2024-07-01 00:00:00 UTC, when Paris keeps summer time, two hours ahead: 7200.
  EXPECT_EQ(c.lookup(TP(1719792000)).offset, 7200);
}

TEST(FixedTimeZone, NamesItsOffset) {
  const time_zone tz = fixed_time_zone(seconds(3600));
  EXPECT_EQ(tz.name(), "Fixed/UTC+01:00:00");
  const time_zone::instant_fields f = tz.lookup(TP(0));
  EXPECT_EQ(f.offset, 3600);
  EXPECT_STREQ(f.abbr, "+01");
  EXPECT_EQ(fixed_time_zone(seconds(0)), utc_time_zone());
  // One second more than 24 hours: an offset out of range gives UTC, just as a zero offset does.
  EXPECT_EQ(fixed_time_zone(seconds(86401)), utc_time_zone());
  // The sign covers the whole offset: 19800 is 5 * 3600 + 30 * 60, so the name reads -05:30 and
  // not -06:30.
  EXPECT_EQ(fixed_time_zone(seconds(-19800)).name(), "Fixed/UTC-05:30:00");
}

TEST(LocalTimeZone, TakesThePropertyThenTZThenLOCALTIME) {
  REQUIRE_ZONE("Asia/Tokyo");
  REQUIRE_ZONE("Europe/Paris");
  // Properties are shared by the whole process, and one left over would hide the LOCALTIME cases.
  // They are cleared again at the end for the tests that follow.
  tovane::testing::ClearSystemProperties();
  {
    base_internal::ScopedEnv tz("TZ", nullptr);
    base_internal::ScopedEnv lt("LOCALTIME", nullptr);
    // Needs a loadable /etc/localtime: after a failed load the handle would be UTC and its name
    // "UTC".
    EXPECT_EQ(local_time_zone().name(), "/etc/localtime");
    base_internal::ScopedEnv lt2("LOCALTIME", "/usr/share/zoneinfo/Asia/Tokyo");
    EXPECT_EQ(local_time_zone().name(), "/usr/share/zoneinfo/Asia/Tokyo");
    EXPECT_EQ(local_time_zone().lookup(TP(0)).offset, 9 * 3600);

    // LOCALTIME still names Tokyo here. It is read only when the chosen name is "localtime", so
    // the property's Paris wins.
    tovane::testing::SetSystemProperty("persist.sys.timezone", "Europe/Paris");
    EXPECT_EQ(local_time_zone().name(), "Europe/Paris");
  }
  {
    // TZ beats the property, and one leading ':' is dropped.
    base_internal::ScopedEnv tz("TZ", ":Asia/Tokyo");
    // The property still holds Europe/Paris from the block above, so Tokyo can only come from TZ.
    EXPECT_EQ(local_time_zone().name(), "Asia/Tokyo");
    base_internal::ScopedEnv tz2("TZ", "Asia/Tokyo");
    EXPECT_EQ(local_time_zone().name(), "Asia/Tokyo");
    base_internal::ScopedEnv tz3("TZ", ":localtime");
    base_internal::ScopedEnv lt("LOCALTIME", nullptr);
    EXPECT_EQ(local_time_zone().name(), "/etc/localtime");
  }
  {
    // TZ set but empty names the zone folder itself, which is no zone.
    base_internal::ScopedEnv tz("TZ", "");
    EXPECT_EQ(local_time_zone(), utc_time_zone());
  }
  tovane::testing::ClearSystemProperties();
}

TEST(LocalTimeZone, APropertyValueOfMaximumLengthIsRead) {
  tovane::testing::ClearSystemProperties();
  base_internal::ScopedEnv tz("TZ", nullptr);
  // 91 characters and the terminating zero fill the PROP_VALUE_MAX (92) bytes of the buffer in
  // local_time_zone.
  const std::string long_name(91, 'x');
  tovane::testing::SetSystemProperty("persist.sys.timezone", long_name + "yz");
  EXPECT_EQ(local_time_zone(), utc_time_zone());  // no such zone
  // The lookup above has already registered the failed name. Clearing the counts now makes any
  // further factory call show that a different name was looked up: had the property been read as
  // 90 or 93 characters, loading long_name would miss the registry and be counted.
  FactoryCalls().clear();
  local_time_zone();
  time_zone z;
  EXPECT_FALSE(load_time_zone(long_name, &z));  // remembered under 91 bytes
  EXPECT_TRUE(FactoryCalls().empty());
  tovane::testing::ClearSystemProperties();
}

////////////////////////////////////////////////////////////////////////
// C-library zones.

TEST(LibCTimeZone, OtherNamesAreUTC) {
  for (const char* name : {"libc:UTC", "libc:America/New_York", "libc:"}) {
    time_zone tz;
    // Any name after "libc:" loads, even an empty one or that of a real zone. Only "localtime"
    // selects the local zone, so New York is UTC here.
    ASSERT_TRUE(load_time_zone(name, &tz)) << name;
    EXPECT_EQ(tz.description(), "UTC");
    EXPECT_EQ(tz.version(), "");
    const time_zone::instant_fields f = tz.lookup(TP(1719792000));
    EXPECT_STREQ(f.abbr, "UTC");
    EXPECT_EQ(f.offset, 0);
    EXPECT_EQ(f.civil, civil_second(2024, 7, 1, 0, 0, 0));
    EXPECT_EQ(Unix(tz.lookup(f.civil).before), 1719792000);
    time_zone::civil_transition tr;
    EXPECT_FALSE(tz.next_transition(TP(0), &tr));
    EXPECT_FALSE(tz.prev_transition(TP(0), &tr));
  }
}

TEST(LibCTimeZone, LocaltimeAgreesWithTheCompiledData) {
  REQUIRE_ZONE("America/New_York");
  base_internal::ScopedEnv env("TZ", "America/New_York");
  // Made directly and not through load_time_zone, so the registry plays no part and both
  // implementations can be compared side by side.
  std::unique_ptr<TimeZoneLibC> libc = TimeZoneLibC::Make("localtime");
  std::unique_ptr<TimeZoneInfo> info = TimeZoneInfo::Make("America/New_York");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(libc->Description(), "localtime");

  // A gap, an overlap and plain times; the transition is the first second
  // of the later offset.
  const civil_second cases[] = {
      civil_second(2024, 3, 10, 2, 30, 0),  civil_second(2024, 11, 3, 1, 30, 0),
      civil_second(2024, 3, 10, 2, 0, 0),   civil_second(2024, 11, 3, 1, 0, 0),
      civil_second(2024, 11, 3, 1, 59, 59), civil_second(2024, 7, 4, 12, 0, 0),
      civil_second(1950, 4, 30, 2, 30, 0),  civil_second(2030, 11, 3, 1, 15, 0),
  };
  // Among the cases, 02:00:00 is the first second of the March gap, and 01:00:00 and 01:59:59 are
  // the first and last of the November overlap, where an error of one second in the bisection or
  // the probes would show.
  for (const civil_second& cs : cases) {
    const time_zone::civil_mapping a = libc->MakeTime(cs);
    const time_zone::civil_mapping b = info->MakeTime(cs);
    EXPECT_EQ(a.kind, b.kind) << cs;
    EXPECT_EQ(Unix(a.before), Unix(b.before)) << cs;
    EXPECT_EQ(Unix(a.after), Unix(b.after)) << cs;
    // For a unique time MakeUnique sets all three instants alike. Only a gap or an overlap gets
    // its transition from the bisection in FindTransition.
    if (a.kind != time_zone::mapping_kind::unique) {
      EXPECT_EQ(Unix(a.transition), Unix(b.transition)) << cs;
    }
  }
  const time_zone::civil_mapping gap =
      libc->MakeTime(civil_second(2024, 3, 10, 2, 30, 0));
  EXPECT_EQ(gap.kind, time_zone::mapping_kind::skipped);
  // In a gap the order is reversed. 02:30 read with the standard offset (-5 h) is 07:30 UTC, which
  // is before; read with the daylight offset (-4 h) it is 06:30 UTC, which is after. The
  // transition lies between them at 07:00 UTC.
  EXPECT_GT(gap.before, gap.after);

  // Runs from 1906 to 2096. The step is 90 days and 1777 seconds, so the samples move through the
  // seasons and also drift through the hours of the day.
  for (std::int64_t t = -2000000000; t < 4000000000; t += 7777777) {
    const time_zone::instant_fields a = libc->BreakTime(TP(t));
    const time_zone::instant_fields b = info->BreakTime(TP(t));
    ASSERT_EQ(a.civil, b.civil) << t;
    ASSERT_EQ(a.offset, b.offset) << t;
    ASSERT_EQ(a.dst, b.dst) << t;
    ASSERT_STREQ(a.abbr, b.abbr) << t;
  }
}

// mktime returns -1 both for failure and for this very second. MakeProbe tells them apart by
// reading -1 back with localtime_r; without that the answer would saturate to the minimum.
TEST(LibCTimeZone, TheSecondBeforeTheEpochIsAValidAnswer) {
  base_internal::ScopedEnv env("TZ", "UTC");
  std::unique_ptr<TimeZoneLibC> libc = TimeZoneLibC::Make("localtime");
  const time_zone::civil_mapping m =
      libc->MakeTime(civil_second(1969, 12, 31, 23, 59, 59));
  EXPECT_EQ(m.kind, time_zone::mapping_kind::unique);
  EXPECT_EQ(Unix(m.before), -1);
}

TEST(LibCTimeZone, YearsBeyondStructTmSaturate) {
  base_internal::ScopedEnv env("TZ", "UTC");
  std::unique_ptr<TimeZoneLibC> libc = TimeZoneLibC::Make("localtime");
  // The first year that does not fit: less 1900 it is INT_MAX + 1. The year tried next gives
  // INT_MIN - 1 in the same way.
  EXPECT_EQ(libc->MakeTime(civil_second(year_t{INT_MAX} + 1901, 1, 1, 0, 0, 0))
                .before,
            time_point<seconds>::max());
  EXPECT_EQ(libc->MakeTime(civil_second(year_t{INT_MIN} + 1899, 1, 1, 0, 0, 0))
                .before,
            time_point<seconds>::min());
  // localtime_r cannot break these down.
  EXPECT_EQ(
      libc->BreakTime(time_point<seconds>::max()).civil,
      civil_second((std::numeric_limits<year_t>::max)(), 12, 31, 23, 59, 59));
  // A failed breakdown keeps the "-00" it began with, and the sign of the count picks which civil
  // limit is returned.
  EXPECT_STREQ(libc->BreakTime(time_point<seconds>::min()).abbr, "-00");
}

TEST(LibCTimeZone, AbbreviationsOutliveTZChanges) {
  REQUIRE_ZONE("America/New_York");
  REQUIRE_ZONE("Asia/Tokyo");
  const char* abbr = nullptr;
  {
    base_internal::ScopedEnv env("TZ", "America/New_York");
    // The temporary zone is gone at the end of this statement, so the pointer must outlive the
    // zone as well as the TZ value. It does because BreakTime returns the copy kept by InternAbbr.
    abbr = TimeZoneLibC::Make("localtime")->BreakTime(TP(0)).abbr;
  }
  {
    // Using another zone gives the C library cause to replace its own abbreviation storage before
    // abbr is read again.
    base_internal::ScopedEnv env("TZ", "Asia/Tokyo");
    EXPECT_STREQ(TimeZoneLibC::Make("localtime")->BreakTime(TP(0)).abbr, "JST");
  }
  EXPECT_STREQ(abbr, "EST");
}

////////////////////////////////////////////////////////////////////////
// Data served by the program.

TEST(ZoneInfoSourceFactory, ServesAVersion1FileCutFromADebianOne) {
  REQUIRE_ZONE("America/New_York");
  const std::string full =
      ReadFile(std::string(kZoneDir) + "/America/New_York");
  ASSERT_GE(full.size(), 44u);
  // Reads a big-endian 32-bit count from the header. The bytes are taken as unsigned so that
  // values from 0x80 up are not sign-extended; the size check above covers the last one, at 40 to
  // 43.
  auto count = [&](int at) {
    const unsigned char* p =
        reinterpret_cast<const unsigned char*>(full.data()) + at;
    return static_cast<std::size_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
  };
  // The first header and its 32-bit block, marked as version 1.
  const std::size_t v1_len = 44 + 5 * count(32) + 6 * count(36) + count(40) +
                             8 * count(28) + count(24) + count(20);
  // The length adds up the block's parts: a 44-byte header, 5 bytes per transition (time and type
  // index), 6 per type, 1 per abbreviation byte, 8 per leap second and 1 for each indicator. With
  // 10 transitions, 3 types, 12 abbreviation bytes and nothing else it would be 44 + 50 + 18 + 12
  // = 124.
  std::string v1 = full.substr(0, v1_len);
  // Byte 4 is the format version, and zero means version 1. Left as it was, it would promise a
  // second, 64-bit block that has just been cut off.
  v1[4] = '\0';
  // Must be stored before the first load of this name, since a failure would be remembered.
  TestZones()["Test/V1_New_York"] = v1;

  time_zone cut, real;
  ASSERT_TRUE(load_time_zone("Test/V1_New_York", &cut));
  ASSERT_TRUE(load_time_zone("America/New_York", &real));
  EXPECT_EQ(cut.name(), "Test/V1_New_York");
  // The same answers wherever 32-bit data reaches (1901 to 2037).
  for (std::int64_t t = -2147483000; t < 2147483000; t += 654321) {
    // A step of about seven and a half days samples each stretch between clock changes several
    // times, and t stays within 32 bits.
    const time_zone::instant_fields a = cut.lookup(TP(t));
    const time_zone::instant_fields b = real.lookup(TP(t));
    ASSERT_EQ(a.civil, b.civil) << t;
    ASSERT_STREQ(a.abbr, b.abbr) << t;
  }
  // Without a footer, the last transition's type holds afterwards.
  EXPECT_EQ(cut.lookup(TP(4102444800)).offset, -18000);  // 2100-01-01
  EXPECT_NE(cut.description().find(" spec=''"), std::string::npos);
}

////////////////////////////////////////////////////////////////////////
// The system's zones.

TEST(SystemZones, EveryZoneLoadsAndLeapSecondZonesFallBackToUTC) {
  const std::vector<std::string> zones =
      testing::SystemZoneNames(kZoneDir, /*with_copies=*/true);
  if (zones.empty()) GTEST_SKIP() << "tzdata is not installed";
  std::size_t loaded = 0, right = 0;
  for (const std::string& name : zones) {
    time_zone tz;
    const bool ok = load_time_zone(name, &tz);
    if (name.compare(0, 6, "right/") == 0) {
      // These zones count leap seconds. They must be refused, and the handle must still end up as
      // UTC.
      EXPECT_FALSE(ok) << name;
      EXPECT_EQ(tz, utc_time_zone()) << name;
      ++right;
      continue;
    }
    // Not an ASSERT, so one run reports each zone that fails.
    EXPECT_TRUE(ok) << name;
    ++loaded;
  }
  // Guards against a listing that finds only a few names and would let the loop pass with little
  // tested.
  EXPECT_GT(loaded, 500u);
  // The number of leap-second zones is printed but not checked, as a system may have none
  // installed.
  std::printf("%zu zones loaded, %zu leap-second zones refused\n", loaded,
              right);
}

}  // namespace
}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt
