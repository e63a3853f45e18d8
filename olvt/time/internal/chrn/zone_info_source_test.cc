// The zone-data sources: plain files under TZDIR, entries of a tzdata
// bundle built here from the system's zone files, files of a zone store
// laid out in temporary folders, the order of the fallback search, and the
// refusal of names and files that are not safe to open.

#include "olvt/time/internal/chrn/zone_info_source.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/base/testing/scoped_env.h"
#include "olvt/time/internal/chrn/zone_info_file_sources.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {
namespace {

// ReadFile uses this folder to fetch the expected bytes by path, independently of the source being
// tested.
constexpr char kZoneDir[] = "/usr/share/zoneinfo";

// Copies the whole file through the stream buffer. A file that can't be opened gives an empty
// string rather than a failure, so callers check HaveZoneFiles first.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// ASSERT_TRUE returns from the function it stands in and so needs a void return type. That is why
// the write is kept apart from TempDir::Make, which returns a path.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

// Everything a source yields, read in small pieces.
std::string ReadAll(ZoneInfoSource* src) {
  std::string out;
  char buf[1000];
  // Only a count of zero ends the loop; a short read is appended and reading goes on. The loop
  // starts wherever the source stands, so after a skip it yields just the rest, and data longer
  // than 1000 bytes takes several calls.
  for (;;) {
    const std::size_t n = src->ReadBytes(buf, sizeof(buf));
    if (n == 0) return out;
    out.append(buf, n);
  }
}

// A temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six X characters in place, so the template must be a writable array.
    // The string member then keeps its own copy of the name.
    char tmpl[] = "/tmp/olvt_zone_src_XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  // Locals are destroyed in reverse order, so a source declared after its TempDir is gone before
  // the folder is removed. In the TzdataBundle fixture the folder is a member and outlives the
  // locals of the test body.
  ~TempDir() {
    const std::string cmd = "rm -rf '" + path_ + "'";
    if (std::system(cmd.c_str()) != 0) std::perror("rm");
  }
  const std::string& path() const { return path_; }
  // Writes bytes to a file at rel, creating the parent folders first, and returns the full path.
  // An existing file of that name is replaced, which lets a test reuse one name for several
  // contents.
  std::string Make(const std::string& rel, const std::string& bytes) const {
    const std::string full = path_ + "/" + rel;
    // The single quotes keep the shell from interpreting the path, so rel must not contain a
    // single quote itself.
    const std::string cmd = "mkdir -p \"$(dirname '" + full + "')\"";
    if (std::system(cmd.c_str()) != 0) std::perror("mkdir");
    WriteFile(full, bytes);
    return full;
  }

 private:
  std::string path_;
};

// Checks the four zones that the tests read by name, so a partly installed tzdata causes a skip
// and not a failure.
bool HaveZoneFiles() {
  return access("/usr/share/zoneinfo/America/New_York", R_OK) == 0 &&
         access("/usr/share/zoneinfo/Europe/London", R_OK) == 0 &&
         access("/usr/share/zoneinfo/Asia/Kolkata", R_OK) == 0 &&
         access("/usr/share/zoneinfo/UTC", R_OK) == 0;
}

// A macro and not a function because GTEST_SKIP returns from the function that contains it: inside
// a helper it would leave the helper and the test would run on.
#define REQUIRE_ZONE_FILES()                                          \
  if (!HaveZoneFiles()) {                                             \
    GTEST_SKIP() << "tzdata is not installed in /usr/share/zoneinfo"; \
  }

// Each path is tied to its index, so reordering a table fails here just as a changed path does.
// The order counts because the searches try their locations from first to last.
TEST(ZoneInfoSourceTables, NameThePlatformPaths) {
  EXPECT_STREQ(kTovaneTzdataBundles[0],
               "/apex/com.tovane.tzdata/etc/tz/tzdata");
  EXPECT_STREQ(kTovaneTzdataBundles[1], "/data/misc/zoneinfo/current/tzdata");
  EXPECT_STREQ(kTovaneTzdataBundles[2], "/system/usr/share/zoneinfo/tzdata");
  EXPECT_STREQ(kVelsaZoneStorePrefixes[0], "/config/data/tzdata/");
  EXPECT_STREQ(kVelsaZoneStorePrefixes[1], "/pkg/data/tzdata/");
  EXPECT_STREQ(kVelsaZoneStorePrefixes[2], "/data/tzdata/");
  EXPECT_STREQ(kVelsaZoneStorePrefixes[3], "/config/tzdata/");
}

////////////////////////////////////////////////////////////////////////
// Plain files.

TEST(FileZoneInfoSource, ReadsZonesUnderTheSystemZoneFolder) {
  REQUIRE_ZONE_FILES();
  base_internal::ScopedEnv tzdir("TZDIR", nullptr);
  for (const char* zone : {"America/New_York", "Europe/London", "UTC"}) {
    std::unique_ptr<ZoneInfoSource> src = FileZoneInfoSource::Open(zone);
    ASSERT_NE(src, nullptr) << zone;
    EXPECT_EQ(ReadAll(src.get()), ReadFile(std::string(kZoneDir) + "/" + zone));
    EXPECT_EQ(src->Version(), "");
  }
}

TEST(FileZoneInfoSource, AnEmptyTzdirBehavesAsUnset) {
  REQUIRE_ZONE_FILES();
  base_internal::ScopedEnv tzdir("TZDIR", "");
  std::unique_ptr<ZoneInfoSource> src = FileZoneInfoSource::Open("UTC");
  ASSERT_NE(src, nullptr);
  EXPECT_EQ(ReadAll(src.get()), ReadFile("/usr/share/zoneinfo/UTC"));
}

TEST(FileZoneInfoSource, ReadsUnderTzdirAndAbsoluteNamesAsTheyAre) {
  TempDir dir;
  const std::string zone = dir.Make("Test/Zone", "TZif-test-bytes");
  base_internal::ScopedEnv tzdir("TZDIR", dir.path().c_str());
  struct Case {
    std::string name;
    bool found;
  };
  // The folder holds one file, Test/Zone. It is reached by relative and by absolute name, each
  // with and without "file:". The names "" and "file:" lead to the folder itself and "Test" to a
  // subfolder, so those three exist but are not regular files.
  const Case kCases[] = {
      {"Test/Zone", true},
      {"file:Test/Zone", true},
      {zone, true},
      {"file:" + zone, true},
      {"Test/Missing", false},
      {"file:", false},  // the folder itself is not a regular file
      {"", false},
      {"Test", false},
  };
  for (const Case& c : kCases) {
    std::unique_ptr<ZoneInfoSource> src = FileZoneInfoSource::Open(c.name);
    EXPECT_EQ(src != nullptr, c.found) << c.name;
    if (src) {
      EXPECT_EQ(ReadAll(src.get()), "TZif-test-bytes") << c.name;
    }
  }
}

// Reading 3 bytes and skipping 4 puts the position at 7, so the rest of "0123456789" is "789". A
// further read at the end returns 0 and is not an error.
TEST(FileZoneInfoSource, SkipsForwardAndReadsTheRest) {
  TempDir dir;
  const std::string path = dir.Make("z", "0123456789");
  std::unique_ptr<ZoneInfoSource> src = FileZoneInfoSource::Open(path);
  ASSERT_NE(src, nullptr);
  char buf[3];
  EXPECT_EQ(src->ReadBytes(buf, 3), 3u);
  EXPECT_EQ(std::string(buf, 3), "012");
  EXPECT_EQ(src->SkipBytes(4), 0);
  EXPECT_EQ(ReadAll(src.get()), "789");
  EXPECT_EQ(src->ReadBytes(buf, 3), 0u);
}

TEST(FileZoneInfoSource, RefusesNamesThatLeaveTheZoneFolder) {
  TempDir dir;
  // These files exist so that a null result can be told from a missing file: "../outside" does
  // lead to a real file next to the zone folder. Creating a/.../b also creates the folder a, so
  // "a/../Good" resolves to Good inside the zone folder and is refused all the same. What counts
  // is the ".." component, not where the path ends up.
  dir.Make("zones/Good", "good");
  dir.Make("outside", "secret");
  dir.Make("zones/..hidden", "dots");
  dir.Make("zones/a../b", "dots2");
  dir.Make("zones/a/.../b", "dots3");
  base_internal::ScopedEnv tzdir("TZDIR", (dir.path() + "/zones").c_str());
  const std::string kRefused[] = {
      "../outside",
      "file:../outside",
      "Good/../../outside",
      "..",
      "a/..",
      "a/../Good",
      "./../outside",
      "Good/..",
      std::string("Good\0x", 6),
      std::string("\0", 1),
  };
  for (const std::string& name : kRefused) {
    EXPECT_EQ(FileZoneInfoSource::Open(name), nullptr) << name;
    EXPECT_EQ(VelsaZoneInfoSource::OpenFromStores(name, {dir.path() + "/"}),
              nullptr)
        << name;
    // The bare name check is asserted only without the prefix. In "file:../outside" the first
    // component is "file:..", which is not equal to "..", so the prefix has to come off before the
    // components are judged.
    if (name.compare(0, 5, "file:") != 0) {
      EXPECT_FALSE(IsSafeZonePathName(name)) << name;
    }
  }
  // Dots that are not a ".." component are ordinary names.
  const std::pair<std::string, std::string> kAccepted[] = {
      {"Good", "good"},     {"..hidden", "dots"}, {"a../b", "dots2"},
      {"a/.../b", "dots3"}, {"./Good", "good"},
  };
  for (const auto& c : kAccepted) {
    std::unique_ptr<ZoneInfoSource> src = FileZoneInfoSource::Open(c.first);
    ASSERT_NE(src, nullptr) << c.first;
    EXPECT_EQ(ReadAll(src.get()), c.second) << c.first;
  }
  // Absolute names are kept, ".." and all: /etc/localtime and absolute TZ
  // values need them.
  std::unique_ptr<ZoneInfoSource> src =
      FileZoneInfoSource::Open(dir.path() + "/zones/../outside");
  ASSERT_NE(src, nullptr);
  EXPECT_EQ(ReadAll(src.get()), "secret");
}

TEST(FileZoneInfoSource, OpensOnlyRegularFilesAndNeverBlocks) {
  TempDir dir;
  const std::string regular = dir.Make("regular", "data");
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = dir.path() + "/link";
  ASSERT_EQ(symlink(regular.c_str(), link.c_str()), 0);
  // A link to a FIFO must be refused like the FIFO itself, while the link to a regular file is
  // accepted at the end of the test. The type that counts is that of the link's target.
  const std::string fifo_link = dir.path() + "/fifo_link";
  ASSERT_EQ(symlink(fifo.c_str(), fifo_link.c_str()), 0);
  base_internal::ScopedEnv tzdir("TZDIR", dir.path().c_str());

  // A FIFO without a writer would block an ordinary open for ever.
  EXPECT_EQ(FileZoneInfoSource::Open("fifo"), nullptr);
  EXPECT_EQ(FileZoneInfoSource::Open("fifo_link"), nullptr);
  EXPECT_EQ(FileZoneInfoSource::Open(fifo), nullptr);
  EXPECT_EQ(FileZoneInfoSource::Open("/dev/null"), nullptr);
  struct stat in;
  // Standard input may be redirected from a regular file, and then /dev/stdin could rightly open.
  // The refusal is expected only when descriptor 0 is something else, or is closed so that fstat
  // fails.
  if (fstat(0, &in) != 0 || !S_ISREG(in.st_mode)) {
    EXPECT_EQ(FileZoneInfoSource::Open("/dev/stdin"), nullptr);
  }
  EXPECT_EQ(FileZoneInfoSource::Open("/dev/tty"), nullptr);
  EXPECT_EQ(FileZoneInfoSource::Open(dir.path()), nullptr);
  // The same rule holds for the other two sources: the FIFO is given once as a bundle path and
  // once as an absolute zone name, which needs no store prefix.
  EXPECT_EQ(TovaneZoneInfoSource::OpenFromBundles("x", {fifo}), nullptr);
  EXPECT_EQ(VelsaZoneInfoSource::OpenFromStores(fifo, {}), nullptr);

  std::unique_ptr<ZoneInfoSource> src = FileZoneInfoSource::Open("link");
  ASSERT_NE(src, nullptr);
  EXPECT_EQ(ReadAll(src.get()), "data");
}

////////////////////////////////////////////////////////////////////////
// The tzdata bundle.

void Put32(std::string* out, std::int64_t v) {
  const std::uint32_t u = static_cast<std::uint32_t>(v);
  for (int shift = 24; shift >= 0; shift -= 8) {
    out->push_back(static_cast<char>((u >> shift) & 0xff));
  }
}

struct BundleEntry {
  std::string name;
  std::string data;
};

// A bundle in the phone's layout: the 24-byte header, one 52-byte index
// entry per zone, then the zones' data back to back.
std::string BuildBundle(const std::vector<BundleEntry>& entries,
                        const std::string& version = "2025b") {
  std::string header = "tzdata";
  std::string v = version;
  // Pads or cuts the version to its six-byte field. "2025b" has five characters, so the last byte
  // of the field, byte 11 of the file, is NUL.
  v.resize(6, '\0');
  header += v;
  const std::int64_t index_offset = 24;
  // Data starts right after the index: with the fixture's five entries that is 24 + 52 * 5 = 284.
  const std::int64_t data_offset = index_offset + 52 * entries.size();
  Put32(&header, index_offset);
  Put32(&header, data_offset);
  // Three four-byte words after the 6-byte magic and the 6-byte version make up the 24 bytes that
  // index_offset relies on.
  Put32(&header, 0);
  std::string index;
  std::string data;
  for (const BundleEntry& e : entries) {
    std::string name = e.name;
    // Shorter names are padded with NULs to 40 bytes. A name of exactly 40 gets no terminator, and
    // a longer one would be cut.
    name.resize(40, '\0');
    index += name;
    // The start is counted from the beginning of the data section, not of the file, and must be
    // taken before this entry's data is appended. The first entry starts at 0, the second at the
    // length of the first.
    Put32(&index, static_cast<std::int64_t>(data.size()));
    Put32(&index, static_cast<std::int64_t>(e.data.size()));
    Put32(&index, 0);
    data += e.data;
  }
  return header + index + data;
}

// The byte offset of field `at` of index entry i.
std::size_t EntryField(std::size_t i, std::size_t at) {
  return 24 + 52 * i + at;
}

// Replaces four bytes with four bytes, so the file keeps its length and the offsets of all other
// fields stay valid. The whole field must already lie inside bytes.
void Set32(std::string* bytes, std::size_t at, std::int64_t v) {
  std::string enc;
  Put32(&enc, v);
  bytes->replace(at, 4, enc);
}

const char kLongName[] = "Abcdefghij/Klmnopqrst/Uvwxyzabcd/Efghijkl";  // 41

// Gives each test a fresh folder and a fresh list of entries built from real zone files. Tests
// refer to entries by position, both in entries_ and through EntryField, so the order set in SetUp
// is part of what they rely on.
class TzdataBundle : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the tests of this fixture need no
    // check of their own.
    if (!HaveZoneFiles()) GTEST_SKIP() << "tzdata is not installed";
    // The positions are fixed by this list: 0 is New_York, 1 London, 2 UTC and 3 Kolkata, with the
    // 40-character name after them as 4.
    for (const char* zone :
         {"America/New_York", "Europe/London", "UTC", "Asia/Kolkata"}) {
      entries_.push_back({zone, ReadFile(std::string(kZoneDir) + "/" + zone)});
    }
    // A name of exactly 40 characters fills its field with no NUL.
    entries_.push_back({std::string(kLongName, 40), "forty-character name"});
  }

  std::string Write(const std::string& name, const std::string& bytes) {
    return dir_.Make(name, bytes);
  }

  TempDir dir_;
  std::vector<BundleEntry> entries_;
};

TEST_F(TzdataBundle, ServesEachEntryAsTheBytesOfItsFile) {
  const std::string bundle = Write("tzdata", BuildBundle(entries_));
  for (const BundleEntry& e : entries_) {
    // The "file:" prefix must be removed before the lookup, since the index holds bare names only.
    for (const std::string& name : {e.name, "file:" + e.name}) {
      std::unique_ptr<ZoneInfoSource> src =
          TovaneZoneInfoSource::OpenFromBundles(name, {bundle});
      ASSERT_NE(src, nullptr) << name;
      // Reads stop at the end of the entry, never running into the next.
      EXPECT_EQ(ReadAll(src.get()), e.data) << name;
      EXPECT_EQ(src->Version(), "2025b");
    }
  }
  EXPECT_EQ(TovaneZoneInfoSource::OpenFromBundles("Europe/Paris", {bundle}),
            nullptr);
  // A name that is only the beginning of an entry's name must not match, so the comparison has to
  // cover the name's end as well.
  EXPECT_EQ(TovaneZoneInfoSource::OpenFromBundles("America/New_Yor", {bundle}),
            nullptr);
  EXPECT_EQ(TovaneZoneInfoSource::OpenFromBundles(kLongName, {bundle}),
            nullptr);  // 41 characters cannot match a 40-byte field
  // A NUL in the name would match the entry named by its first part.
  EXPECT_EQ(
      TovaneZoneInfoSource::OpenFromBundles(std::string("UTC\0x", 5), {bundle}),
      nullptr);
}

TEST_F(TzdataBundle, LimitsReadsAndSkipsToTheEntry) {
  const std::string bundle = Write("tzdata", BuildBundle(entries_));
  std::unique_ptr<ZoneInfoSource> src =
      TovaneZoneInfoSource::OpenFromBundles("Europe/London", {bundle});
  ASSERT_NE(src, nullptr);
  const std::string& want = entries_[1].data;
  char buf[44];
  ASSERT_EQ(src->ReadBytes(buf, 44), 44u);
  EXPECT_EQ(std::string(buf, 44), want.substr(0, 44));
  EXPECT_EQ(src->SkipBytes(100), 0);
  // 44 bytes read and 100 skipped leave the position at 144, counted from the start of the entry
  // and not of the bundle.
  EXPECT_EQ(ReadAll(src.get()), want.substr(144));
  // Skipping past the end stops at the end of the entry.
  src = TovaneZoneInfoSource::OpenFromBundles("UTC", {bundle});
  ASSERT_NE(src, nullptr);
  // The skip of 1048576 bytes is far longer than the entry, yet it reports success. The caller
  // learns of the end from the next read, which returns 0.
  EXPECT_EQ(src->SkipBytes(1 << 20), 0);
  EXPECT_EQ(src->ReadBytes(buf, sizeof(buf)), 0u);
}

TEST_F(TzdataBundle, VersionIsEmptyUnlessByteElevenIsNul) {
  std::string bytes = BuildBundle(entries_);
  // The version field is bytes 6 to 11. Six characters fill it, so byte 11 holds 'X' in place of a
  // NUL. The version is then given as unknown, but the entries can still be read.
  bytes.replace(6, 6, "2025bX", 6);
  const std::string bundle = Write("tzdata", bytes);
  std::unique_ptr<ZoneInfoSource> src =
      TovaneZoneInfoSource::OpenFromBundles("UTC", {bundle});
  ASSERT_NE(src, nullptr);
  EXPECT_EQ(src->Version(), "");
  EXPECT_EQ(ReadAll(src.get()), entries_[2].data);

  // "ab" is padded with four NULs, so byte 11 is NUL and the version ends at the first NUL,
  // without the padding.
  const std::string short_version = Write("short", BuildBundle(entries_, "ab"));
  src = TovaneZoneInfoSource::OpenFromBundles("UTC", {short_version});
  ASSERT_NE(src, nullptr);
  EXPECT_EQ(src->Version(), "ab");
}

TEST_F(TzdataBundle, MalformedHeadersAndEntriesYieldNoSource) {
  const std::string good = BuildBundle(entries_);
  const std::size_t n = entries_.size();
  struct Case {
    const char* what;
    // A std::function and not a plain function pointer, because the two cases that compute an
    // index size capture n.
    std::function<void(std::string*)> mutate;
    const char* zone;  // looked up in the mutated bundle
  };
  // Each case damages one thing. With five entries the data offset is 284, so the two size cases
  // write 285 and 283, and neither leaves a multiple of 52 after the header's 24. UTC is entry 2:
  // a bad start in entry 1 or a bad length in entry 0 must end the search before it is reached.
  // The truncated index stops at byte 24 + 104 + 20 = 148, inside UTC's own name field.
  const Case kCases[] = {
      {"empty file", [](std::string* b) { b->clear(); }, "UTC"},
      {"short header", [](std::string* b) { b->resize(23); }, "UTC"},
      {"bad magic", [](std::string* b) { (*b)[5] = 'b'; }, "UTC"},
      {"magic case", [](std::string* b) { (*b)[0] = 'T'; }, "UTC"},
      {"negative index offset", [](std::string* b) { Set32(b, 12, -1); },
       "UTC"},
      {"data offset below index", [](std::string* b) { Set32(b, 16, 23); },
       "UTC"},
      {"index not a multiple of 52",
       [n](std::string* b) { Set32(b, 16, 24 + 52 * n + 1); }, "UTC"},
      {"index not a multiple of 52, short",
       [n](std::string* b) { Set32(b, 16, 24 + 52 * n - 1); }, "UTC"},
      {"empty index", [](std::string* b) { Set32(b, 16, 24); }, "UTC"},
      {"index past the end of the file",
       [](std::string* b) {
         // The index is well formed as far as the header tells, 52 bytes for one entry, but it
         // lies at 1 GiB, where the file has no bytes. The failure must come from the read of the
         // entry.
         Set32(b, 12, 1 << 30);
         Set32(b, 16, (1 << 30) + 52);
       },
       "UTC"},
      {"negative start stops the search",
       [](std::string* b) { Set32(b, EntryField(1, 40), -1000000); }, "UTC"},
      {"negative length stops the search",
       [](std::string* b) { Set32(b, EntryField(0, 44), -1); }, "UTC"},
      {"start below the bundle",
       [](std::string* b) { Set32(b, EntryField(2, 40), INT32_MIN); }, "UTC"},
      {"truncated index", [](std::string* b) { b->resize(EntryField(2, 20)); },
       "UTC"},
  };
  for (const Case& c : kCases) {
    // The mutation works on a copy, so each case starts from the good bundle and the damage does
    // not add up.
    std::string bytes = good;
    c.mutate(&bytes);
    const std::string bad = Write("bad", bytes);
    EXPECT_EQ(TovaneZoneInfoSource::OpenFromBundles(c.zone, {bad}), nullptr)
        << c.what;
    // A bundle that yields nothing passes the search to the next one.
    const std::string next = Write("next", BuildBundle(entries_, "next"));
    std::unique_ptr<ZoneInfoSource> src =
        TovaneZoneInfoSource::OpenFromBundles(c.zone, {bad, next});
    ASSERT_NE(src, nullptr) << c.what;
    EXPECT_EQ(src->Version(), "next") << c.what;
  }
}

TEST_F(TzdataBundle, EntriesBeforeABadOneAreStillFound) {
  std::string bytes = BuildBundle(entries_);
  // A start of -1000000 stays negative even after the data offset of 284 is added. London, entry
  // 1, comes before the damaged entry and is found; Kolkata, entry 3, comes after it and is not.
  Set32(&bytes, EntryField(2, 40), -1000000);
  const std::string bundle = Write("tzdata", bytes);
  std::unique_ptr<ZoneInfoSource> src =
      TovaneZoneInfoSource::OpenFromBundles("Europe/London", {bundle});
  ASSERT_NE(src, nullptr);
  EXPECT_EQ(ReadAll(src.get()), entries_[1].data);
  EXPECT_EQ(TovaneZoneInfoSource::OpenFromBundles("Asia/Kolkata", {bundle}),
            nullptr);
}

TEST_F(TzdataBundle, AnEntryPastTheEndReadsNothing) {
  std::string bytes = BuildBundle(entries_);
  // Only a negative start ends the search. One beyond the end of the file still yields a source,
  // which then has nothing to read, so a caller must be ready for empty data from a non-null
  // source.
  Set32(&bytes, EntryField(2, 40), 1 << 30);
  const std::string bundle = Write("tzdata", bytes);
  std::unique_ptr<ZoneInfoSource> src =
      TovaneZoneInfoSource::OpenFromBundles("UTC", {bundle});
  ASSERT_NE(src, nullptr);
  EXPECT_EQ(ReadAll(src.get()), "");
}

TEST_F(TzdataBundle, TriesBundlesInOrder) {
  // The first bundle holds New_York alone. New_York is in both bundles and must come from the
  // first, while UTC is missing there and must come from the second. The versions "one" and "two"
  // tell them apart.
  const std::string first = Write("first", BuildBundle({entries_[0]}, "one"));
  const std::string second = Write("second", BuildBundle(entries_, "two"));
  const std::string missing = dir_.path() + "/missing";
  std::unique_ptr<ZoneInfoSource> src = TovaneZoneInfoSource::OpenFromBundles(
      "America/New_York", {missing, first, second});
  ASSERT_NE(src, nullptr);
  EXPECT_EQ(src->Version(), "one");
  src = TovaneZoneInfoSource::OpenFromBundles("UTC", {missing, first, second});
  ASSERT_NE(src, nullptr);
  EXPECT_EQ(src->Version(), "two");
  EXPECT_EQ(ReadAll(src.get()), entries_[2].data);
  EXPECT_EQ(TovaneZoneInfoSource::OpenFromBundles("UTC", {}), nullptr);
}

TEST(TovaneZoneInfoSource, ThePlatformBundlesAreAbsentHere) {
  for (const char* path : kTovaneTzdataBundles) {
    // On a machine that has one of these files the expected null would not hold, so the test steps
    // aside.
    if (access(path, F_OK) == 0) GTEST_SKIP() << path << " exists";
  }
  EXPECT_EQ(TovaneZoneInfoSource::Open("UTC"), nullptr);
}

////////////////////////////////////////////////////////////////////////
// The zone store.

TEST(VelsaZoneInfoSource, TriesPrefixesInOrderAndReadsTheRevision) {
  REQUIRE_ZONE_FILES();
  TempDir dir;
  const std::string london = ReadFile("/usr/share/zoneinfo/Europe/London");
  const std::string utc = ReadFile("/usr/share/zoneinfo/UTC");
  // A zone's file is found at prefix + "zoneinfo/tzif2/" + name, and the version at prefix +
  // "revision.txt", of which only the first line counts. Store a is never created, so the search
  // has to pass over a missing store.
  dir.Make("b/zoneinfo/tzif2/Europe/London", london);
  dir.Make("b/revision.txt", "2025b\nsecond line\n");
  // The content differs from store b's on purpose: if the search took the later store first, the
  // comparison with london would fail.
  dir.Make("c/zoneinfo/tzif2/Europe/London", "later store");
  dir.Make("c/zoneinfo/tzif2/UTC", utc);
  // Each prefix ends with a slash, as those in kVelsaZoneStorePrefixes do.
  const std::vector<std::string> prefixes = {
      dir.path() + "/a/", dir.path() + "/b/", dir.path() + "/c/"};

  std::unique_ptr<ZoneInfoSource> src =
      VelsaZoneInfoSource::OpenFromStores("Europe/London", prefixes);
  ASSERT_NE(src, nullptr);
  EXPECT_EQ(src->Version(), "2025b");
  EXPECT_EQ(ReadAll(src.get()), london);

  src = VelsaZoneInfoSource::OpenFromStores("file:UTC", prefixes);
  ASSERT_NE(src, nullptr);
  EXPECT_EQ(src->Version(), "");  // store c has no revision file
  EXPECT_EQ(ReadAll(src.get()), utc);

  EXPECT_EQ(VelsaZoneInfoSource::OpenFromStores("Asia/Kolkata", prefixes),
            nullptr);

  // An absolute name ignores the prefixes and has no version.
  const std::string abs = dir.path() + "/c/zoneinfo/tzif2/UTC";
  src = VelsaZoneInfoSource::OpenFromStores(abs, prefixes);
  ASSERT_NE(src, nullptr);
  EXPECT_EQ(src->Version(), "");
  EXPECT_EQ(ReadAll(src.get()), utc);
  EXPECT_EQ(VelsaZoneInfoSource::OpenFromStores("/no/such/zone", prefixes),
            nullptr);
}

TEST(VelsaZoneInfoSource, ThePlatformStoresAreAbsentHere) {
  for (const char* prefix : kVelsaZoneStorePrefixes) {
    if (access(prefix, F_OK) == 0) GTEST_SKIP() << prefix << " exists";
  }
  EXPECT_EQ(VelsaZoneInfoSource::Open("UTC"), nullptr);
}

////////////////////////////////////////////////////////////////////////
// The fallback search and the factory hook.

TEST(FallbackZoneInfoSource, FindsSystemZonesAsFiles) {
  REQUIRE_ZONE_FILES();
  base_internal::ScopedEnv tzdir("TZDIR", nullptr);
  std::unique_ptr<ZoneInfoSource> src =
      FallbackZoneInfoSource("America/New_York");
  ASSERT_NE(src, nullptr);
  EXPECT_EQ(ReadAll(src.get()),
            ReadFile("/usr/share/zoneinfo/America/New_York"));
  EXPECT_EQ(FallbackZoneInfoSource("No/Such_Zone"), nullptr);
  // Taken from the system zone folder this path leads back to an existing file, so the null comes
  // from the refusal of ".." and not from a missing zone.
  EXPECT_EQ(FallbackZoneInfoSource("../zoneinfo/UTC"), nullptr);
}

TEST(FallbackZoneInfoSource, FollowsTzdir) {
  TempDir dir;
  dir.Make("Only/Here", "mine");
  base_internal::ScopedEnv tzdir("TZDIR", dir.path().c_str());
  std::unique_ptr<ZoneInfoSource> src = FallbackZoneInfoSource("Only/Here");
  ASSERT_NE(src, nullptr);
  EXPECT_EQ(ReadAll(src.get()), "mine");
  // With TZDIR set, the search does not go back to the system zone folder for a name that the
  // TZDIR folder lacks.
  EXPECT_EQ(FallbackZoneInfoSource("America/New_York"), nullptr);
}

TEST(ZoneInfoSourceFactory, DefaultAsksTheFallback) {
  // Records the names in the order they reach the fallback. The lambda holds it by reference, so
  // it must outlive the calls.
  std::vector<std::string> asked;
  const chrn_extension::ZoneInfoSourceFallback fallback =
      [&asked](const std::string& name) -> std::unique_ptr<ZoneInfoSource> {
    asked.push_back(name);
    if (name != "Some/Zone") return nullptr;
    // The smallest possible source: it implements the two pure virtual methods and leaves Version
    // alone, so the base class's answer is what the test sees.
    class Fixed : public ZoneInfoSource {
     public:
      std::size_t ReadBytes(void*, std::size_t) override { return 0; }
      int SkipBytes(std::size_t) override { return 0; }
    };
    return std::unique_ptr<ZoneInfoSource>(new Fixed);
  };
  ASSERT_NE(chrn_extension::zone_info_source_factory, nullptr);
  std::unique_ptr<ZoneInfoSource> src =
      chrn_extension::zone_info_source_factory("Some/Zone", fallback);
  ASSERT_NE(src, nullptr);
  EXPECT_EQ(src->Version(), "");  // the base class's version
  EXPECT_EQ(chrn_extension::zone_info_source_factory("Other", fallback),
            nullptr);
  // One record per call shows that the default factory passes the name on unchanged and asks the
  // fallback exactly once, also when the answer is null.
  EXPECT_EQ(asked, (std::vector<std::string>{"Some/Zone", "Other"}));
}

}  // namespace
}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt
