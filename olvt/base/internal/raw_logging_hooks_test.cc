// RawLog with installed hooks: the first registration of each hook wins, a
// declining filter suppresses the line, and FATAL runs the abort hook and
// aborts even then. Registrations are process-wide, so this program
// installs its hooks once, before every test.

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "gtest/gtest.h"
#include "olvt/base/internal/raw_logging.h"
#include "olvt/base/testing/stderr_capture.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace raw_log_internal {
namespace {

using base_internal::EmulatorSignalLine;
using base_internal::StderrCapture;

std::atomic<bool> decline_lines{false};
// Dots the first filter writes after its prefix, to shrink the room left.
std::atomic<int> padding{0};

bool PrefixHook(const char* text, char** buf, int* room) {
  const int n = std::snprintf(*buf, static_cast<size_t>(*room), "%s%s", text,
                              std::string(padding.load(), '.').c_str());
  *buf += n;
  *room -= n;
  return !decline_lines.load();
}
bool FirstFilter(LogSeverity, const char*, int, char** buf, int* room) {
  return PrefixHook("first: ", buf, room);
}
bool SecondFilter(LogSeverity, const char*, int, char** buf, int* room) {
  return PrefixHook("second: ", buf, room);
}

// Reports what it was handed, in one write, so the death tests can see it.
void AbortReport(const char* who, const char* file, int line, const char* start,
                 const char* prefix_end, const char* end) {
  char report[256];
  const int n = std::snprintf(report, sizeof(report),
                              "%s abort hook: %s:%d prefix [%.*s] of %d\n", who,
                              file, line, static_cast<int>(prefix_end - start),
                              start, static_cast<int>(end - start));
  AsyncSignalSafeWriteError(report, static_cast<size_t>(n));
}
void FirstAbort(const char* file, int line, const char* start,
                const char* prefix_end, const char* end) {
  AbortReport("first", file, line, start, prefix_end, end);
}
void SecondAbort(const char* file, int line, const char* start,
                 const char* prefix_end, const char* end) {
  AbortReport("second", file, line, start, prefix_end, end);
}

std::string first_internal_log;
std::string second_internal_log;
void FirstInternalLog(LogSeverity severity, const char*, int,
                      const std::string& message) {
  first_internal_log = std::to_string(static_cast<int>(severity)) + message;
}
void SecondInternalLog(LogSeverity, const char*, int,
                       const std::string& message) {
  second_internal_log = message;
}

class RawLogHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::once_flag once;
    std::call_once(once, [] {
      // A null registration is ignored rather than taking the hook.
      RegisterLogFilterAndPrefixHook(nullptr);
      RegisterLogFilterAndPrefixHook(FirstFilter);
      RegisterLogFilterAndPrefixHook(SecondFilter);
      RegisterAbortHook(FirstAbort);
      RegisterAbortHook(SecondAbort);
      RegisterInternalLogFunction(FirstInternalLog);
      RegisterInternalLogFunction(SecondInternalLog);
    });
    decline_lines = false;
    padding = 0;
  }
};

TEST_F(RawLogHooks, FirstFilterRegistrationWins) {
  StderrCapture capture;
  RawLog(LogSeverity::kError, "f.cc", 1, "hello %s", "there");
  EXPECT_EQ(capture.Finish(), "first: hello there\n");
}

// However little room a long prefix leaves, a written line ends with a
// newline: the marker when it fits, a bare newline when it does not.
TEST_F(RawLogHooks, LongPrefixLeavesLinesEndingInANewline) {
  const std::string message(40, 'm');
  const std::string first = "first: ";
  struct Case {
    int room;  // left after the prefix
    std::string tail;
  } const kCases[] = {
      {60, message + "\n"},
      {42, message + "\n"},
      {41, std::string(15, 'm') + " ... (message truncated)\n"},
      {27, "m ... (message truncated)\n"},
      {26, " ... (message truncated)\n"},
      {25, "\n"},
      {2, "\n"},
      {1, "\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.room);
    padding = kLogBufSize - static_cast<int>(first.size()) - c.room;
    StderrCapture capture;
    RawLog(LogSeverity::kInfo, "f.cc", 1, "%s", message.c_str());
    EXPECT_EQ(
        capture.Finish(),
        first + std::string(static_cast<size_t>(padding.load()), '.') + c.tail);
  }
}

TEST_F(RawLogHooks, DecliningFilterSuppressesTheLine) {
  decline_lines = true;
  StderrCapture capture;
  RawLog(LogSeverity::kWarning, "f.cc", 1, "hidden");
  EXPECT_EQ(capture.Finish(), "");
}

TEST_F(RawLogHooks, FatalRunsTheFirstAbortHookThenAborts) {
  EXPECT_EXIT(RawLog(LogSeverity::kFatal, "f.cc", 9, "dying"),
              ::testing::KilledBySignal(SIGABRT),
              "^first: dying\nfirst abort hook: f.cc:9 prefix \\[first: \\] "
              "of 3000\n" +
                  EmulatorSignalLine() + "$");
}

TEST_F(RawLogHooks, FatalAbortsEvenWhenTheFilterDeclines) {
  EXPECT_EXIT(
      {
        decline_lines = true;
        RawLog(LogSeverity::kFatal, "g.cc", 4, "not written");
      },
      ::testing::KilledBySignal(SIGABRT),
      "^first abort hook: g.cc:4 prefix \\[first: \\] of 3000\n" +
          EmulatorSignalLine() + "$");
}

TEST_F(RawLogHooks, FirstInternalLogFunctionWins) {
  OLVT_INTERNAL_LOG(WARNING, "careful");
  EXPECT_EQ(first_internal_log, "1careful");
  EXPECT_EQ(second_internal_log, "");
}

// The installed internal log function returns even at FATAL; the process
// must end all the same.
TEST_F(RawLogHooks, InternalFatalAbortsWhenTheHookReturns) {
  EXPECT_EXIT(OLVT_INTERNAL_LOG(FATAL, "must not return"),
              ::testing::KilledBySignal(SIGABRT), "");
}

}  // namespace
}  // namespace raw_log_internal
OLVT_NAMESPACE_END
}  // namespace olvt
