// The logging and check statements of olvt/log/log.h end to end: severities,
// conditions and rate limits, verbose logging, extra sinks, and the fatal
// road of records and failed checks (death tests).

#include "olvt/log/log.h"

#include <tovane/log_testing.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "olvt/base/config.h"
#include "olvt/base/internal/raw_logging.h"
#include "olvt/base/testing/stderr_capture.h"
#include "olvt/debugging/testing/backtrace_unwinder.h"
#include "olvt/log/globals.h"
#include "olvt/log/initialize.h"
#include "olvt/log/internal/globals.h"
#include "olvt/log/internal/log_sink_set.h"
#include "olvt/log/internal/vlog_config.h"
#include "olvt/log/testing/capture_sink.h"

// Replaces the library's weak first-fatal hook: it writes what it saw to
// standard error, where the death tests look for it, and counts its calls.
int fatal_hook_calls = 0;
extern "C" void OLVT_INTERNAL_C_SYMBOL(OlvtInternalOnFatalLogMessage)(
    const olvt::LogEntry& entry) {
  ++fatal_hook_calls;
  const std::string line =
      "hook saw: " + std::string(entry.text_message()) + "\n";
  (void)!write(STDERR_FILENO, line.data(), line.size());
}

namespace {

using olvt::base_internal::EmulatorSignalLine;
using olvt::log_internal::CapturedRecord;
using olvt::log_internal::CaptureSink;

// The prefix of a record of this file at `line`, as a regular expression.
// Before InitializeLog the time fields read as zeros and whole seconds.
std::string Prefix(char severity, int line) {
  return std::string(1, severity) +
         "[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]+\\.[0-9]{6} +[0-9]+ log_test\\.cc:" +
         std::to_string(line) + "\\] ";
}

const char kWarningLine[] =
    "WARNING: All log messages before olvt::InitializeLog\\(\\) is called "
    "are written to STDERR\n";
const char kTraceHeader[] = "\\*\\*\\* Check failure stack trace: \\*\\*\\*\n";
// Frames as the stack dump writes them, when an unwinder finds any.
const char kFrames[] = "(    @ [^\n]*\n)*";

std::vector<std::string> Texts(const CaptureSink& sink) {
  std::vector<std::string> out;
  for (const CapturedRecord& r : sink.records()) out.push_back(r.text_message);
  return out;
}

TEST(LogStatementTest, SeveritiesAndConditions) {
  CaptureSink sink;
  OLVT_LOG(INFO).ToSinkOnly(&sink) << "i";
  OLVT_LOG(WARNING).ToSinkOnly(&sink) << "w";
  OLVT_LOG(ERROR).ToSinkOnly(&sink) << "e";
  OLVT_LOG(LEVEL(olvt::LogSeverity::kWarning)).ToSinkOnly(&sink) << "l";
  OLVT_LOG(DFATAL).ToSinkOnly(&sink) << "d";  // ERROR: this build is NDEBUG
  int evaluated = 0;
  OLVT_LOG_IF(INFO, false).ToSinkOnly(&sink) << "no" << ++evaluated;
  OLVT_LOG_IF(INFO, true).ToSinkOnly(&sink) << "yes";
  // An else after a statement belongs to the user's if.
  if (evaluated == 0)
    OLVT_LOG(INFO).ToSinkOnly(&sink) << "then";
  else
    OLVT_LOG(INFO).ToSinkOnly(&sink) << "else";
  EXPECT_EQ(evaluated, 0);
  const std::vector<CapturedRecord> r = sink.records();
  ASSERT_EQ(r.size(), 7u);
  EXPECT_EQ(Texts(sink),
            (std::vector<std::string>{"i", "w", "e", "l", "d", "yes", "then"}));
  EXPECT_EQ(r[0].severity, olvt::LogSeverity::kInfo);
  EXPECT_EQ(r[1].severity, olvt::LogSeverity::kWarning);
  EXPECT_EQ(r[2].severity, olvt::LogSeverity::kError);
  EXPECT_EQ(r[3].severity, olvt::LogSeverity::kWarning);
#ifdef NDEBUG
  EXPECT_EQ(r[4].severity, olvt::LogSeverity::kError);
#endif
  EXPECT_EQ(r[0].base_filename, "log_test.cc");
}

TEST(LogStatementTest, RateLimitedForms) {
  CaptureSink sink;
  std::string every_n, first_n, pow2, every_sec, if_every_n;
  for (int i = 1; i <= 20; ++i) {
    CaptureSink s1, s2, s3, s4, s5;
    OLVT_LOG_EVERY_N(INFO, 3).ToSinkOnly(&s1) << i;
    OLVT_LOG_FIRST_N(INFO, 2).ToSinkOnly(&s2) << i;
    OLVT_LOG_EVERY_POW_2(INFO).ToSinkOnly(&s3) << i;
    OLVT_LOG_EVERY_N_SEC(INFO, 3600).ToSinkOnly(&s4) << i;
    OLVT_LOG_IF_EVERY_N(INFO, i % 2 == 0, 2).ToSinkOnly(&s5) << i;
    for (const std::string& t : Texts(s1)) every_n += t + ",";
    for (const std::string& t : Texts(s2)) first_n += t + ",";
    for (const std::string& t : Texts(s3)) pow2 += t + ",";
    for (const std::string& t : Texts(s4)) every_sec += t + ",";
    for (const std::string& t : Texts(s5)) if_every_n += t + ",";
  }
  EXPECT_EQ(every_n, "1,4,7,10,13,16,19,");
  EXPECT_EQ(first_n, "1,2,");
  EXPECT_EQ(pow2, "1,2,4,8,16,");
  EXPECT_EQ(every_sec, "1,");
  // The condition is tested first; only executions that pass it count.
  EXPECT_EQ(if_every_n, "2,6,10,14,18,");
}

TEST(LogStatementTest, ChecksThatHoldDoNothing) {
  int x = 3;
  const char* s = "abc";
  std::string str = "abc";
  OLVT_CHECK(x == 3) << "never";
  OLVT_CHECK_EQ(x, 3);
  OLVT_CHECK_NE(x, 4);
  OLVT_CHECK_LE(x, 3);
  OLVT_CHECK_LT(x, 4);
  OLVT_CHECK_GE(x, 3);
  OLVT_CHECK_GT(x, 2);
  OLVT_CHECK_EQ(str, "abc");
  OLVT_CHECK_STREQ(s, "abc");
  OLVT_CHECK_STRNE(s, "abd");
  OLVT_CHECK_STRCASEEQ(s, "ABC");
  OLVT_CHECK_STRCASENE(s, "ABD");
  OLVT_CHECK_STREQ(static_cast<const char*>(nullptr), nullptr);
#ifdef NDEBUG
  // Compiled, not evaluated.
  OLVT_DCHECK(x == 4);
  OLVT_DCHECK_EQ(x, 4);
  OLVT_DCHECK_STREQ(s, "abd");
  OLVT_DCHECK_GT(++x, 100);
  EXPECT_EQ(x, 3);
#endif
  int* p = &x;
  EXPECT_EQ(OLVT_DIE_IF_NULL(p), &x);
  // Each operand is evaluated once.
  int calls = 0;
  OLVT_CHECK_EQ(++calls, 1);
  EXPECT_EQ(calls, 1);
}

// A disabled verbose statement neither leaves the inline check (the slow
// path counts its entries) nor evaluates its operands.
TEST(LogStatementTest, DisabledVlogCallsNothing) {
  using olvt::log_internal::VLogSiteSlowCallsForTestOnly;
  olvt::log_internal::UpdateGlobalVLogLevel(0);
  int evaluated = 0;
  CaptureSink sink;
  auto run = [&] { OLVT_VLOG(3).ToSinkOnly(&sink) << ++evaluated; };
  run();  // the first execution computes the site's level
  const uint64_t before = VLogSiteSlowCallsForTestOnly();
  for (int i = 0; i < 1000; ++i) run();
  EXPECT_EQ(VLogSiteSlowCallsForTestOnly(), before);
  EXPECT_EQ(evaluated, 0);
  EXPECT_TRUE(sink.records().empty());

  olvt::log_internal::UpdateGlobalVLogLevel(3);
  run();
  olvt::log_internal::UpdateGlobalVLogLevel(0);
  ASSERT_EQ(sink.records().size(), 1u);
  EXPECT_EQ(sink.records()[0].verbosity, 3);
  EXPECT_EQ(evaluated, 1);
  EXPECT_FALSE(OLVT_VLOG_IS_ON(1));
  EXPECT_TRUE(OLVT_VLOG_IS_ON(0));
}

TEST(LogStatementTest, ExtraSinksAlsoGetTheRecord) {
  CaptureSink also;
  olvt::base_internal::StderrCapture capture;
  OLVT_LOG(ERROR).ToSinkAlso(&also) << "both";
  const std::string err = capture.Finish();
  EXPECT_EQ(Texts(also), std::vector<std::string>{"both"});
  EXPECT_NE(err.find("log_test.cc:"), std::string::npos);
  EXPECT_NE(err.find("] both\n"), std::string::npos);
}

// --- Fatal paths -------------------------------------------------------------

// Statements whose line the death tests check, one per line.
constexpr int kBoomLine = __LINE__ + 1;
void Boom() { OLVT_LOG(FATAL) << "boom " << 7; }
constexpr int kTracedLine = __LINE__ + 1;
void Traced() { OLVT_LOG(FATAL) << "traced"; }
constexpr int kQuietLine = __LINE__ + 1;
void Quiet() { OLVT_LOG(QFATAL) << "quiet"; }
constexpr int kQcheckLine = __LINE__ + 1;
void Qcheck(int a) { OLVT_QCHECK_EQ(a, 5) << "q"; }
constexpr int kPcheckLine = __LINE__ + 1;
void Pcheck() { OLVT_PCHECK(false) << "open"; }
constexpr int kDieIfNullLine = __LINE__ + 1;
int* DieIfNull(int* p) { return OLVT_DIE_IF_NULL(p); }
constexpr int kBacktraceLine = __LINE__ + 1;
void Backtrace(CaptureSink* sink) { OLVT_LOG(INFO).ToSinkOnly(sink) << "here"; }

// A non-quiet FATAL record on a fresh process: the hook first, then each
// global sink once without and once with the stack trace. Standard error
// shows the line the first time and only the trace the second; the
// platform log (here copied to standard error) gets the line and
// "terminating." each time.
TEST(LogFatalDeathTest, FatalRecordReachesEverySinkTwiceThenAborts) {
  const int line = kBoomLine;
  EXPECT_EXIT(
      {
        tovane::testing::SetLogFd(STDERR_FILENO);
        Boom();
      },
      ::testing::KilledBySignal(SIGABRT),
      "^hook saw: boom 7\n" + std::string(kWarningLine) + Prefix('F', line) +
          "boom 7\n"
          "7 native: " +
          Prefix('F', line) + "boom 7\n7 native: terminating\\.\n" +
          kTraceHeader + kFrames + "7 native: " + Prefix('F', line) +
          "boom 7\n7 native: terminating\\.\n" + EmulatorSignalLine() + "$");
}

TEST(LogFatalDeathTest, TraceComesFromTheInstalledUnwinder) {
  const int line = kTracedLine;
  EXPECT_EXIT(
      {
        olvt::debugging_internal::InstallBacktraceUnwinder();
        Traced();
      },
      ::testing::KilledBySignal(SIGABRT),
      "^hook saw: traced\n" + std::string(kWarningLine) + Prefix('F', line) +
          "traced\n" + kTraceHeader + "(    @ +0x[0-9a-f]+[^\n]*\n)+" +
          EmulatorSignalLine() + "$");
}

TEST(LogFatalDeathTest, QuietFatalDeliversOnceAndExitsWithStatusOne) {
  const int line = kQuietLine;
  EXPECT_EXIT(
      {
        CaptureSink* sink = new CaptureSink;
        olvt::log_internal::AddLogSink(sink);
        // The sink's flush runs before the exit: report what it received.
        struct Reporter final : olvt::LogSink {
          CaptureSink* seen;
          void Send(const olvt::LogEntry&) override {}
          void Flush() override {
            const std::string s =
                "records: " + std::to_string(seen->records().size()) +
                " trace: " +
                std::to_string(seen->records()[0].stacktrace.size()) + "\n";
            (void)!write(STDERR_FILENO, s.data(), s.size());
          }
        };
        Reporter* reporter = new Reporter;
        reporter->seen = sink;
        olvt::log_internal::AddLogSink(reporter);
        Quiet();
      },
      ::testing::ExitedWithCode(1),
      "^hook saw: quiet\n" + std::string(kWarningLine) + Prefix('F', line) +
          "quiet\nrecords: 1 trace: 0\n$");
}

TEST(LogFatalDeathTest, FailedChecksShowTheirExpressionAndOperands) {
  struct Case {
    const char* name;
    void (*run)();
    std::string message;  // a regular expression
  };
  const Case cases[] = {
      {"CHECK",
       [] {
         int x = 2;
         OLVT_CHECK(x == 1) << "extra " << x;
       },
       "Check failed: x == 1 extra 2"},
      {"CHECK_EQ",
       [] {
         int a = 1, b = 2;
         OLVT_CHECK_EQ(a, b) << "msg";
       },
       "Check failed: a == b \\(1 vs\\. 2\\) msg"},
      {"CHECK_LT of strings",
       [] {
         std::string a = "b", b = "a";
         OLVT_CHECK_LT(a, b);
       },
       "Check failed: a < b \\(b vs\\. a\\) "},
      {"CHECK_NE of chars",
       [] {
         char c = 'A';
         OLVT_CHECK_NE(c, 'A');
       },
       "Check failed: c != 'A' \\('A' vs\\. 'A'\\) "},
      {"CHECK_STREQ with null",
       [] {
         const char* s = nullptr;
         OLVT_CHECK_STREQ(s, "");
       },
       "Check failed: s == \"\" \\( vs\\. \\) "},
      {"CHECK_STRCASENE", [] { OLVT_CHECK_STRCASENE("ABC", "abc"); },
       "Check failed: \"ABC\" != \"abc\" \\(ABC vs\\. abc\\) "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The line is only known once the case has run in the child; match
    // any line of this file and check the rest exactly.
    EXPECT_EXIT(c.run(), ::testing::KilledBySignal(SIGABRT),
                "^hook saw: " + c.message + "\n" + kWarningLine +
                    "F[0-9]{4} [0-9:.]+ +[0-9]+ log_test\\.cc:[0-9]+\\] " +
                    c.message + "\n" + kTraceHeader + kFrames +
                    EmulatorSignalLine() + "$");
  }
}

TEST(LogFatalDeathTest, QuietCheckExitsWithStatusOne) {
  const int line = kQcheckLine;
  EXPECT_EXIT(Qcheck(4), ::testing::ExitedWithCode(1),
              "^hook saw: Check failed: a == 5 \\(4 vs\\. 5\\) q\n" +
                  std::string(kWarningLine) + Prefix('F', line) +
                  "Check failed: a == 5 \\(4 vs\\. 5\\) q\n$");
}

// Oracle: strerror(ENOENT) from glibc.
TEST(LogFatalDeathTest, PcheckAppendsTheErrnoText) {
  const int line = kPcheckLine;
  EXPECT_EXIT(
      {
        errno = ENOENT;
        Pcheck();
      },
      ::testing::KilledBySignal(SIGABRT),
      std::string("^hook saw: Check failed: false open: ") + strerror(ENOENT) +
          " \\[2\\]\n" + kWarningLine + Prefix('F', line) +
          "Check failed: false open: " + strerror(ENOENT) + " \\[2\\]\n" +
          kTraceHeader + kFrames + EmulatorSignalLine() + "$");
}

TEST(LogFatalDeathTest, DieIfNullNamesTheCallersLocation) {
  const int line = kDieIfNullLine;
  EXPECT_EXIT(DieIfNull(nullptr), ::testing::KilledBySignal(SIGABRT),
              "^hook saw: Check failed: 'p' Must be non-null\n" +
                  std::string(kWarningLine) + Prefix('F', line) +
                  "Check failed: 'p' Must be non-null\n" + kTraceHeader +
                  kFrames + EmulatorSignalLine() + "$");
  EXPECT_EXIT(olvt::log_internal::DieBecauseNull("x/y.cc", 12, nullptr),
              ::testing::KilledBySignal(SIGABRT),
              "\n[0-9:. F]+ +[0-9]+ y\\.cc:12\\] Check failed: '' Must be "
              "non-null\n");
}

// With exit-on-fatal off, a FATAL record is delivered once like any other
// and takes neither the hook nor the first-fatal mark; the next fatal
// record after it is switched back on is the first.
TEST(LogFatalDeathTest, FirstFatalIsTheFirstToTakeTheFatalPath) {
  EXPECT_EXIT(
      {
        olvt::log_internal::SetExitOnDFatal(false);
        {
          olvt::log_internal::LogMessage m(__FILE__, __LINE__,
                                           olvt::LogSeverity::kFatal);
          m << "first";
          m.Flush();
        }
        olvt::log_internal::SetExitOnDFatal(true);
        OLVT_LOG(FATAL) << "second";
      },
      ::testing::KilledBySignal(SIGABRT),
      "^" + std::string(kWarningLine) + "F[^\n]*\\] first\nhook saw: second\n");
}

// Threads logging FATAL at once: exactly one takes the first-fatal mark and
// the hook; the first to finish its road ends the process, which may be
// another thread before the hook's line is out, so the hook is seen at
// most once, never twice.
TEST(LogFatalDeathTest, ConcurrentFatalRecordsCallTheHookOnce) {
  EXPECT_EXIT(
      {
        std::vector<std::thread> threads;
        std::atomic<int> ready{0};
        for (int t = 0; t < 4; ++t) {
          threads.emplace_back([t, &ready] {
            ready.fetch_add(1);
            while (ready.load() < 4) {
            }
            OLVT_LOG(FATAL) << "thread " << t;
          });
        }
        for (std::thread& t : threads) t.join();
      },
      ::testing::KilledBySignal(SIGABRT),
      ::testing::Truly([](const std::string& err) {
        size_t count = 0;
        for (size_t at = err.find("hook saw: "); at != std::string::npos;
             at = err.find("hook saw: ", at + 1)) {
          ++count;
        }
        return count <= 1;
      }));
}

// A minimum level above FATAL drops the record; the process still ends.
TEST(LogFatalDeathTest, SilencedFatalStillAborts) {
  EXPECT_EXIT(
      {
        olvt::SetMinLogLevel(olvt::LogSeverityAtLeast::kInfinity);
        OLVT_LOG(FATAL) << "unseen";
      },
      ::testing::KilledBySignal(SIGABRT), "^" + EmulatorSignalLine() + "$");
}

TEST(LogFatalDeathTest, NullSinkIsRefused) {
  EXPECT_DEATH(OLVT_LOG(INFO).ToSinkAlso(nullptr) << "x",
               "log_message\\.cc : [0-9]+\\] RAW: Check sink failed: null "
               "LogSink\\*\n");
  EXPECT_DEATH(OLVT_LOG(INFO).ToSinkOnly(nullptr) << "x",
               "RAW: Check sink failed: null LogSink\\*\n");
  // An installed internal log function that returns does not let the
  // statement go on: the process still aborts.
  EXPECT_EXIT(
      {
        olvt::raw_log_internal::RegisterInternalLogFunction(
            [](olvt::LogSeverity, const char*, int, const std::string& m) {
              const std::string line = "returning hook: " + m + "\n";
              (void)!write(STDERR_FILENO, line.data(), line.size());
            });
        OLVT_LOG(INFO).ToSinkAlso(nullptr) << "x";
      },
      ::testing::KilledBySignal(SIGABRT),
      "^returning hook: Check sink failed: null LogSink\\*\n" +
          EmulatorSignalLine() + "$");
}

// After InitializeLog a backtrace location adds the stack to the record
// of the statement there.
TEST(LogFatalDeathTest, BacktraceAtALocation) {
  EXPECT_EXIT(
      {
        olvt::InitializeLog();
        olvt::debugging_internal::InstallBacktraceUnwinder();
        olvt::SetLogBacktraceLocation("log_test.cc", kBacktraceLine);
        CaptureSink sink;
        Backtrace(&sink);
        const std::string text = sink.records().at(0).text_message;
        const bool ok = text.rfind(" (stacktrace:\n    @ ", 0) == 0 &&
                        text.size() > 25 &&
                        text.substr(text.size() - 7) == "\n) here";
        if (!ok) fprintf(stderr, "text: [%s]\n", text.c_str());
        std::_Exit(ok ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
