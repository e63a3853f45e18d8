// Loading of compiled zone data: one table case per validation rule over
// TZif bytes built here, the default type, the sentinel and 2^31-1
// transitions, the rule expansion and the built-in zones; then the lookups
// over the system's zone files, with Python's zoneinfo (fold=0 and fold=1)
// as the oracle for skipped and repeated civil times.

#include "olvt/time/internal/chrn/time_zone_info.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/time/internal/chrn/civil_time.h"
#include "olvt/time/internal/chrn/testing/allocation_probe.h"
#include "olvt/time/internal/chrn/time_zone.h"
#include "olvt/time/internal/chrn/zone_info_file_sources.h"
#include "olvt/time/internal/chrn/zone_info_source.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {
namespace {

constexpr std::int64_t kSentinel = -(std::int64_t{1} << 59);
constexpr std::int64_t k400Years = 12622780800;
constexpr std::int64_t kInt64Max = (std::numeric_limits<std::int64_t>::max)();
constexpr std::int64_t kInt64Min = (std::numeric_limits<std::int64_t>::min)();

time_point<seconds> TP(std::int64_t t) {
  return time_point<seconds>(seconds(t));
}
std::int64_t Unix(const time_point<seconds>& tp) {
  return tp.time_since_epoch().count();
}

// A source over bytes in memory, as a program's factory might return.
class StringSource : public ZoneInfoSource {
 public:
  explicit StringSource(std::string data, std::string version = "")
      : data_(std::move(data)), version_(std::move(version)) {}
  std::size_t ReadBytes(void* ptr, std::size_t n) override {
    n = std::min(n, data_.size() - pos_);
    std::memcpy(ptr, data_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  int SkipBytes(std::size_t n) override {
    if (n > data_.size() - pos_) {
      pos_ = data_.size();
      return -1;
    }
    pos_ += n;
    return 0;
  }
  std::string Version() const override { return version_; }

 private:
  std::string data_;
  std::size_t pos_ = 0;
  std::string version_;
};

void Put32(std::string* out, std::int64_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out->push_back(
        static_cast<char>((static_cast<std::uint64_t>(v) >> shift) & 0xff));
  }
}
void Put64(std::string* out, std::int64_t v) {
  for (int shift = 56; shift >= 0; shift -= 8) {
    out->push_back(
        static_cast<char>((static_cast<std::uint64_t>(v) >> shift) & 0xff));
  }
}

// The contents of a TZif file, written in the layout of RFC 8536. The
// counts in the (last) header are those of the vectors unless overridden.
struct Tzif {
  struct Type {
    std::int32_t offset;
    bool dst;
    std::uint8_t abbr;
  };
  char version = '2';
  std::vector<std::int64_t> times;
  std::vector<std::uint8_t> indices;
  std::vector<Type> types;
  std::string abbrs;
  std::vector<std::pair<std::int64_t, std::int32_t>> leaps;
  std::string isstd, isut;
  std::string footer = "\n\n";
  // Overrides of the six counts in header order (isut, isstd, leap, time,
  // type, char); -2 keeps the real count.
  std::int64_t counts[6] = {-2, -2, -2, -2, -2, -2};
  std::string magic2 = "TZif";
  char version2 = '2';

  std::string Header(const char* magic, char ver, bool overridden) const {
    std::string h(magic, 4);
    h.push_back(ver);
    h.append(15, '\0');
    const std::int64_t real[6] = {static_cast<std::int64_t>(isut.size()),
                                  static_cast<std::int64_t>(isstd.size()),
                                  static_cast<std::int64_t>(leaps.size()),
                                  static_cast<std::int64_t>(times.size()),
                                  static_cast<std::int64_t>(types.size()),
                                  static_cast<std::int64_t>(abbrs.size())};
    for (int i = 0; i != 6; ++i) {
      Put32(&h, (overridden && counts[i] != -2) ? counts[i] : real[i]);
    }
    return h;
  }
  std::string Block(int w) const {
    std::string b;
    for (std::int64_t t : times) (w == 4) ? Put32(&b, t) : Put64(&b, t);
    for (std::uint8_t i : indices) b.push_back(static_cast<char>(i));
    for (const Type& t : types) {
      Put32(&b, t.offset);
      b.push_back(t.dst ? 1 : 0);
      b.push_back(static_cast<char>(t.abbr));
    }
    b += abbrs;
    for (const auto& l : leaps) {
      (w == 4) ? Put32(&b, l.first) : Put64(&b, l.first);
      Put32(&b, l.second);
    }
    return b + isstd + isut;
  }
  std::string Bytes() const {
    if (version == '\0') return Header("TZif", '\0', true) + Block(4);
    return Header("TZif", version, false) + Block(4) +
           Header(magic2.c_str(), version2, true) + Block(8) + footer;
  }
};

// A small valid zone: LMT, then standard and daylight time in 2000 and
// 2001, then the US rule.
Tzif GoodZone() {
  Tzif z;
  z.times = {-2717650800, 954658800, 972802800};
  z.indices = {1, 2, 1};
  z.types = {{-17762, false, 0}, {-18000, false, 4}, {-14400, true, 8}};
  z.abbrs = std::string("LMT\0EST\0EDT\0", 12);
  z.footer = "\nEST5EDT,M3.2.0,M11.1.0\n";
  return z;
}

std::unique_ptr<TimeZoneInfo> LoadBytes(const std::string& bytes,
                                        const std::string& version = "") {
  std::unique_ptr<TimeZoneInfo> tz(new TimeZoneInfo);
  StringSource src(bytes, version);
  if (!tz->Load(&src)) tz.reset();
  return tz;
}

bool HaveZone(const std::string& name) {
  return access(("/usr/share/zoneinfo/" + name).c_str(), R_OK) == 0;
}

#define REQUIRE_ZONE(name)                                              \
  if (!HaveZone(name)) {                                                \
    GTEST_SKIP() << name << " is not installed in /usr/share/zoneinfo"; \
  }

////////////////////////////////////////////////////////////////////////
// Validation, one case per rule.

TEST(TimeZoneInfoLoad, AcceptsTheGoodZoneAsVersion1And2) {
  Tzif v2 = GoodZone();
  ASSERT_NE(LoadBytes(v2.Bytes()), nullptr);
  Tzif v1 = GoodZone();
  v1.version = '\0';
  v1.times[0] = -2147483648;  // 32-bit times
  std::unique_ptr<TimeZoneInfo> tz = LoadBytes(v1.Bytes());
  ASSERT_NE(tz, nullptr);
  EXPECT_EQ(tz->tail_rule(), "");
  EXPECT_FALSE(tz->is_extended());
}

TEST(TimeZoneInfoLoad, RefusesEachBrokenRule) {
  struct Case {
    const char* what;
    void (*mutate)(Tzif*);
  };
  const Case cases[] = {
      {"bad second magic", [](Tzif* z) { z->magic2 = "TZig"; }},
      {"version-2 header with version byte 0",
       [](Tzif* z) { z->version2 = '\0'; }},
      {"negative transition count", [](Tzif* z) { z->counts[3] = -1; }},
      {"negative abbreviation count", [](Tzif* z) { z->counts[5] = -7; }},
      {"zero types",
       [](Tzif* z) {
         z->types.clear();
         z->times.clear();
         z->indices.clear();
         z->footer = "\n\n";
       }},
      {"more than 256 types",
       [](Tzif* z) {
         z->types.resize(257, Tzif::Type{-18000, false, 4});
       }},
      {"one leap-second record",
       [](Tzif* z) {
         z->leaps.push_back({78796800, 1});
       }},
      {"standard/wall count neither 0 nor the type count",
       [](Tzif* z) { z->isstd = std::string(2, '\0'); }},
      {"UT/local count neither 0 nor the type count",
       [](Tzif* z) { z->isut = std::string(1, '\0'); }},
      {"short data", [](Tzif* z) { z->counts[5] = 40; }},
      {"equal transition times", [](Tzif* z) { z->times[2] = z->times[1]; }},
      {"decreasing transition times",
       [](Tzif* z) { std::swap(z->times[1], z->times[2]); }},
      {"type index out of range", [](Tzif* z) { z->indices[1] = 3; }},
      {"offset of a day", [](Tzif* z) { z->types[1].offset = 86400; }},
      {"offset of minus a day", [](Tzif* z) { z->types[1].offset = -86400; }},
      {"abbreviation index out of range",
       [](Tzif* z) { z->types[2].abbr = 12; }},
      {"missing footer", [](Tzif* z) { z->footer = ""; }},
      {"footer without its first newline",
       [](Tzif* z) { z->footer = "EST5EDT,M3.2.0,M11.1.0\n"; }},
      {"unterminated footer",
       [](Tzif* z) { z->footer = "\nEST5EDT,M3.2.0,M11.1.0"; }},
      {"unparsable rule", [](Tzif* z) { z->footer = "\nEST5EDT,M3\n"; }},
      {"standard-only rule that disagrees with the data",
       [](Tzif* z) { z->footer = "\nEST4\n"; }},
      {"offset changes that cross",
       [](Tzif* z) {
         // 1 s after a change to -04:00 a change to -06:00 would make the
         // local times run backwards.
         z->times = {954658800, 954658801};
         z->indices = {2, 0};
         z->types[0].offset = -21600;
         z->footer = "\n\n";
       }},
      {"a transition inside the overlap of the one before",
       [](Tzif* z) {
         // Back from -04:00 to -05:00, then 30 minutes later (still inside
         // the repeated hour) a change of abbreviation only.
         z->times = {954658800, 972802800, 972804600};
         z->indices = {2, 1, 0};
         z->types[0] = {-18000, false, 0};
         z->footer = "\n\n";
       }},
      {"a gap that starts inside the overlap of the one before",
       [](Tzif* z) {
         // Back an hour at 06:00 UTC, forward two hours 30 minutes later:
         // 01:45 EST would read as skipped, yet it occurs once, in EDT.
         z->times = {954658800, 972799200, 972801000};
         z->indices = {2, 1, 0};
         z->types[0] = {-10800, false, 0};
         z->footer = "\n\n";
       }},
      {"adjacent transitions 2^63 s or more apart",
       [](Tzif* z) {
         z->times = {kInt64Min + 1, 1};
         z->indices = {1, 2};
         z->footer = "\n\n";
       }},
      {"a transition too far after the sentinel",
       [](Tzif* z) {
         z->times = {kInt64Max - 10};
         z->indices = {1};
         z->footer = "\n\n";
       }},
  };
  ASSERT_NE(LoadBytes(GoodZone().Bytes()), nullptr);
  for (const Case& c : cases) {
    Tzif z = GoodZone();
    c.mutate(&z);
    EXPECT_EQ(LoadBytes(z.Bytes()), nullptr) << c.what;
  }
  // Bad first magic and a short header.
  std::string bytes = GoodZone().Bytes();
  bytes[0] = 'X';
  EXPECT_EQ(LoadBytes(bytes), nullptr) << "bad magic";
  EXPECT_EQ(LoadBytes(GoodZone().Bytes().substr(0, 43)), nullptr)
      << "short header";
}

TEST(TimeZoneInfoLoad, TakesUpTo256Types) {
  Tzif z = GoodZone();
  z.types.resize(256, Tzif::Type{-18000, false, 4});
  z.footer = "\n\n";  // the rule would need a type of its own
  std::unique_ptr<TimeZoneInfo> tz = LoadBytes(z.Bytes());
  ASSERT_NE(tz, nullptr);
  EXPECT_EQ(tz->types().size(), 256u);
}

TEST(TimeZoneInfoLoad, ARuleNeedingA257thTypeIsRefused) {
  Tzif z = GoodZone();
  z.types.resize(256, Tzif::Type{-18000, false, 4});
  // EST/EDT exist, but "XST" is a new abbreviation and type.
  z.footer = "\nXST5\n";
  EXPECT_EQ(LoadBytes(z.Bytes()), nullptr);
}

TEST(TimeZoneInfoLoad, HugeClaimedCountsFailBeforeAnyLargeAllocation) {
  struct Case {
    const char* what;
    std::int64_t counts[6];
  };
  const std::int64_t big = 0x7fffffff;
  const Case cases[] = {
      {"everything 2^31-1", {big, big, big, big, big, big}},
      // Counts that pass every other check: only the size can refuse them.
      {"2^31-1 transitions and abbreviation bytes", {0, 0, 0, big, 1, big}},
  };
  for (const Case& c : cases) {
    for (char version : {'\0', '2'}) {
      Tzif z;
      z.version = '\0';
      std::copy(std::begin(c.counts), std::end(c.counts), z.counts);
      std::string bytes = z.Bytes();  // the 44-byte header alone
      ASSERT_EQ(bytes.size(), 44u);
      bytes[4] = version;
      if (version != '\0') bytes += bytes;  // two headers, no data

      char path[] = "/tmp/olvt_tzif_big_XXXXXX";
      const int fd = mkstemp(path);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(write(fd, bytes.data(), bytes.size()),
                static_cast<ssize_t>(bytes.size()));
      close(fd);

      testing::ResetLargestAllocation();
      std::unique_ptr<ZoneInfoSource> file = FileZoneInfoSource::Open(path);
      ASSERT_NE(file, nullptr);
      TimeZoneInfo from_file;
      EXPECT_FALSE(from_file.Load(file.get())) << c.what;
      file.reset();
      StringSource memory(bytes);
      TimeZoneInfo from_memory;
      EXPECT_FALSE(from_memory.Load(&memory)) << c.what;
      // Far below the gigabytes claimed: at most one first read chunk.
      EXPECT_LE(testing::LargestAllocation(), 64u * 1024) << c.what;
      unlink(path);
    }
  }
}

TEST(TimeZoneInfoLoad, TheBundleEntryLengthBoundsTheData) {
  // A file with the good zone and trailing bytes: a source limited to the
  // zone's header refuses the data block even though the file has it.
  const std::string bytes = GoodZone().Bytes();
  char path[] = "/tmp/olvt_tzif_len_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()),
            static_cast<ssize_t>(bytes.size()));
  close(fd);
  std::unique_ptr<ZoneInfoSource> src = FileZoneInfoSource::Open(path);
  ASSERT_NE(src, nullptr);
  auto* file = dynamic_cast<FileZoneInfoSource*>(src.get());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->BytesLeft(), bytes.size());
  char header[44];
  ASSERT_EQ(src->ReadBytes(header, sizeof(header)), sizeof(header));
  EXPECT_EQ(file->BytesLeft(), bytes.size() - 44);
  unlink(path);
}

// The two examples of RFC 8536, Appendix B, in its layout: B.1, a
// version-1 UTC file with leap seconds, and B.2, a version-2 file of
// Pacific/Honolulu.
TEST(TimeZoneInfoLoad, Rfc8536AppendixBExamples) {
  Tzif b1;
  b1.version = '\0';
  b1.types = {{0, false, 0}};
  b1.abbrs = std::string("UTC\0", 4);
  // The first leap seconds: 1972-07-01 and 1973-01-01.
  b1.leaps = {{78796800, 1}, {94694401, 2}};
  b1.isstd = std::string(1, '\0');
  b1.isut = std::string(1, '\0');
  EXPECT_EQ(LoadBytes(b1.Bytes()), nullptr);
  b1.leaps.clear();
  EXPECT_NE(LoadBytes(b1.Bytes()), nullptr);  // the same without them

  Tzif b2;
  b2.times = {-2334101314, -1157283000, -1155436200, -880198200,
              -769395600,  -765376200,  -712150200};
  b2.indices = {1, 2, 1, 3, 4, 1, 5};
  b2.types = {{-37886, false, 0}, {-37800, false, 4}, {-34200, true, 8},
              {-34200, true, 12}, {-34200, true, 16}, {-36000, false, 4}};
  b2.abbrs = std::string("LMT\0HST\0HDT\0HWT\0HPT\0", 20);
  b2.isstd = std::string(6, '\0');
  b2.isut = std::string(6, '\0');
  b2.footer = "\nHST10\n";
  std::unique_ptr<TimeZoneInfo> tz = LoadBytes(b2.Bytes());
  ASSERT_NE(tz, nullptr);
  EXPECT_EQ(tz->default_type(), 0);
  EXPECT_EQ(tz->tail_rule(), "HST10");
  EXPECT_FALSE(tz->is_extended());
  REQUIRE_ZONE("Pacific/Honolulu");
  // Debian's Pacific/Honolulu is the same zone.
  std::unique_ptr<TimeZoneInfo> debian = TimeZoneInfo::Make("Pacific/Honolulu");
  ASSERT_NE(debian, nullptr);
  for (std::int64_t t = -3000000000; t < 5000000000; t += 3333331) {
    const time_zone::instant_fields a = tz->BreakTime(TP(t));
    const time_zone::instant_fields b = debian->BreakTime(TP(t));
    ASSERT_EQ(a.civil, b.civil) << t;
    ASSERT_EQ(a.dst, b.dst) << t;
    ASSERT_STREQ(a.abbr, b.abbr) << t;
  }
}

////////////////////////////////////////////////////////////////////////
// What loading builds.

TEST(TimeZoneInfoLoad, AnUnterminatedAbbreviationBlockKeepsItsLastName) {
  Tzif z = GoodZone();
  z.times = {-2717650800};
  z.indices = {1};
  z.types = {{-17762, false, 0}, {-18000, false, 4}};
  z.abbrs = std::string("LMT\0EST", 7);  // no NUL after EST
  std::unique_ptr<TimeZoneInfo> tz = LoadBytes(z.Bytes());
  ASSERT_NE(tz, nullptr);
  // The rule's EDT is appended after EST's new NUL, not glued to it.
  EXPECT_STREQ(tz->BreakTime(TP(1704067200)).abbr, "EST");  // 2024-01-01
  EXPECT_STREQ(tz->BreakTime(TP(1719792000)).abbr, "EDT");  // 2024-07-01
}

TEST(TimeZoneInfoLoad, ChoosesTheDefaultType) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> indices;
    std::vector<Tzif::Type> types;
    int want;
  };
  const Case cases[] = {
      {"type 0 unused by transitions",
       {1, 2, 1},
       {{-17762, false, 0}, {-18000, false, 4}, {-14400, true, 8}},
       0},
      {"type 0 used and standard",
       {0, 2, 1},
       {{-17762, false, 0}, {-18000, false, 4}, {-14400, true, 8}},
       0},
      {"type 0 used and daylight: the first standard type at or below the "
       "first transition's",
       {2, 0, 1},
       {{-14400, true, 8}, {-18000, false, 4}, {-17762, false, 0}},
       2},
      {"type 0 used and daylight, first transition daylight too: upwards",
       {0, 1, 0},
       {{-14400, true, 8}, {-18000, false, 4}, {-17762, false, 0}},
       1},
  };
  for (const Case& c : cases) {
    Tzif z = GoodZone();
    z.indices = c.indices;
    z.types = c.types;
    z.footer = "\n\n";
    std::unique_ptr<TimeZoneInfo> tz = LoadBytes(z.Bytes());
    ASSERT_NE(tz, nullptr) << c.what;
    EXPECT_EQ(tz->default_type(), c.want) << c.what;
  }
}

TEST(TimeZoneInfoLoad, PutsASentinelBeforeDataThatStartsAt1970OrLater) {
  Tzif z = GoodZone();
  z.times = {954658800, 972802800};
  z.indices = {2, 1};
  std::unique_ptr<TimeZoneInfo> tz = LoadBytes(z.Bytes());
  ASSERT_NE(tz, nullptr);
  EXPECT_EQ(tz->transitions().front().when, kSentinel);
  EXPECT_EQ(tz->transitions().front().type, tz->default_type());
  // Data from before 1970 needs none.
  tz = LoadBytes(GoodZone().Bytes());
  ASSERT_NE(tz, nullptr);
  EXPECT_EQ(tz->transitions().front().when, -2717650800);
}

TEST(TimeZoneInfoLoad, DataEndingBefore1970GetsATransitionAt2Pow31Minus1) {
  Tzif z = GoodZone();
  z.times = {-2717650800, -1000000000};
  z.indices = {1, 2};
  z.footer = "\n\n";
  std::unique_ptr<TimeZoneInfo> tz = LoadBytes(z.Bytes());
  ASSERT_NE(tz, nullptr);
  const Transition& last = tz->transitions().back();
  EXPECT_EQ(last.when, 2147483647);
  EXPECT_EQ(last.type, 2);
  EXPECT_EQ(tz->transitions().size(), 3u);
}

TEST(TimeZoneInfoLoad, ExpandsADaylightRuleOver402Years) {
  std::unique_ptr<TimeZoneInfo> tz = LoadBytes(GoodZone().Bytes());
  ASSERT_NE(tz, nullptr);
  ASSERT_TRUE(tz->is_extended());
  // Three stored transitions, the last on 2000-10-29; the rule's own end
  // of 2000 (5 November) comes after it, then 401 more years of two.
  const std::size_t generated = tz->transitions().size() - 3;
  EXPECT_LE(generated, 804u);
  EXPECT_EQ(generated, 1 + 2u * 401);
  EXPECT_EQ(tz->final_year(), 2000 + 401);
  EXPECT_EQ(tz->tail_rule(), "EST5EDT,M3.2.0,M11.1.0");
  // 2024's transitions, as glibc computes them for this rule.
  time_zone::civil_transition tr;
  ASSERT_TRUE(tz->NextTransition(TP(1704067200), &tr));
  EXPECT_EQ(tr.new_civil, civil_second(2024, 3, 10, 3, 0, 0));
  EXPECT_EQ(tz->MakeTime(tr.new_civil).transition, TP(1710054000));
  ASSERT_TRUE(tz->NextTransition(TP(1710054000), &tr));
  EXPECT_EQ(tz->MakeTime(tr.new_civil).transition, TP(1730613600));
  // Nothing is reported beyond the expanded years.
  const std::int64_t last = tz->transitions().back().when;
  EXPECT_FALSE(tz->NextTransition(TP(last), &tr));
  EXPECT_TRUE(tz->PrevTransition(TP(last + 1), &tr));
}

TEST(TimeZoneInfoLoad, ARuleOfDaylightTimeAllYearAddsNothing) {
  Tzif z = GoodZone();
  z.indices = {1, 2, 2};
  z.footer = "\nEST5EDT,0/0,J365/25\n";
  std::unique_ptr<TimeZoneInfo> tz = LoadBytes(z.Bytes());
  ASSERT_NE(tz, nullptr);
  EXPECT_FALSE(tz->is_extended());
  EXPECT_EQ(tz->transitions().size(), 3u);
  // ... and must agree with the data's last type.
  z.indices = {1, 2, 1};
  EXPECT_EQ(LoadBytes(z.Bytes()), nullptr);
}

TEST(TimeZoneInfoLoad, ADaylightRuleWithoutDatesAddsNothing) {
  Tzif z = GoodZone();
  z.footer = "\nEST5EDT4\n";
  std::unique_ptr<TimeZoneInfo> tz = LoadBytes(z.Bytes());
  ASSERT_NE(tz, nullptr);
  EXPECT_FALSE(tz->is_extended());
  EXPECT_EQ(tz->BreakTime(TP(1719792000)).offset, -18000);
}

TEST(TimeZoneInfoLoad, TakesTheSourcesVersion) {
  std::unique_ptr<TimeZoneInfo> tz = LoadBytes(GoodZone().Bytes(), "2025b");
  ASSERT_NE(tz, nullptr);
  EXPECT_EQ(tz->Version(), "2025b");
  EXPECT_EQ(tz->Description(),
            "#trans=" + std::to_string(tz->transitions().size()) +
                " #types=3 spec='EST5EDT,M3.2.0,M11.1.0'");
}

TEST(TimeZoneInfoLoad, BuiltinZonesHaveTwelveTransitions) {
  std::unique_ptr<TimeZoneInfo> utc = TimeZoneInfo::UTC();
  ASSERT_EQ(utc->transitions().size(), 12u);
  EXPECT_EQ(utc->transitions()[0].when, kSentinel);
  for (std::size_t i = 1; i != 12; ++i) {
    // 1 January of 2015 to 2025.
    EXPECT_EQ(utc->transitions()[i].civil,
              civil_second(2014 + static_cast<int>(i), 1, 1, 0, 0, 0));
  }
  EXPECT_STREQ(utc->BreakTime(TP(0)).abbr, "UTC");
  EXPECT_EQ(utc->Description(), "#trans=12 #types=1 spec=''");
  time_zone::civil_transition tr;
  EXPECT_FALSE(utc->NextTransition(TP(kInt64Min), &tr));
  EXPECT_FALSE(utc->PrevTransition(TP(kInt64Max), &tr));

  std::unique_ptr<TimeZoneInfo> fixed =
      TimeZoneInfo::Make("Fixed/UTC+05:30:00");
  ASSERT_NE(fixed, nullptr);
  const time_zone::instant_fields f = fixed->BreakTime(TP(0));
  EXPECT_STREQ(f.abbr, "+0530");
  EXPECT_EQ(f.offset, 19800);
  EXPECT_EQ(f.civil, civil_second(1970, 1, 1, 5, 30, 0));
}

////////////////////////////////////////////////////////////////////////
// Lookups.

TEST(TimeZoneInfoLookup, SkippedAndRepeatedTimesInNewYork) {
  REQUIRE_ZONE("America/New_York");
  std::unique_ptr<TimeZoneInfo> tz = TimeZoneInfo::Make("America/New_York");
  ASSERT_NE(tz, nullptr);
  // Python 3 zoneinfo: fold=0 gives `before`, fold=1 gives `after`.
  time_zone::civil_mapping m =
      tz->MakeTime(civil_second(2024, 3, 10, 2, 30, 0));
  EXPECT_EQ(m.kind, time_zone::mapping_kind::skipped);
  EXPECT_EQ(Unix(m.before), 1710055800);
  EXPECT_EQ(Unix(m.transition), 1710054000);
  EXPECT_EQ(Unix(m.after), 1710052200);
  m = tz->MakeTime(civil_second(2024, 11, 3, 1, 30, 0));
  EXPECT_EQ(m.kind, time_zone::mapping_kind::repeated);
  EXPECT_EQ(Unix(m.before), 1730611800);
  EXPECT_EQ(Unix(m.transition), 1730613600);
  EXPECT_EQ(Unix(m.after), 1730615400);
  m = tz->MakeTime(civil_second(2024, 7, 1, 12, 0, 0));
  EXPECT_EQ(m.kind, time_zone::mapping_kind::unique);
  EXPECT_EQ(Unix(m.before), 1719849600);
  // LMT before the first transition.
  const time_zone::instant_fields f = tz->BreakTime(TP(-2717650801));
  EXPECT_EQ(f.offset, -17762);
  EXPECT_STREQ(f.abbr, "LMT");
}

TEST(TimeZoneInfoLookup, BeyondTheExpandedYearsShiftsBy400YearCycles) {
  REQUIRE_ZONE("America/New_York");
  std::unique_ptr<TimeZoneInfo> tz = TimeZoneInfo::Make("America/New_York");
  ASSERT_NE(tz, nullptr);
  ASSERT_TRUE(tz->is_extended());
  const std::int64_t last = tz->transitions().back().when;
  // 1,000 years after the last generated transition, in July and January.
  for (std::int64_t base : {1719849600LL, 1704067200LL}) {  // 2024
    for (std::int64_t cycles : {3, 10, 1000000}) {
      const std::int64_t t = base + cycles * k400Years;
      ASSERT_GT(t, last);
      const time_zone::instant_fields far = tz->BreakTime(TP(t));
      const time_zone::instant_fields near = tz->BreakTime(TP(base));
      EXPECT_EQ(far.offset, near.offset);
      EXPECT_EQ(far.dst, near.dst);
      EXPECT_STREQ(far.abbr, near.abbr);
      EXPECT_EQ(far.civil, civil_second(near.civil.year() + 400 * cycles,
                                        near.civil.month(), near.civil.day(),
                                        near.civil.hour(), near.civil.minute(),
                                        near.civil.second()));
      // And back.
      const time_zone::civil_mapping m = tz->MakeTime(far.civil);
      EXPECT_EQ(m.kind, time_zone::mapping_kind::unique);
      EXPECT_EQ(Unix(m.before), t);
    }
  }
  // The skipped hour repeats every 400 years.
  time_zone::civil_mapping m =
      tz->MakeTime(civil_second(2024 + 4000, 3, 10, 2, 30, 0));
  EXPECT_EQ(m.kind, time_zone::mapping_kind::skipped);
  EXPECT_EQ(Unix(m.transition), 1710054000 + 10 * k400Years);
}

TEST(TimeZoneInfoLookup, SaturatesAtTheEndsOfTime) {
  REQUIRE_ZONE("America/New_York");
  std::unique_ptr<TimeZoneInfo> tz = TimeZoneInfo::Make("America/New_York");
  ASSERT_NE(tz, nullptr);
  const year_t kMaxYear = (std::numeric_limits<year_t>::max)();
  const year_t kMinYear = (std::numeric_limits<year_t>::min)();
  // Before all data, earlier than the default type can express.
  EXPECT_EQ(tz->MakeTime(civil_second(kMinYear, 1, 1, 0, 0, 0)).before,
            time_point<seconds>::min());
  // Past the cycles that int64 seconds can hold.
  for (year_t y : {kMaxYear, year_t{400000000000}}) {
    const time_zone::civil_mapping m =
        tz->MakeTime(civil_second(y, 6, 1, 0, 0, 0));
    EXPECT_EQ(m.before, time_point<seconds>::max()) << y;
    EXPECT_EQ(m.after, time_point<seconds>::max()) << y;
  }
  // The extreme instants break down without overflow and map back.
  for (std::int64_t t : {kInt64Min, kInt64Min + 1, kInt64Max - 1, kInt64Max}) {
    const time_zone::instant_fields f = tz->BreakTime(TP(t));
    const time_zone::civil_mapping m = tz->MakeTime(f.civil);
    EXPECT_EQ(Unix(m.before), t);
  }

  // Without a rule, after the data, beyond the last type's range.
  Tzif z = GoodZone();
  z.footer = "\n\n";
  std::unique_ptr<TimeZoneInfo> plain = LoadBytes(z.Bytes());
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->MakeTime(civil_second(kMaxYear, 12, 31, 23, 59, 59)).before,
            time_point<seconds>::max());
  EXPECT_EQ(Unix(plain->MakeTime(civil_second(2024, 7, 1, 0, 0, 0)).before),
            1719810000);  // EST all year after 2000
}

TEST(TimeZoneInfoLookup, TransitionsSkipTheSentinelAndChangesOfNothing) {
  Tzif z = GoodZone();
  // 2000-04-02 EDT, then an EDT-to-EDT change that changes nothing, then
  // EST, all after 1970 (so a sentinel goes in front).
  z.times = {954658800, 960000000, 972802800};
  z.indices = {2, 2, 1};
  z.footer = "\n\n";
  std::unique_ptr<TimeZoneInfo> tz = LoadBytes(z.Bytes());
  ASSERT_NE(tz, nullptr);
  ASSERT_EQ(tz->transitions().front().when, kSentinel);
  time_zone::civil_transition tr;
  ASSERT_TRUE(tz->NextTransition(TP(kInt64Min), &tr));
  // From LMT (the default type) to EDT at 07:00 UTC.
  EXPECT_EQ(tr.old_civil, civil_second(2000, 4, 2, 2, 3, 58));
  EXPECT_EQ(tr.new_civil, civil_second(2000, 4, 2, 3, 0, 0));
  ASSERT_TRUE(tz->NextTransition(TP(954658800), &tr));
  EXPECT_EQ(tr.old_civil, civil_second(2000, 10, 29, 3, 0, 0));
  EXPECT_EQ(tr.new_civil, civil_second(2000, 10, 29, 2, 0, 0));
  EXPECT_FALSE(tz->NextTransition(TP(972802800), &tr));
  ASSERT_TRUE(tz->PrevTransition(TP(kInt64Max), &tr));
  EXPECT_EQ(tr.new_civil, civil_second(2000, 10, 29, 2, 0, 0));
  ASSERT_TRUE(tz->PrevTransition(TP(972802800), &tr));
  EXPECT_EQ(tr.new_civil, civil_second(2000, 4, 2, 3, 0, 0));
  EXPECT_FALSE(tz->PrevTransition(TP(954658800), &tr));
}

TEST(TimeZoneInfoLookup, BreakdownsAreContinuousWhereTheirMethodChanges) {
  // Near the epoch instants break down by a days-to-civil computation,
  // beyond 2^61 s by civil-time addition; both sides of each switch must
  // be one second apart, and map back.
  std::unique_ptr<TimeZoneInfo> tz = TimeZoneInfo::Make("Fixed/UTC-05:30:00");
  ASSERT_NE(tz, nullptr);
  const std::int64_t edge = std::int64_t{1} << 61;
  for (std::int64_t t :
       {edge - 2, edge - 1, edge, -edge - 1, -edge, -edge + 1}) {
    const civil_second a = tz->BreakTime(TP(t)).civil;
    const civil_second b = tz->BreakTime(TP(t + 1)).civil;
    EXPECT_EQ(b - a, 1) << t;
    EXPECT_EQ(Unix(tz->MakeTime(a).before), t) << t;
  }
}

// Local times near the epoch break down by days-to-civil arithmetic in
// two forms, one within about 2.9 million years and one beyond; civil-time
// addition, which carries through the fields one by one, is the oracle:
// seeded random instants at every scale, and both sides of the edges of
// the inner form, in fixed zones east and west.
TEST(TimeZoneInfoLookup, BreakdownsMatchCivilTimeAddition) {
  const std::int64_t kDay = 86400;
  // The inner form spans 2^30 days from 82 400-year eras before
  // 0000-03-01.
  const std::int64_t low = -(719468 + 146097 * std::int64_t{82}) * kDay;
  const std::int64_t high = low + (std::int64_t{1} << 30) * kDay;
  const civil_second epoch(1970, 1, 1, 0, 0, 0);
  std::uint64_t x = 0xD1B54A32D192ED03ULL;
  std::vector<std::int64_t> locals = {low - 1,   low,      low + 1, high - 1,
                                      high,      high + 1, 0,       -1,
                                      951782400, 951868800};
  for (int i = 0; i != 4000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // A magnitude of 2^0 to 2^61, either sign.
    const int bits = 1 + static_cast<int>(x % 61);
    const std::int64_t v = static_cast<std::int64_t>((x >> 3) >> (61 - bits));
    locals.push_back((x & 4) != 0 ? -v : v);
  }
  for (const char* name : {"Fixed/UTC+00:00:00", "Fixed/UTC-05:30:00",
                           "Fixed/UTC+14:00:00", "Fixed/UTC-10:31:26"}) {
    std::unique_ptr<TimeZoneInfo> tz = TimeZoneInfo::Make(name);
    ASSERT_NE(tz, nullptr) << name;
    for (const std::int64_t local : locals) {
      const int offset = tz->BreakTime(TP(local)).offset;
      // The instant whose local time is `local`, within the range where
      // breakdowns are arithmetic.
      const std::int64_t t = local - offset;
      if (t <= -(std::int64_t{1} << 61) || t >= (std::int64_t{1} << 61)) {
        continue;
      }
      const time_zone::instant_fields al = tz->BreakTime(TP(t));
      ASSERT_EQ(al.civil, epoch + local) << name << " " << t;
    }
  }
}

TEST(TimeZoneInfoLookup, HintsNeverChangeAnswers) {
  REQUIRE_ZONE("Europe/London");
  std::unique_ptr<TimeZoneInfo> tz = TimeZoneInfo::Make("Europe/London");
  ASSERT_NE(tz, nullptr);
  const std::unique_ptr<TimeZoneInfo> ref = TimeZoneInfo::Make("Europe/London");
  // Sequential, then jumping lookups from one object against a fresh
  // object per lookup (whose hints are cold).
  std::uint64_t x = 88172645463325252ULL;
  for (int i = 0; i != 3000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    const std::int64_t t =
        (i < 1000) ? 1600000000 + i * 3600
                   : static_cast<std::int64_t>(x % 8000000000ULL) - 3000000000;
    const time_zone::instant_fields a = tz->BreakTime(TP(t));
    const time_zone::instant_fields b = ref->BreakTime(TP(t));
    ASSERT_EQ(a.civil, b.civil) << t;
    ASSERT_EQ(a.offset, b.offset) << t;
    const time_zone::civil_mapping ma = tz->MakeTime(a.civil);
    ASSERT_TRUE(Unix(ma.before) == t || Unix(ma.after) == t) << t;
  }
}

// The transition in effect at t by a plain binary search over the records,
// the oracle of BreakTime's indexed search.
const Transition& TransitionAt(const TimeZoneInfo& tz, std::int64_t t) {
  const std::vector<Transition>& trans = tz.transitions();
  const auto it = std::upper_bound(
      trans.begin(), trans.end(), t,
      [](std::int64_t v, const Transition& tr) { return v < tr.when; });
  return it[-1];
}

// Every transition, the seconds either side of it and a point between each
// two: BreakTime's civil time is that of a binary search.
void ExpectBreakTimeAgreesWithASearch(const TimeZoneInfo& tz,
                                      const std::string& what) {
  const std::vector<Transition>& trans = tz.transitions();
  for (std::size_t i = 1; i + 1 < trans.size(); ++i) {
    const std::int64_t w = trans[i].when;
    const std::int64_t mid = w + (trans[i + 1].when - w) / 2;
    for (std::int64_t t : {w - 1, w, w + 1, mid}) {
      // A fresh copy of each lookup's answer: the hint must not help.
      const time_zone::instant_fields f = tz.BreakTime(TP(t));
      const Transition& tr = TransitionAt(tz, t);
      ASSERT_EQ(f.civil, tr.civil + (t - tr.when)) << what << " at " << t;
      ASSERT_EQ(f.offset, tz.types()[tr.type].offset) << what << " at " << t;
    }
  }
}

TEST(TimeZoneInfoLookup, IndexedSearchAgreesWithABinarySearch) {
  // Real zones: long histories, crowded war years, the 402 expanded years.
  for (const char* name :
       {"America/New_York", "Europe/London", "Africa/Casablanca",
        "Pacific/Apia", "Asia/Kolkata", "Australia/Lord_Howe"}) {
    if (!HaveZone(name)) continue;
    std::unique_ptr<TimeZoneInfo> tz = TimeZoneInfo::Make(name);
    ASSERT_NE(tz, nullptr) << name;
    ExpectBreakTimeAgreesWithASearch(*tz, name);
  }
  // The built-in zones start at the sentinel.
  ExpectBreakTimeAgreesWithASearch(*TimeZoneInfo::UTC(), "UTC");

  // Crafted: a crowd of transitions two hours apart (more than a bucket
  // scans) between two far apart, so that one bucket holds them all, and
  // transitions at the ends of the range that an index may cover.
  Tzif crowd;
  crowd.times = {-4000000000};
  for (int i = 0; i != 40; ++i) crowd.times.push_back(1000000000 + i * 7200);
  crowd.times.push_back(4000000000);
  for (std::size_t i = 0; i != crowd.times.size(); ++i) {
    crowd.indices.push_back(static_cast<std::uint8_t>(i % 2));
  }
  crowd.types = {{3600, false, 0}, {7200, true, 4}};
  crowd.abbrs = std::string("AAA\0BBB\0", 8);
  std::unique_ptr<TimeZoneInfo> tz = LoadBytes(crowd.Bytes());
  ASSERT_NE(tz, nullptr);
  ExpectBreakTimeAgreesWithASearch(*tz, "crowd");

  Tzif far;
  far.times = {kInt64Min / 4, -100000, 100000, kInt64Max / 4};
  far.indices = {1, 0, 1, 0};
  far.types = {{0, false, 0}, {3600, true, 4}};
  far.abbrs = std::string("AAA\0BBB\0", 8);
  tz = LoadBytes(far.Bytes());
  ASSERT_NE(tz, nullptr);
  ExpectBreakTimeAgreesWithASearch(*tz, "far");
}

////////////////////////////////////////////////////////////////////////
// Python's zoneinfo over skipped, repeated and ordinary civil times.

std::string RunPython(const std::string& script, const std::string& input) {
  char in_path[] = "/tmp/olvt_tz_py_in_XXXXXX";
  const int fd = mkstemp(in_path);
  if (fd < 0) return "";
  if (write(fd, input.data(), input.size()) !=
      static_cast<ssize_t>(input.size())) {
    close(fd);
    return "";
  }
  close(fd);
  char py_path[] = "/tmp/olvt_tz_py_XXXXXX";
  const int pfd = mkstemp(py_path);
  if (pfd < 0) return "";
  if (write(pfd, script.data(), script.size()) !=
      static_cast<ssize_t>(script.size())) {
    close(pfd);
    return "";
  }
  close(pfd);
  const std::string cmd =
      std::string("python3 ") + py_path + " < " + in_path + " 2>/dev/null";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), p)) != 0) out.append(buf, n);
    pclose(p);
  }
  unlink(in_path);
  unlink(py_path);
  return out;
}

bool HavePythonZoneinfo() {
  return std::system(
             "python3 -c 'import zoneinfo; "
             "zoneinfo.ZoneInfo(\"America/New_York\")'"
             " >/dev/null 2>&1") == 0;
}

TEST(TimeZoneInfoLookup, AgreesWithPythonZoneinfoAroundEveryTransition) {
  if (!HavePythonZoneinfo()) GTEST_SKIP() << "python3 with zoneinfo not found";
  const char* const zones[] = {
      "America/New_York",    "Europe/London",     "Europe/Dublin",
      "Asia/Jerusalem",      "America/Nuuk",      "America/Santiago",
      "Australia/Lord_Howe", "Africa/Casablanca", "Asia/Kolkata",
      "Pacific/Apia",        "America/St_Johns",  "Antarctica/Troll"};
  // Civil times around each transition from 1900 to 2100: either side of
  // the change and inside any gap or overlap.
  std::string input;
  std::vector<std::pair<std::string, civil_second>> asked;
  for (const char* name : zones) {
    if (!HaveZone(name)) continue;
    std::unique_ptr<TimeZoneInfo> tz = TimeZoneInfo::Make(name);
    ASSERT_NE(tz, nullptr) << name;
    time_point<seconds> tp = TP(-2208988800);  // 1900
    time_zone::civil_transition tr;
    while (tz->NextTransition(tp, &tr) && tr.new_civil.year() < 2100) {
      for (std::int64_t d : {-3601, -1800, -1, 0, 1, 1799, 3600}) {
        for (const civil_second& base : {tr.old_civil, tr.new_civil}) {
          const civil_second cs = base + d;
          if (cs.year() < 1901) continue;
          asked.emplace_back(name, cs);
          char line[128];
          std::snprintf(line, sizeof(line), "%s %lld %d %d %d %d %d\n", name,
                        static_cast<long long>(cs.year()), cs.month(), cs.day(),
                        cs.hour(), cs.minute(), cs.second());
          input += line;
        }
      }
      tp = tz->MakeTime(tr.new_civil).transition;
    }
  }
  const char script[] = R"(
import sys, zoneinfo, datetime
for line in sys.stdin:
    name, *f = line.split()
    z = zoneinfo.ZoneInfo(name)
    d = datetime.datetime(*map(int, f), tzinfo=z)
    print(int(d.replace(fold=0).timestamp()), int(d.replace(fold=1).timestamp()))
)";
  const std::string out = RunPython(script, input);
  std::map<std::string, std::unique_ptr<TimeZoneInfo>> loaded;
  std::size_t pos = 0;
  std::size_t checked = 0;
  for (const auto& q : asked) {
    long long fold0 = 0, fold1 = 0;
    int used = 0;
    ASSERT_EQ(
        std::sscanf(out.c_str() + pos, "%lld %lld\n%n", &fold0, &fold1, &used),
        2)
        << "python output ended early";
    pos += static_cast<std::size_t>(used);
    std::unique_ptr<TimeZoneInfo>& tz = loaded[q.first];
    if (tz == nullptr) tz = TimeZoneInfo::Make(q.first);
    const time_zone::civil_mapping m = tz->MakeTime(q.second);
    EXPECT_EQ(Unix(m.before), fold0)
        << q.first << " " << q.second.year() << "-" << q.second.month() << "-"
        << q.second.day() << " " << q.second.hour() << ":" << q.second.minute()
        << ":" << q.second.second();
    EXPECT_EQ(Unix(m.after), fold1) << q.first;
    ++checked;
  }
  EXPECT_GT(checked, 1000u);
}

TEST(TimeZoneInfoLookup, AgreesWithPythonFromtimestampOverYears1To9999) {
  if (!HavePythonZoneinfo()) GTEST_SKIP() << "python3 with zoneinfo not found";
  const char* const zones[] = {"America/New_York", "Europe/Dublin",
                               "Australia/Lord_Howe", "America/Sao_Paulo"};
  std::string input;
  std::vector<std::pair<std::string, std::int64_t>> asked;
  std::uint64_t x = 0x9E3779B97F4A7C15ULL;
  const std::int64_t lo = -62135596800 + 86400;  // 0001-01-02
  const std::int64_t hi = 253402300799 - 86400;  // 9999-12-30
  for (const char* name : zones) {
    if (!HaveZone(name)) continue;
    for (int i = 0; i != 500; ++i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      const std::int64_t t = lo + static_cast<std::int64_t>(
                                      x % static_cast<std::uint64_t>(hi - lo));
      asked.emplace_back(name, t);
      input += std::string(name) + " " + std::to_string(t) + "\n";
    }
  }
  const char script[] = R"(
import sys, zoneinfo, datetime
for line in sys.stdin:
    name, t = line.split()
    d = datetime.datetime.fromtimestamp(int(t), zoneinfo.ZoneInfo(name))
    print(d.year, d.month, d.day, d.hour, d.minute, d.second,
          int(d.utcoffset().total_seconds()), d.tzname())
)";
  const std::string out = RunPython(script, input);
  std::map<std::string, std::unique_ptr<TimeZoneInfo>> loaded;
  std::size_t pos = 0;
  for (const auto& q : asked) {
    long long y = 0;
    int mo, d, h, mi, s, off, used = 0;
    char abbr[32];
    ASSERT_EQ(std::sscanf(out.c_str() + pos, "%lld %d %d %d %d %d %d %31s\n%n",
                          &y, &mo, &d, &h, &mi, &s, &off, abbr, &used),
              8)
        << "python output ended early";
    pos += static_cast<std::size_t>(used);
    std::unique_ptr<TimeZoneInfo>& tz = loaded[q.first];
    if (tz == nullptr) tz = TimeZoneInfo::Make(q.first);
    const time_zone::instant_fields f = tz->BreakTime(TP(q.second));
    EXPECT_EQ(f.civil, civil_second(y, mo, d, h, mi, s))
        << q.first << " " << q.second;
    EXPECT_EQ(f.offset, off) << q.first << " " << q.second;
    EXPECT_STREQ(f.abbr, abbr) << q.first << " " << q.second;
  }
}

}  // namespace
}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt
