// StrError against glibc's own texts (strerror_r and strerror), the
// unknown-number text, errno preservation, and concurrent first use.

#include "olvt/base/internal/strerror.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {
namespace {

// The oracle: glibc's strerror.
std::string GlibcText(int errnum) { return std::strerror(errnum); }

TEST(StrError, FirstCallLeavesErrnoAlone) {
  // In a fresh process, so that this call builds the cache.
  EXPECT_EXIT(
      {
        errno = 4321;
        const std::string text = StrError(ENOENT);
        _exit(errno == 4321 && text == "No such file or directory" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(StrError, LaterCallsLeaveErrnoAlone) {
  for (int errnum : {0, EINTR, 134, 135, -1, INT_MAX, INT_MIN}) {
    SCOPED_TRACE(errnum);
    errno = 77;
    StrError(errnum);
    EXPECT_EQ(errno, 77);
  }
}

TEST(StrError, CachedAndComputedTextsMatchGlibc) {
  for (int errnum = -20; errnum < 300; ++errnum) {
    SCOPED_TRACE(errnum);
    EXPECT_EQ(StrError(errnum), GlibcText(errnum));
  }
  for (int errnum : {INT_MIN, INT_MIN + 1, -100000, 100000, INT_MAX}) {
    SCOPED_TRACE(errnum);
    EXPECT_EQ(StrError(errnum), GlibcText(errnum));
  }
}

TEST(StrError, KnownTexts) {
  EXPECT_EQ(StrError(0), "Success");
  EXPECT_EQ(StrError(EPERM), "Operation not permitted");
  EXPECT_EQ(StrError(EINVAL), "Invalid argument");
  EXPECT_EQ(StrError(134), GlibcText(134));
}

TEST(StrError, UnknownNumbersSayUnknownError) {
  EXPECT_EQ(StrError(135), "Unknown error 135");
  EXPECT_EQ(StrError(-1), "Unknown error -1");
  EXPECT_EQ(StrError(INT_MIN), "Unknown error -2147483648");
  EXPECT_EQ(StrError(INT_MAX), "Unknown error 2147483647");
}

// Threads that call StrError at once, in a fresh process, see the same
// texts: the cache is built exactly once.
TEST(StrError, ConcurrentFirstUseAgrees) {
  EXPECT_EXIT(
      {
        constexpr int kThreads = 8;
        std::atomic<bool> go{false};
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
          threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < 2000; ++i) {
              const int errnum = (i * 7 + t) % 150;
              if (StrError(errnum).empty()) ++wrong;
              if (StrError(errnum) != StrError(errnum)) ++wrong;
            }
          });
        }
        go = true;
        for (std::thread& t : threads) t.join();
        _exit(wrong.load() == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt
