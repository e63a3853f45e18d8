// Every zone of the system's tzdata against glibc's zdump: for each offset
// change that `zdump -v -c 1800,2100` lists, the breakdown of the second
// before it and of its first second, and NextTransition from the second
// before it. zic-made zones (data only before 1970, "-b slim" against
// "-b fat", "-L" leap seconds) come last.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/time/internal/chrn/civil_time.h"
#include "olvt/time/internal/chrn/testing/system_zones.h"
#include "olvt/time/internal/chrn/time_zone.h"
#include "olvt/time/internal/chrn/time_zone_info.h"
#include "olvt/time/internal/chrn/zone_info_file_sources.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {
namespace {

constexpr char kZoneDir[] = "/usr/share/zoneinfo";

time_point<seconds> TP(std::int64_t t) {
  return time_point<seconds>(seconds(t));
}

bool HaveTool(const char* tool) {
  const std::string cmd =
      std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

std::string RunCommand(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[8192];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), p)) != 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

int MonthNumber(const char* m) {
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const char* p = std::strstr(kMonths, m);
  return p == nullptr ? 0 : static_cast<int>(p - kMonths) / 3 + 1;
}

// One line of zdump -v: an instant, its local time and the local type.
struct ZdumpLine {
  std::int64_t ut;
  civil_second local;
  std::string abbr;
  bool dst;
  int gmtoff;
};

// Parses "Zone  Www Mmm dd hh:mm:ss yyyy UT = Www Mmm dd hh:mm:ss yyyy ABBR
// isdst=N gmtoff=N"; false for the lines of the ends of time ("NULL").
bool ParseZdumpLine(const char* line, ZdumpLine* out) {
  char um[4], lm[4], abbr[64];
  int ud, uh, umi, us, ld, lh, lmi, ls, isdst, gmtoff;
  long long uy, ly;
  if (std::sscanf(line,
                  "%*s %*s %3s %d %d:%d:%d %lld UT = %*s %3s %d %d:%d:%d %lld "
                  "%63s isdst=%d gmtoff=%d",
                  um, &ud, &uh, &umi, &us, &uy, lm, &ld, &lh, &lmi, &ls, &ly,
                  abbr, &isdst, &gmtoff) != 15) {
    return false;
  }
  const civil_second ut(uy, MonthNumber(um), ud, uh, umi, us);
  out->ut = ut - civil_second(1970, 1, 1, 0, 0, 0);
  out->local = civil_second(ly, MonthNumber(lm), ld, lh, lmi, ls);
  out->abbr = abbr;
  out->dst = isdst != 0;
  out->gmtoff = gmtoff;
  return true;
}

// Checks one zone against zdump's listing of it; returns the number of
// transitions compared.
int CompareWithZdump(const std::string& name, const TimeZoneInfo& tz,
                     const std::string& zdump_out) {
  std::vector<ZdumpLine> lines;
  std::size_t pos = 0;
  while (pos < zdump_out.size()) {
    std::size_t end = zdump_out.find('\n', pos);
    if (end == std::string::npos) end = zdump_out.size();
    const std::string line = zdump_out.substr(pos, end - pos);
    pos = end + 1;
    if (line.find(" = NULL") != std::string::npos) continue;  // ends of time
    ZdumpLine zl;
    EXPECT_TRUE(ParseZdumpLine(line.c_str(), &zl)) << name << ": " << line;
    lines.push_back(zl);
  }
  const std::int64_t last = tz.transitions().back().when;
  int compared = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const ZdumpLine& zl = lines[i];
    // zdump carries the rule on past the years the engine expands it to.
    if (tz.is_extended() && zl.ut > last) continue;
    const time_zone::instant_fields f = tz.BreakTime(TP(zl.ut));
    EXPECT_EQ(f.civil, zl.local) << name << " at " << zl.ut;
    EXPECT_EQ(f.offset, zl.gmtoff) << name << " at " << zl.ut;
    EXPECT_EQ(f.dst, zl.dst) << name << " at " << zl.ut;
    EXPECT_EQ(std::string(f.abbr), zl.abbr) << name << " at " << zl.ut;
    if (i + 1 < lines.size() && lines[i + 1].ut == zl.ut + 1) {
      const ZdumpLine& next = lines[i + 1];
      if (tz.is_extended() && next.ut > last) continue;
      time_zone::civil_transition tr;
      EXPECT_TRUE(tz.NextTransition(TP(zl.ut), &tr)) << name << " at " << zl.ut;
      EXPECT_EQ(tr.old_civil, zl.local + 1) << name << " at " << zl.ut;
      EXPECT_EQ(tr.new_civil, next.local) << name << " at " << zl.ut;
      ++compared;
    }
  }
  return compared;
}

TEST(Zdump, EveryZoneAgreesFrom1800To2100) {
  if (!HaveTool("zdump")) GTEST_SKIP() << "zdump not found";
  // A zone that links to another reads the same file: each file once.
  const std::vector<std::string> zones = testing::DistinctZoneFiles(
      kZoneDir, testing::SystemZoneNames(kZoneDir, /*with_copies=*/false));
  if (zones.empty()) GTEST_SKIP() << "tzdata is not installed";
  int zones_checked = 0, transitions = 0;
  for (const std::string& name : zones) {
    std::unique_ptr<TimeZoneInfo> tz = TimeZoneInfo::Make(name);
    ASSERT_NE(tz, nullptr) << name;
    const std::string out =
        RunCommand("TZ=UTC zdump -v -c 1800,2100 '" + name + "' 2>/dev/null");
    transitions += CompareWithZdump(name, *tz, out);
    ++zones_checked;
    if (::testing::Test::HasFailure()) break;  // one zone's report suffices
  }
  std::printf("%d zones, %d transitions compared with zdump\n", zones_checked,
              transitions);
  EXPECT_GT(transitions, 10000);
}

////////////////////////////////////////////////////////////////////////
// zic-made zones.

class ZicDir {
 public:
  ZicDir() {
    char tmpl[] = "/tmp/olvt_zic_XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~ZicDir() {
    const std::string cmd = "rm -rf '" + path_ + "'";
    if (std::system(cmd.c_str()) != 0) std::perror("rm");
  }
  // Compiles source text with zic and the given options; the zone files
  // land below options' output folder name. Returns whether zic succeeded.
  bool Compile(const std::string& out, const std::string& options,
               const std::string& source) {
    const std::string src = path_ + "/" + out + ".zi";
    std::ofstream(src) << source;
    const std::string cmd = "zic -d '" + path_ + "/" + out + "' " + options +
                            " '" + src + "' 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
  }
  std::unique_ptr<TimeZoneInfo> Load(const std::string& rel) {
    std::unique_ptr<ZoneInfoSource> src =
        FileZoneInfoSource::Open(path_ + "/" + rel);
    if (src == nullptr) return nullptr;
    std::unique_ptr<TimeZoneInfo> tz(new TimeZoneInfo);
    if (!tz->Load(src.get())) return nullptr;
    return tz;
  }

 private:
  std::string path_;
};

#define REQUIRE_ZIC() \
  if (!HaveTool("zic")) GTEST_SKIP() << "zic not found"

constexpr char kOldZone[] = R"(
Zone Test/Old 0:10:00 - LMT 1900
              1:00 - ABC 1950 Jun 1
              2:00 - DEF
)";

constexpr char kRuleZone[] = R"(
Rule Tst 1990 2006 - Apr Sun>=1 2:00 1:00 D
Rule Tst 1990 2006 - Oct lastSun 2:00 0 S
Rule Tst 2007 max - Mar Sun>=8 2:00 1:00 D
Rule Tst 2007 max - Nov Sun>=1 2:00 0 S
Zone Test/Rules -5:00 Tst E%sT
)";

TEST(ZicFixtures, DataOnlyBefore1970) {
  REQUIRE_ZIC();
  for (const char* bloat : {"-b slim", "-b fat"}) {
    ZicDir dir;
    ASSERT_TRUE(dir.Compile("z", bloat, kOldZone)) << bloat;
    std::unique_ptr<TimeZoneInfo> tz = dir.Load("z/Test/Old");
    ASSERT_NE(tz, nullptr) << bloat;
    // The last type is held from a transition at 2^31-1 on; no sentinel is
    // needed in front of data that starts before 1970.
    EXPECT_EQ(tz->transitions().back().when, 2147483647) << bloat;
    EXPECT_LT(tz->transitions().front().when, 0) << bloat;
    EXPECT_EQ(tz->BreakTime(TP(0)).offset, 7200) << bloat;
    EXPECT_STREQ(tz->BreakTime(TP(4102444800)).abbr, "DEF") << bloat;
    EXPECT_STREQ(tz->BreakTime(TP(-2208990000)).abbr, "LMT") << bloat;
    EXPECT_EQ(tz->BreakTime(TP(-2208990000)).offset, 600) << bloat;
    EXPECT_STREQ(tz->BreakTime(TP(-1000000000)).abbr, "ABC") << bloat;
  }
}

TEST(ZicFixtures, SlimAndFatAgree) {
  REQUIRE_ZIC();
  ZicDir dir;
  ASSERT_TRUE(dir.Compile("slim", "-b slim", kRuleZone));
  ASSERT_TRUE(dir.Compile("fat", "-b fat", kRuleZone));
  std::unique_ptr<TimeZoneInfo> slim = dir.Load("slim/Test/Rules");
  std::unique_ptr<TimeZoneInfo> fat = dir.Load("fat/Test/Rules");
  ASSERT_NE(slim, nullptr);
  ASSERT_NE(fat, nullptr);
  EXPECT_LT(slim->transitions().size(), fat->transitions().size());
  // 1900 to 2400: every instant and civil time, and every transition.
  std::uint64_t x = 0x2545F4914F6CDD1DULL;
  const std::int64_t lo = -2208988800, hi = 13569465600;
  for (int i = 0; i != 20000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    const std::int64_t t =
        lo + static_cast<std::int64_t>(x % static_cast<std::uint64_t>(hi - lo));
    const time_zone::instant_fields a = slim->BreakTime(TP(t));
    const time_zone::instant_fields b = fat->BreakTime(TP(t));
    ASSERT_EQ(a.civil, b.civil) << t;
    ASSERT_STREQ(a.abbr, b.abbr) << t;
    const time_zone::civil_mapping ma = slim->MakeTime(a.civil);
    const time_zone::civil_mapping mb = fat->MakeTime(a.civil);
    ASSERT_EQ(ma.kind, mb.kind) << t;
    ASSERT_EQ(ma.before, mb.before) << t;
    ASSERT_EQ(ma.after, mb.after) << t;
  }
  time_point<seconds> tp = TP(lo);
  int n = 0;
  for (;;) {
    time_zone::civil_transition a, b;
    const bool has_a = slim->NextTransition(tp, &a);
    ASSERT_EQ(has_a, fat->NextTransition(tp, &b));
    if (!has_a || a.new_civil.year() >= 2400) break;
    ASSERT_EQ(a.old_civil, b.old_civil);
    ASSERT_EQ(a.new_civil, b.new_civil);
    tp = slim->MakeTime(a.new_civil).transition;
    ++n;
  }
  EXPECT_GT(n, 2 * 400);
}

TEST(ZicFixtures, LeapSecondDataIsRefused) {
  REQUIRE_ZIC();
  const std::string leaps = std::string(kZoneDir) + "/leapseconds";
  if (access(leaps.c_str(), R_OK) != 0) GTEST_SKIP() << "no leapseconds file";
  ZicDir dir;
  ASSERT_TRUE(dir.Compile("plain", "", kRuleZone));
  ASSERT_TRUE(dir.Compile("leap", "-L '" + leaps + "'", kRuleZone));
  EXPECT_NE(dir.Load("plain/Test/Rules"), nullptr);
  EXPECT_EQ(dir.Load("leap/Test/Rules"), nullptr);
}

}  // namespace
}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt
