// The hash-table profile built from the sampled tables (internal builder
// and the public MarshalHashtableProfile), checked field by field.

#include "olvt/profiling/internal/hashtable_profiler.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/container/internal/hashtablez_sampler.h"
#include "olvt/profiling/hashtable_profiler.h"
#include "olvt/time/time.h"

namespace olvt {
// Checks profiles by decoding them with protoc and searching the text for expected fragments. Most
// tests fill a local recorder, so its records and the profiling time are under their control; the
// last one goes through the public function and the global sampler. The numeric ids in the
// expected fragments are positions in the string table that kFixedStrings lists, so the two have
// to change together.
OLVT_NAMESPACE_BEGIN
namespace debugging_internal {
namespace {

using container_internal::HashtablezInfo;
using container_internal::HashtablezSampler;

// protoc --decode with our own schema of the profile fields is the oracle
// of every field value below.
class HashtableProfileTest : public ::testing::Test {
 protected:
  // A skip raised in SetUp also keeps the test body from running, so a machine without protoc
  // reports skipped tests, not failures.
  void SetUp() override {
    if (std::system("protoc --version > /dev/null 2>&1") != 0) {
      GTEST_SKIP() << "protoc (Debian protobuf-compiler) is not installed";
    }
  }
  static std::string Decode(const std::string& profile) {
    // A writable array, because mkstemp replaces the X characters in place; the resulting name is
    // used again for the command and for unlink.
    char path[] = "/tmp/olvt_hashtable_profile_XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, profile.data(), profile.size()),
              static_cast<ssize_t>(profile.size()));
    close(fd);
    // The schema comes from the test data directory and the profile from standard input. Standard
    // error is merged into the output, so a protoc complaint shows up in the failure message.
    const std::string cmd = std::string("protoc --proto_path=") +
                            OLVT_TEST_DATA_DIR +
                            " --decode=olvt_profile_test.Profile profile.proto"
                            " < " +
                            path + " 2>&1";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    char chunk[512];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), p)) > 0) out.append(chunk, n);
    // The output has been read to its end by now, so protoc cannot be blocked on a full pipe. The
    // file is removed only after protoc has exited, since the shell opens it by name.
    EXPECT_EQ(pclose(p), 0) << out;
    unlink(path);
    return out;
  }
  static bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }
};

// One contiguous block, so a match also proves the order and that nothing sits in between.
// Counting from 0 for the empty string gives the ids: capacity 2, size 4, stuck_bits 9, table_age
// 15, max_reserve 16. Capacity appears once although it is interned twice.
const char kFixedStrings[] =
    "string_table: \"\"\n"
    "string_table: \"(::)?olvt::container_internal::.*|(::)?olvt::"
    "(flat|node)_hash_(map|set).*\"\n"
    "string_table: \"capacity\"\n"
    "string_table: \"count\"\n"
    "string_table: \"size\"\n"
    "string_table: \"num_erases\"\n"
    "string_table: \"num_rehashes\"\n"
    "string_table: \"max_probe_length\"\n"
    "string_table: \"total_probe_length\"\n"
    "string_table: \"stuck_bits\"\n"
    "string_table: \"inline_element_size\"\n"
    "string_table: \"key_size\"\n"
    "string_table: \"value_size\"\n"
    "string_table: \"soo_capacity\"\n"
    "string_table: \"checksum\"\n"
    "string_table: \"table_age\"\n"
    "string_table: \"max_reserve\"\n";

TEST_F(HashtableProfileTest, EmptyRegistryHasLayoutButNoSample) {
  HashtablezSampler recorder;
  StatusOr<std::string> profile =
      MarshalHashtableProfile(recorder, FromUnixSeconds(1000));
  ASSERT_TRUE(profile.ok());
  const std::string text = Decode(*profile);
  EXPECT_FALSE(Contains(text, "sample {")) << text;
  EXPECT_TRUE(Contains(text, "sample_type {\n  type: 2\n  unit: 3\n}\n"));
  EXPECT_TRUE(Contains(text, "mapping {\n  id: 1\n")) << text;
  EXPECT_TRUE(Contains(text, kFixedStrings)) << text;
  EXPECT_TRUE(Contains(text, "string_table: \"dropped_samples: 0\"\n"));
  // The fixed strings take ids 0 to 16, so the dropped_samples comment, interned after them, gets
  // 17.
  EXPECT_TRUE(Contains(text,
                       "drop_frames: 1\ncomment: 17\n"
                       "default_sample_type: 2\n"))
      << text;
}

TEST_F(HashtableProfileTest, RecordBecomesSampleWithNonZeroLabels) {
  const Time now = FromUnixSeconds(1000);
  struct Case {
    const char* what;
    Duration age;
    size_t size;
    const char* labels;  // expected label blocks after capacity
  } cases[] = {
      // Created at the profiling instant: no table_age; size 0: no size.
      {"fresh", ZeroDuration(), 0, "  label {\n    key: 9\n    num: -2\n  }\n"},
      {"aged", Microseconds(1500), 5,
       "  label {\n    key: 4\n    num: 5\n  }\n"
       "  label {\n    key: 9\n    num: -2\n  }\n"
       "  label {\n    key: 15\n    num: 1500\n  }\n"},
      // A record created after the instant has a negative age.
      {"future", -Microseconds(3), 0,
       "  label {\n    key: 9\n    num: -2\n  }\n"
       "  label {\n    key: 15\n    num: -3\n  }\n"},
  };
  for (const Case& c : cases) {
    HashtablezSampler recorder;
    // The first argument ends up as the sample weight: with the capacity of 7 set below, the
    // expected value is 7 * 3 = 21.
    HashtablezInfo* info = recorder.Register(3, 0, 0, 0, 0);
    ASSERT_NE(info, nullptr);
    // Each statistic that can become a label is set by hand, so the expected labels do not depend
    // on what Register leaves in the record.
    info->capacity.store(7);
    info->size.store(c.size);
    info->num_erases.store(0);
    info->num_rehashes.store(0);
    info->max_probe_length.store(0);
    info->total_probe_length.store(0);
    info->max_reserve.store(0);
    info->hash_xor.store(0);
    // Every hash had bit 63 set and bit 0 varied: all bits but bit 0 are
    // stuck, so the label is ~1, that is -2.
    info->hash_or.store(size_t{1} << 63 | 1);
    // In the profiler ~hash_or gives bits 1 to 62 and hash_and adds bit 63, which together make
    // -2.
    info->hash_and.store(size_t{1} << 63);
    info->inline_element_size = 0;
    info->key_size = 0;
    info->value_size = 0;
    info->soo_capacity = 0;
    info->created_at = now - c.age;
    info->frame_count = 2;
    info->frames[0] = reinterpret_cast<void*>(0x5001);
    info->frames[1] = reinterpret_cast<void*>(0x6001);
    StatusOr<std::string> profile = MarshalHashtableProfile(recorder, now);
    ASSERT_TRUE(profile.ok());
    const std::string text = Decode(*profile);
    // The closing brace directly after the expected labels makes the match fail if the sample
    // carries an extra label at the end.
    const std::string sample =
        std::string("sample {\n") + "  location_id: 1\n  location_id: 2\n" +
        "  value: 21\n" + "  label {\n    key: 2\n    num: 7\n  }\n" +
        c.labels + "}\n";
    EXPECT_TRUE(Contains(text, sample)) << c.what << "\n" << text;
    // The location address is one below the recorded frame: 0x5001 becomes 0x5000, or 20480. The
    // second form covers a process where a loaded object spans that address, so that a mapping id
    // comes before it.
    EXPECT_TRUE(Contains(text, "  id: 1\n  address: 20480\n}\n") ||
                Contains(text, "  id: 1\n  mapping_id:"))
        << text;
    recorder.Unregister(info);
  }
}

TEST_F(HashtableProfileTest, CommentCountsDroppedSamples) {
  HashtablezSampler recorder;
  recorder.SetMaxSamples(1);
  std::vector<HashtablezInfo*> live;
  // Register may return null once the limit is reached, so only the records actually handed out
  // are kept.
  for (int i = 0; i < 5; ++i) {
    if (HashtablezInfo* info = recorder.Register(1, 16, 8, 16, 1)) {
      live.push_back(info);
    }
  }
  // Derived from the registrations that succeeded: if one of the five did, the comment must say 4.
  const int64_t dropped = 5 - static_cast<int64_t>(live.size());
  StatusOr<std::string> profile =
      MarshalHashtableProfile(recorder, FromUnixSeconds(1));
  ASSERT_TRUE(profile.ok());
  EXPECT_TRUE(Contains(Decode(*profile), "string_table: \"dropped_samples: " +
                                             std::to_string(dropped) + "\"\n"));
  for (HashtablezInfo* info : live) recorder.Unregister(info);
}

// Which tables the process has sampled is not under the test's control, so only the strings
// interned regardless of the samples are checked.
TEST_F(HashtableProfileTest, GlobalProfileIsOk) {
  // The qualification is needed: inside debugging_internal the plain name finds the two-argument
  // overload, which hides the public one.
  StatusOr<std::string> profile = olvt::MarshalHashtableProfile();
  ASSERT_TRUE(profile.ok());
  EXPECT_TRUE(Contains(Decode(*profile), kFixedStrings));
}

}  // namespace
}  // namespace debugging_internal
OLVT_NAMESPACE_END
}  // namespace olvt
