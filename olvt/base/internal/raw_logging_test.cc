// RawLog with its default hooks: the exact bytes on file descriptor 2, the
// 3000-byte bound and its truncation marker, errno, and FATAL.

#include "olvt/base/internal/raw_logging.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "olvt/base/testing/stderr_capture.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace raw_log_internal {
namespace {

using base_internal::EmulatorSignalLine;
using base_internal::StderrCapture;
using ::testing::EndsWith;
using ::testing::StartsWith;

// A separate copy of the marker in raw_logging.cc, whose constant sits in an unnamed namespace;
// the two texts must change together. sizeof counts 25 characters plus the NUL, 26 in all.
constexpr char kMarker[] = " ... (message truncated)\n";

// Calls RawLog directly, so `file` skips the Basename step of the macro, and passes the message
// through "%s", so a percent sign in it is not read as a conversion.
std::string Captured(const char* file, int line, const std::string& message) {
  StderrCapture capture;
  RawLog(LogSeverity::kInfo, file, line, "%s", message.c_str());
  return capture.Finish();
}

TEST(RawLog, WritesPrefixMessageAndNewline) {
  StderrCapture capture;
  // Names the line of the log call directly below; a line inserted between the two breaks the
  // expected text.
  const int line = __LINE__ + 1;
  OLVT_RAW_LOG(WARNING, "value %d of %s", 42, "answers");
  EXPECT_EQ(capture.Finish(), "[raw_logging_test.cc : " + std::to_string(line) +
                                  "] RAW: value 42 of answers\n");
}

TEST(RawLog, PrintsTheFileArgumentUnchanged) {
  EXPECT_EQ(Captured("dir/sub/file.cc", 7, "m"),
            "[dir/sub/file.cc : 7] RAW: m\n");
  EXPECT_EQ(Captured("f.cc", -3, ""), "[f.cc : -3] RAW: \n");
}

// Every written line ends with a newline and takes at most 2999 bytes;
// a message that would leave no room for the newline is cut.
TEST(RawLog, CutsLongMessagesAtTheBufferBound) {
  const std::string prefix = "[f.cc : 7] RAW: ";
  // The prefix has 16 characters, so room is 3000 - 16 = 2984 and a cut message keeps 2984 - 26 =
  // 2958 of its characters.
  const int room = kLogBufSize - static_cast<int>(prefix.size());
  // What is kept of a cut message: all but the marker's bytes and its NUL.
  const size_t kept = static_cast<size_t>(room) - sizeof(kMarker);
  // The edge lies between room - 2 and room - 1. A message of 2982 leaves 2 bytes, enough for
  // newline and NUL; one of 2983 still formats but leaves 1 byte, so it is cut. Both lines come
  // out at 2999 bytes.
  struct Case {
    int length;
    bool cut;
  } const kCases[] = {
      {0, false},        {1, false},       {room - 3, false},
      {room - 2, false}, {room - 1, true}, {room, true},
      {room + 1, true},  {5000, true},     {100000, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.length);
    const std::string message(static_cast<size_t>(c.length), 'x');
    const std::string out = Captured("f.cc", 7, message);
    const std::string expected =
        c.cut ? prefix + message.substr(0, kept) + kMarker
              : prefix + message + "\n";
    EXPECT_EQ(out, expected);
    EXPECT_LE(out.size(), 2999u);
  }
}

TEST(RawLog, TwentyCharacterPrefixWith2990CharacterMessageIsCut) {
  // Room is 3000 - 20 = 2980, less than the message needs, so 2954 characters are kept: 20 + 2954
  // + 25 = 2999.
  const std::string out = Captured("abcde.cc", 1, std::string(2990, 'y'));
  ASSERT_THAT(out, StartsWith("[abcde.cc : 1] RAW: yyy"));
  EXPECT_THAT(out, EndsWith(kMarker));
  EXPECT_EQ(out.size(), 2999u);
}

TEST(RawLog, KeepsErrnoAndFormatsTheCallersErrno) {
  StderrCapture capture;
  errno = ENOENT;
  OLVT_RAW_LOG(INFO, "%m");
  // Checked before Finish(), whose own system calls could change errno.
  EXPECT_EQ(errno, ENOENT);
  // glibc's own text for the errno is the oracle for %m.
  EXPECT_THAT(capture.Finish(),
              EndsWith(std::string(std::strerror(ENOENT)) + "\n"));
}

TEST(RawLog, KeepsErrnoWhenStandardErrorIsClosed) {
  const int saved = dup(STDERR_FILENO);
  // Must hold before descriptor 2 is closed, or there would be nothing to restore it from.
  ASSERT_GE(saved, 0);
  close(STDERR_FILENO);
  errno = ENOTRECOVERABLE;
  OLVT_RAW_LOG(ERROR, "nobody reads this");
  // Copied at once, because the calls that follow may set errno; the expectations wait until
  // standard error is back.
  const int after_log = errno;
  errno = EDOM;
  AsyncSignalSafeWriteError("x", 1);
  const int after_write = errno;
  dup2(saved, STDERR_FILENO);
  close(saved);
  EXPECT_EQ(after_log, ENOTRECOVERABLE);
  EXPECT_EQ(after_write, EDOM);
}

TEST(AsyncSignalSafeWriteError, WritesExactlyTheGivenBytes) {
  StderrCapture capture;
  // The length decides what is written, so the embedded NUL goes out too; the expected string
  // needs its explicit length for the same reason.
  AsyncSignalSafeWriteError("a\0b", 3);
  AsyncSignalSafeWriteError("never", 0);
  EXPECT_EQ(capture.Finish(), std::string("a\0b", 3));
}

TEST(RawLog, FatalWritesTheLineThenAborts) {
  // The death test runs the statement in a child process. The anchors at both ends also show that
  // no further output surrounds the line.
  EXPECT_EXIT(OLVT_RAW_LOG(FATAL, "boom %d", 7),
              ::testing::KilledBySignal(SIGABRT),
              "^\\[raw_logging_test.cc : [0-9]+\\] RAW: boom 7\n" +
                  EmulatorSignalLine() + "$");
}

TEST(RawLog, FailedCheckNamesConditionAndReason) {
  const int two = 2;
  // The macro turns the condition into text as spelled here, so renaming `two` changes the
  // expected message.
  EXPECT_EXIT(OLVT_RAW_CHECK(two + 2 == 5, "arithmetic holds"),
              ::testing::KilledBySignal(SIGABRT),
              "\\[raw_logging_test.cc : [0-9]+\\] RAW: Check two \\+ 2 == 5 "
              "failed: arithmetic holds\n");
  OLVT_RAW_CHECK(two + 2 == 4, "arithmetic holds");  // passes quietly
}

TEST(InternalLog, DefaultWritesThroughRawLogWithTheFullPath) {
  StderrCapture capture;
  const int line = __LINE__ + 1;
  // The default hook formats with "%.*s", which keeps the percent sign literal, and this macro
  // passes __FILE__ without shortening it.
  OLVT_INTERNAL_LOG(INFO, std::string("100% plain text"));
  EXPECT_EQ(capture.Finish(), "[" + std::string(__FILE__) + " : " +
                                  std::to_string(line) +
                                  "] RAW: 100% plain text\n");
}

TEST(InternalLog, FailedCheckIsFatal) {
  // The default hook reaches RawLog at FATAL, which aborts there, before the macro's own abort()
  // is reached.
  EXPECT_EXIT(OLVT_INTERNAL_CHECK(1 > 2, std::string("one is small")),
              ::testing::KilledBySignal(SIGABRT),
              "RAW: Check 1 > 2 failed: one is small\n");
}

TEST(RawLog, FullySupported) { EXPECT_TRUE(RawLoggingFullySupported()); }

// Lines from racing threads are separate writes: each one arrives whole.
TEST(RawLog, ConcurrentLinesStayWhole) {
  // At most 10, since the parser below reads the thread number as a single digit.
  constexpr int kThreads = 8;
  // A line is 16 + 500 + 1 = 517 bytes, so 96 lines make 49,632 of the 65,536 available; recompute
  // this before raising a count or the body length.
  constexpr int kLinesEach = 12;  // all of it fits in the 64 KiB pipe
  StderrCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([t] {
      const std::string body(500, static_cast<char>('a' + t));
      for (int i = 0; i < kLinesEach; ++i) {
        RawLog(LogSeverity::kInfo, "t.cc", t, "%s", body.c_str());
      }
    });
  }
  // Every writer must be done before the capture ends, or its remaining lines would be missing
  // from the count.
  for (std::thread& thread : threads) thread.join();
  const std::string out = capture.Finish();

  std::vector<int> lines_of(kThreads, 0);
  size_t start = 0;
  while (start < out.size()) {
    const size_t end = out.find('\n', start);
    // Also keeps the loop finite: with npos, end + 1 would wrap to 0 and restart the scan.
    ASSERT_NE(end, std::string::npos);
    const std::string line = out.substr(start, end - start);
    const int t = line[8] - '0';  // "[t.cc : N] RAW: "
    // Guards the index into lines_of.
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    EXPECT_EQ(line, "[t.cc : " + std::to_string(t) + "] RAW: " +
                        std::string(500, static_cast<char>('a' + t)));
    ++lines_of[static_cast<size_t>(t)];
    start = end + 1;
  }
  // Full counts show that no line was lost; the order in which threads' lines arrive is left open.
  for (int count : lines_of) EXPECT_EQ(count, kLinesEach);
}

}  // namespace
}  // namespace raw_log_internal
OLVT_NAMESPACE_END
}  // namespace olvt
