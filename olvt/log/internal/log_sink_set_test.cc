// The global sink set: the built-in standard-error and platform-log sinks
// before and after initialisation, platform priorities, extra sinks,
// registration order and its misuse, and records logged from inside a sink.

#include "olvt/log/internal/log_sink_set.h"

#include <tovane/log.h>
#include <tovane/log_testing.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "olvt/base/testing/stderr_capture.h"
#include "olvt/log/globals.h"
#include "olvt/log/initialize.h"
#include "olvt/log/internal/globals.h"
#include "olvt/log/log_sink.h"
#include "olvt/log/testing/entry_builder.h"

namespace {

using olvt::LogSeverity;
using olvt::base_internal::StderrCapture;
using olvt::log_internal::LogEntryTestPeer;
using olvt::log_internal::LogToSinks;
using tovane::testing::LogRecord;

// Drives the sink set through its public functions and compares what reaches standard error, the
// platform log and the test's own sinks. Make builds an entry with a fixed prefix, LogToSinks
// delivers it, and the captures or sink counters show which route it took. The initialised mark,
// the threshold and the registered sinks are process-wide state, so a test sets what it needs
// before its first delivery.
constexpr char kWarning[] =
    "WARNING: All log messages before olvt::InitializeLog() is called are "
    "written to STDERR\n";

// Each test runs in a process of its own: the one-time warning and the
// initialised mark start fresh.
void Make(LogEntryTestPeer& peer, LogSeverity severity, std::string_view msg,
          int verbosity = olvt::LogEntry::kNoVerbosityLevel) {
  peer.SetFile("dir/a.cc", "a.cc", 5);
  peer.SetSeverity(severity);
  peer.SetVerbosity(verbosity);
  // The prefix is fixed text, so an expected line starts with "I0000" even when the severity is a
  // warning, an error or fatal.
  peer.SetText("I0000 00:00:00.000000       1 a.cc:5] ", msg);
}

// Serves as an extra sink or as a registered one. Sends and flushes are counted apart because an
// extra sink gets records but is not reached by FlushLogSinks.
class CountingSink : public olvt::LogSink {
 public:
  void Send(const olvt::LogEntry& entry) override {
    ++sends;
    last = std::string(entry.text_message());
  }
  void Flush() override { ++flushes; }
  std::atomic<int> sends{0};
  std::atomic<int> flushes{0};
  std::string last;
};

// Compares all three parts exactly, the text including its prefix and newline.
MATCHER_P3(IsRecord, prio, tag, text, "") {
  return arg.prio == prio && arg.tag == tag && arg.text == text;
}

// Before initialisation the threshold is not applied, so both info records reach standard error.
// Only the first claims the warning, hence one warning followed by two equal lines. The platform
// sink has no such state and gets the same line twice at priority 4.
TEST(LogSinkSetTest, FreshProcessWritesTheWarningAndBothBuiltInSinks) {
  LogEntryTestPeer peer;
  Make(peer, LogSeverity::kInfo, "hello");
  StderrCapture capture;
  tovane::testing::StartLogCapture();
  LogToSinks(peer.entry(), {}, false);
  LogToSinks(peer.entry(), {}, false);
  const std::vector<LogRecord> records = tovane::testing::StopLogCapture();
  const std::string line = "I0000 00:00:00.000000       1 a.cc:5] hello\n";
  EXPECT_EQ(capture.Finish(), kWarning + line + line);
  EXPECT_THAT(records, ::testing::ElementsAre(IsRecord(4, "native", line),
                                              IsRecord(4, "native", line)));
}

// The threshold is left at its default. Only the error, whose severity is 2, gets to standard
// error, so the info and warning records (0 and 1) are below that default once logging is
// initialised.
TEST(LogSinkSetTest, AfterInitializeTheThresholdApplies) {
  olvt::InitializeLog();
  StderrCapture capture;
  for (LogSeverity s :
       {LogSeverity::kInfo, LogSeverity::kWarning, LogSeverity::kError}) {
    LogEntryTestPeer peer;
    Make(peer, s, "m" + std::to_string(static_cast<int>(s)));
    LogToSinks(peer.entry(), {}, false);
  }
  // No warning: logging was initialised when the first record came.
  EXPECT_EQ(capture.Finish(), "I0000 00:00:00.000000       1 a.cc:5] m2\n");
}

// The lowered threshold lets an info record through, so it claims the warning. The text is still
// not written, because the sink asks IsInitialized again after the claim.
TEST(LogSinkSetTest, WarningIsConsumedByTheFirstRecordNotSkipped) {
  olvt::SetStderrThreshold(LogSeverity::kInfo);
  olvt::InitializeLog();
  LogEntryTestPeer peer;
  Make(peer, LogSeverity::kInfo, "x");
  StderrCapture capture;
  LogToSinks(peer.entry(), {}, false);
  EXPECT_EQ(capture.Finish(), "I0000 00:00:00.000000       1 a.cc:5] x\n");
}

// On standard error a stack trace replaces the message instead of following it, so "boom" is
// absent there. The platform log gets the message and then a separate closing record, both at
// fatal priority and with the tag set here.
TEST(LogSinkSetTest, FatalWithStackTrace) {
  LogEntryTestPeer peer;
  Make(peer, LogSeverity::kFatal, "boom");
  peer.SetStackTrace("*** Check failure stack trace: ***\n    @ main\n");
  olvt::SetTovaneNativeTag("app");
  StderrCapture capture;
  tovane::testing::StartLogCapture();
  LogToSinks(peer.entry(), {}, false);
  const std::vector<LogRecord> records = tovane::testing::StopLogCapture();
  EXPECT_EQ(capture.Finish(),
            std::string(kWarning) +
                "*** Check failure stack trace: ***\n    @ main\n");
  EXPECT_THAT(
      records,
      ::testing::ElementsAre(
          IsRecord(7, "app", "I0000 00:00:00.000000       1 a.cc:5] boom\n"),
          IsRecord(7, "app", "terminating.\n")));
}

// Verbosity counts only when the severity is not warning, error or fatal: {1, 3} stays at 5, while
// {0, 3} drops to 2. Severities outside the named ones take the same path as info, so {7, 1} gives
// 3 and {9, 5} gives 2.
TEST(LogSinkSetTest, PlatformPriorities) {
  struct Case {
    int severity;
    int verbosity;
    int prio;
  } cases[] = {
      {0, -1, 4}, {0, 0, 4},  {0, 1, 3},  {0, 2, 2}, {0, 3, 2},   {1, -1, 5},
      {1, 3, 5},  {2, -1, 6}, {3, -1, 7}, {7, 1, 3}, {-2, -1, 4}, {9, 5, 2},
  };
  olvt::SetStderrThreshold(olvt::LogSeverityAtLeast::kInfinity);
  olvt::InitializeLog();
  for (const Case& c : cases) {
    LogEntryTestPeer peer;
    Make(peer, static_cast<LogSeverity>(c.severity), "p", c.verbosity);
    tovane::testing::StartLogCapture();
    LogToSinks(peer.entry(), {}, false);
    const std::vector<LogRecord> records = tovane::testing::StopLogCapture();
    ASSERT_FALSE(records.empty());
    // Looks at the first record only, since a fatal entry adds a second one.
    EXPECT_EQ(records[0].prio, c.prio)
        << c.severity << " verbosity " << c.verbosity;
  }
}

// The first delivery returns right after the extra sinks, so neither the built-in sinks nor the
// registered one see it. The second goes on to the set, which brings the counts to 2 and 1.
TEST(LogSinkSetTest, ExtraSinksFirstAndOnly) {
  CountingSink extra, global;
  olvt::log_internal::AddLogSink(&global);
  LogEntryTestPeer peer;
  Make(peer, LogSeverity::kError, "e");
  olvt::LogSink* sinks[] = {&extra};
  StderrCapture capture;
  tovane::testing::StartLogCapture();
  LogToSinks(peer.entry(), olvt::Span<olvt::LogSink*>(sinks), true);
  EXPECT_TRUE(tovane::testing::StopLogCapture().empty());
  // Capturing ends before the second delivery, which writes to standard error because logging is
  // not initialised here.
  EXPECT_EQ(capture.Finish(), "");
  EXPECT_EQ(extra.sends, 1);
  EXPECT_EQ(global.sends, 0);
  LogToSinks(peer.entry(), olvt::Span<olvt::LogSink*>(sinks), false);
  EXPECT_EQ(extra.sends, 2);
  EXPECT_EQ(global.sends, 1);
  olvt::log_internal::FlushLogSinks();
  EXPECT_EQ(global.flushes, 1);
  EXPECT_EQ(extra.flushes, 0);
  olvt::log_internal::RemoveLogSink(&global);
  LogToSinks(peer.entry(), {}, false);
  EXPECT_EQ(global.sends, 1) << "a removed sink receives nothing more";
}

// Adding appends and removing closes the gap: 1, 2, 3 becomes 1, 3 when b is removed, and 1, 3, 2
// when it is added again.
TEST(LogSinkSetTest, RemovalKeepsTheOrderOfTheRest) {
  std::vector<int> order;
  struct OrderSink : olvt::LogSink {
    OrderSink(std::vector<int>* o, int i) : order(o), id(i) {}
    void Send(const olvt::LogEntry&) override { order->push_back(id); }
    std::vector<int>* order;
    int id;
  } a(&order, 1), b(&order, 2), c(&order, 3);
  olvt::log_internal::AddLogSink(&a);
  olvt::log_internal::AddLogSink(&b);
  olvt::log_internal::AddLogSink(&c);
  olvt::log_internal::RemoveLogSink(&b);
  olvt::log_internal::AddLogSink(&b);
  olvt::SetStderrThreshold(olvt::LogSeverityAtLeast::kInfinity);
  olvt::InitializeLog();
  LogEntryTestPeer peer;
  Make(peer, LogSeverity::kInfo, "o");
  LogToSinks(peer.entry(), {}, false);
  EXPECT_THAT(order, ::testing::ElementsAre(1, 3, 2));
}

// EXPECT_DEATH runs its statement in a child process, so the registration made by the first check
// does not exist in this one. That is why the second check finds the sink unregistered.
TEST(LogSinkSetDeathTest, DuplicateAndMismatchedSinksEndTheProcess) {
  CountingSink sink;
  EXPECT_DEATH(
      {
        olvt::log_internal::AddLogSink(&sink);
        olvt::log_internal::AddLogSink(&sink);
      },
      "Duplicate log sinks are not supported");
  EXPECT_DEATH(olvt::log_internal::RemoveLogSink(&sink),
               "Mismatched log sink being removed");
}

// A sink that logs from inside Send: the inner record goes to standard
// error only, and no global sink is entered again on this thread.
class ReentrantSink : public olvt::LogSink {
 public:
  void Send(const olvt::LogEntry& entry) override {
    ++sends;
    inside = olvt::log_internal::ThreadIsLoggingToLogSink();
    // Only the outer record starts a nested one.
    if (entry.text_message() == "outer") {
      LogEntryTestPeer inner;
      Make(inner, LogSeverity::kInfo, "inner");
      LogToSinks(inner.entry(), {}, false);
      olvt::log_internal::FlushLogSinks();  // must not lock again
    }
  }
  void Flush() override { ++flushes; }
  int sends = 0;
  int flushes = 0;
  bool inside = false;
};

// The sink must be entered once for the outer record and not for the inner one, while its nested
// flush still reaches it. The thread's mark is checked before, during and after the delivery, to
// show that it covers just that scope.
TEST(LogSinkSetTest, RecordFromInsideASinkGoesToStderrOnly) {
  ReentrantSink sink;
  olvt::log_internal::AddLogSink(&sink);
  olvt::SetStderrThreshold(olvt::LogSeverityAtLeast::kInfinity);
  olvt::InitializeLog();
  LogEntryTestPeer peer;
  Make(peer, LogSeverity::kInfo, "outer");
  StderrCapture capture;
  tovane::testing::StartLogCapture();
  EXPECT_FALSE(olvt::log_internal::ThreadIsLoggingToLogSink());
  LogToSinks(peer.entry(), {}, false);
  EXPECT_FALSE(olvt::log_internal::ThreadIsLoggingToLogSink());
  const std::vector<LogRecord> records = tovane::testing::StopLogCapture();
  EXPECT_EQ(sink.sends, 1);
  EXPECT_TRUE(sink.inside);
  EXPECT_EQ(sink.flushes, 1);
  // The outer record is held back by the threshold. The inner one is written directly, without
  // passing the standard-error sink, so the threshold does not apply to it.
  EXPECT_EQ(capture.Finish(), "I0000 00:00:00.000000       1 a.cc:5] inner\n");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].text, "I0000 00:00:00.000000       1 a.cc:5] outer\n");
}

// The platform stand-in's descriptor mode, as a test reads it.
TEST(LogSinkSetTest, PlatformLogToADescriptor) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  tovane::testing::SetLogFd(fds[1]);
  olvt::SetStderrThreshold(olvt::LogSeverityAtLeast::kInfinity);
  olvt::InitializeLog();
  LogEntryTestPeer peer;
  Make(peer, LogSeverity::kWarning, "w");
  LogToSinks(peer.entry(), {}, false);
  tovane::testing::SetLogFd(-1);
  // With the write end closed, reading an empty pipe returns 0 and fails the check below instead
  // of blocking the test.
  close(fds[1]);
  char buf[256];
  const ssize_t n = read(fds[0], buf, sizeof(buf));
  close(fds[0]);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, n),
            "5 native: I0000 00:00:00.000000       1 a.cc:5] w\n");
}

}  // namespace
