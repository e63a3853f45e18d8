// CPU facts, the decimal-file reader behind the frequency, and thread ids
// against the kernel's own answers.

#include "olvt/base/internal/sysinfo.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {
namespace {

// Asks the kernel on every call, so it cannot go stale the way the per-thread cache can.
pid_t KernelTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

TEST(NumCPUs, MatchesTheConfiguredProcessorCount) {
  // glibc's get_nprocs is the count the standard library reports too.
  EXPECT_EQ(NumCPUs(), get_nprocs());
  EXPECT_GT(NumCPUs(), 0);
  EXPECT_EQ(NumCPUs(), NumCPUs());
}

TEST(NominalCPUFrequency, IsOneWhereTheFrequencyFilesAreMissing) {
  // These paths repeat kFrequencyFiles in sysinfo.cc and must change with it. If either is
  // readable, the result depends on the machine, so the fallback cannot be checked.
  if (access("/sys/devices/system/cpu/cpu0/tsc_freq_khz", R_OK) == 0 ||
      access("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", R_OK) ==
          0) {
    GTEST_SKIP() << "this machine has a CPU-frequency file";
  }
  EXPECT_EQ(NominalCPUFrequency(), 1.0);
}

class ReadDecimalFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so this has to be a writable array.
    char dir[] = "/tmp/olvt_sysinfo_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    // rmdir removes only an empty directory, so the file goes first.
    std::remove(path_.c_str());
    rmdir(dir_.c_str());
  }
  const char* Write(const std::string& contents) {
    path_ = dir_ + "/freq";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the caller reads it. The returned pointer belongs to path_ and lasts until the
    // next Write.
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << contents;
    return path_.c_str();
  }

  std::string dir_;
  std::string path_;
};

TEST_F(ReadDecimalFileTest, AcceptsOnlyAPositiveNumberAndAnOptionalNewline) {
  struct Case {
    const char* contents;
    bool ok;
    long value;
  } const kCases[] = {
      {"2400000\n", true, 2400000},
      {"2400000", true, 2400000},
      {"1\n", true, 1},
      {" 42\n", true, 42},  // strtol's leading blanks
      {"", false, 0},
      {"\n", false, 0},
      {"abc\n", false, 0},
      {"12a\n", false, 0},
      {"12 \n", false, 0},
      {"-5\n", false, 0},
      {"0\n", false, 0},
      {"99999999999999999999999\n", false, 0},  // overflows long
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("\"") + c.contents + "\"");
    // ReadDecimalFile stores only values above zero, so -7 can survive only if nothing was
    // written.
    long value = -7;
    EXPECT_EQ(ReadDecimalFile(Write(c.contents), &value), c.ok);
    EXPECT_EQ(value, c.ok ? c.value : -7);  // untouched on failure
  }
  long value = -7;
  EXPECT_FALSE(ReadDecimalFile((dir_ + "/absent").c_str(), &value));
  // Opening a directory read-only succeeds and the read then fails, whereas the absent path
  // already fails at open.
  EXPECT_FALSE(ReadDecimalFile(dir_.c_str(), &value));  // a directory
  EXPECT_EQ(value, -7);
}

TEST_F(ReadDecimalFileTest, FrequencyComesFromTheFirstReadableFileInKHz) {
  const std::string good = dir_ + "/good";
  const std::string bad = dir_ + "/bad";
  const std::string absent = dir_ + "/absent";
  std::ofstream(good) << "2400000\n";
  std::ofstream(bad) << "fast\n";
  const char* const good_first[] = {good.c_str(), bad.c_str()};
  const char* const good_second[] = {absent.c_str(), good.c_str()};
  const char* const after_bad[] = {bad.c_str(), good.c_str()};
  const char* const none[] = {absent.c_str(), bad.c_str()};
  // 2400000 kHz times 1e3 is exactly 2.4e9 in a double, so exact comparison works.
  EXPECT_EQ(NominalCPUFrequencyFromFiles(good_first, 2), 2.4e9);
  EXPECT_EQ(NominalCPUFrequencyFromFiles(good_second, 2), 2.4e9);
  EXPECT_EQ(NominalCPUFrequencyFromFiles(after_bad, 2), 2.4e9);
  EXPECT_EQ(NominalCPUFrequencyFromFiles(none, 2), 1.0);
  // With a count of 0 the loop never looks at the array.
  EXPECT_EQ(NominalCPUFrequencyFromFiles(none, 0), 1.0);
  // TearDown deletes only the file made by Write, and rmdir would fail with these two left behind.
  std::remove(good.c_str());
  std::remove(bad.c_str());
}

TEST(ThreadIds, AgreeWithGettidOnEveryThreadAndDifferBetweenThreads) {
  EXPECT_EQ(GetTID(), KernelTid());
  EXPECT_EQ(GetCachedTID(), KernelTid());
  EXPECT_EQ(GetTID(), getpid());  // the main thread's id is the process id

  constexpr int kThreads = 8;
  std::vector<pid_t> cached(kThreads), kernel(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread writes only its own elements of vectors sized beforehand, and they are read
    // after the joins, so no lock is needed. The index is captured by value because the loop goes
    // on changing it.
    threads.emplace_back([&, t] {
      kernel[t] = KernelTid();
      cached[t] = GetCachedTID();
      EXPECT_EQ(GetCachedTID(), cached[t]);
      EXPECT_EQ(GetTID(), kernel[t]);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(cached, kernel);
  std::set<pid_t> distinct(cached.begin(), cached.end());
  distinct.insert(GetCachedTID());
  EXPECT_EQ(distinct.size(), size_t{kThreads} + 1);
}

TEST(ThreadIds, ForkedChildReportsItsOwnId) {
  // Fills the cache before the fork, so the child inherits a valid entry holding the parent's id.
  // Without this call the child would look its id up afresh and pass even if no fork handler ran.
  const pid_t parent_tid = GetCachedTID();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const pid_t own = KernelTid();
    // The child reports through its exit status, since an EXPECT failure recorded in its memory
    // would not reach the parent. _exit also skips the exit handlers and stdio flushing inherited
    // from the parent.
    _exit(GetCachedTID() == own && own != parent_tid ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(GetCachedTID(), parent_tid);
}

}  // namespace
}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt
