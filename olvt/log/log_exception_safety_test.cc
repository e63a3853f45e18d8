// Exception safety of the logging statements. A failed check or a FATAL
// statement ends the process even when memory is exhausted or a streamed
// value throws, whatever the caller catches. Other statements pass the
// exception on to the caller, leak nothing and leave logging usable.

#include <cerrno>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/base/testing/exception_safety.h"
#include "olvt/flags/flag.h"
#include "olvt/log/flags.h"
#include "olvt/log/globals.h"
#include "olvt/log/internal/globals.h"
#include "olvt/log/internal/log_sink_set.h"
#include "olvt/log/internal/vlog_config.h"
#include "olvt/log/log.h"
#include "olvt/log/log_sink.h"
#include "olvt/log/testing/capture_sink.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

using base_internal::FailureMode;
using base_internal::FailureModeName;
using base_internal::FailureRun;
using base_internal::kFailureModes;
using base_internal::RunWithFailingAllocation;
using base_internal::ScopedFailingAllocation;
using base_internal::ScopedHeapCheck;
using base_internal::SweepFailurePoints;
using base_internal::TestException;
using log_internal::CaptureSink;

// Long enough that every copy allocates.
std::string Long(char c) { return std::string(200, c); }

// Operands made before any failure is armed, so that the check itself is
// what meets the failures.
const std::string& LongA() {
  static const std::string* a = new std::string(Long('a'));
  return *a;
}
const std::string& LongB() {
  static const std::string* b = new std::string(Long('b'));
  return *b;
}

// A value whose printing throws.
struct ThrowsWhenPrinted {};
struct PrintError {};
std::ostream& operator<<(std::ostream& os, const ThrowsWhenPrinted&) {
  throw PrintError();
  return os;
}
bool operator==(const ThrowsWhenPrinted&, const ThrowsWhenPrinted&) {
  return false;
}

// A fatal statement, run with the failure armed and a caller that catches
// everything: the statement must not return.
struct FatalCase {
  const char* name;
  void (*statement)();
  const char* message;  // a regular expression of what stderr shows
  bool quiet;           // exits with status 1 rather than aborting
};

const FatalCase kFatalCases[] = {
    {"CHECK_EQ of ints",
     [] {
       int a = 1, b = 2;
       OLVT_CHECK_EQ(a, b) << "more";
     },
     "Check failed: a == b", false},
    {"CHECK_EQ of long texts",
     [] {
       const std::string& a = LongA();
       const std::string& b = LongB();
       OLVT_CHECK_EQ(a, b);
     },
     "Check failed: a == b", false},
    {"CHECK_STREQ", [] { OLVT_CHECK_STREQ(LongA().c_str(), LongB().c_str()); },
     "Check failed: LongA\\(\\).c_str\\(\\) == LongB\\(\\).c_str\\(\\)", false},
    {"CHECK",
     [] {
       int x = 2;
       OLVT_CHECK(x == 1) << Long('x');
     },
     "Check failed: x == 1", false},
    {"QCHECK_EQ",
     [] {
       int a = 1, b = 2;
       OLVT_QCHECK_EQ(a, b);
     },
     "Check failed: a == b", true},
    {"LOG(FATAL) of a long text",
     [] { OLVT_LOG(FATAL) << "boom " << Long('f'); },
     "boom|the log message could not be built", false},
    {"LOG(QFATAL) of a long text",
     [] { OLVT_LOG(QFATAL) << "quiet boom " << Long('q'); },
     "quiet boom|the log message could not be built", true},
    {"DIE_IF_NULL",
     [] {
       int* p = nullptr;
       OLVT_DIE_IF_NULL(p);
     },
     "Check failed: 'p' Must be non-null|could not be", false},
};

// Failure points from the first allocation on, in both modes.
constexpr long kFailurePoints[] = {0, 1, 2, 3, 4, 6, 8, 12, 16, 32};
void RunCaught(const FatalCase& c, long k, FailureMode mode) {
  LongA();
  LongB();
  ScopedFailingAllocation fail(k, mode);
  try {
    c.statement();
  } catch (...) {
    // A caller that takes every exception and carries on.
  }
}

TEST(LogExceptionSafetyDeathTest, FailedChecksEndTheProcessUnderFailures) {
  for (const FatalCase& c : kFatalCases) {
    for (FailureMode mode : kFailureModes) {
      for (long k : kFailurePoints) {
        SCOPED_TRACE(testing::Message()
                     << c.name << ", failing " << FailureModeName(mode)
                     << " at " << k);
        if (c.quiet) {
          EXPECT_EXIT(RunCaught(c, k, mode), testing::ExitedWithCode(1),
                      c.message);
        } else {
          EXPECT_DEATH(RunCaught(c, k, mode), c.message);
        }
      }
    }
  }
}

// A check whose operand's printer throws still fails with its expression,
// and a FATAL statement whose value throws writes what it has.
void CheckWithThrowingPrinter() {
  try {
    const ThrowsWhenPrinted a;
    const ThrowsWhenPrinted b;
    OLVT_CHECK_EQ(a, b);
  } catch (...) {
  }
}
void FatalWithThrowingPrinter() {
  try {
    OLVT_LOG(FATAL) << "before " << ThrowsWhenPrinted() << " after";
  } catch (...) {
  }
}

TEST(LogExceptionSafetyDeathTest, FatalStatementsWithAThrowingPrinter) {
  EXPECT_DEATH(CheckWithThrowingPrinter(), "Check failed: a == b");
  EXPECT_DEATH(FatalWithThrowingPrinter(),
               "before .*the log message could not be completed");
}

// --- Statements that pass exceptions on --------------------------------

// Receives every record on the global sinks.
CaptureSink& Capture() {
  static CaptureSink* const sink = [] {
    auto* s = new CaptureSink;
    log_internal::AddLogSink(s);
    return s;
  }();
  return *sink;
}

// Logging works after the failure: a record of this thread reaches the
// global sinks (and only once).
void ExpectLoggingWorks() {
  Capture().Clear();
  OLVT_LOG(INFO) << "after the failure";
  const auto records = Capture().records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].text_message, "after the failure");
  Capture().Clear();
}

// The verbosity a few files get now.
std::string VerbosityState() {
  return std::to_string(log_internal::VLogLevel("alpha.cc")) + " " +
         std::to_string(log_internal::VLogLevel("dir/beta/x.cc")) + " " +
         std::to_string(log_internal::VLogLevel("gamma.cc")) + " " +
         std::to_string(log_internal::VLogLevel("other.cc"));
}

CaptureSink& Extra() {
  static CaptureSink* const sink = new CaptureSink;
  return *sink;
}

struct StatementCase {
  const char* name;
  std::function<void()> setup;  // unarmed
  std::function<void()> call;
  // What the case changes, read unarmed: unchanged after a throw, the
  // unarmed result once the call completes.
  std::function<std::string()> state;
};

std::string NoState() { return ""; }

const std::vector<StatementCase>& StatementCases() {
  static const auto* const cases = new std::vector<StatementCase>{
      {"LOG(INFO) of a long text", [] {},
       [] { OLVT_LOG(INFO) << LongA() << ' ' << 7; }, NoState},
      {"LOG(INFO) with an extra sink", [] { Extra().Clear(); },
       // Delivery is not all or nothing: the extra sink may have the
       // record when a global sink throws.
       [] { OLVT_LOG(INFO).ToSinkAlso(&Extra()) << LongB(); }, NoState},
      {"LOG(INFO) with its errno text", [] {},
       [] {
         errno = ENOENT;
         OLVT_LOG(INFO).WithPerror() << "opening";
       },
       NoState},
      {"VLOG(0) of a long text", [] {}, [] { OLVT_VLOG(0) << LongA(); },
       NoState},
      {"UpdateVModule", [] { log_internal::UpdateVModule("gamma=1"); },
       [] { log_internal::UpdateVModule("alpha=2,dir/beta/*=3,gamma=4"); },
       VerbosityState},
      {"PrependVModule",
       [] { log_internal::UpdateVModule("alpha=1,gamma=1,dir/beta/*=1"); },
       [] { log_internal::PrependVModule("alpha", 5); }, VerbosityState},
      {"UpdateGlobalVLogLevel",
       [] {
         log_internal::UpdateVModule("gamma=1");
         log_internal::UpdateGlobalVLogLevel(0);
       },
       [] { log_internal::UpdateGlobalVLogLevel(2); }, VerbosityState},
      // The flag is stored before its callback changes the verbosity, so
      // after a throw the two may differ until the next store; the checks
      // are that nothing leaks or stays locked.
      {"SetFlag of --vmodule",
       [] { SetFlag(&FLAGS_vmodule, std::string("gamma=1")); },
       [] { SetFlag(&FLAGS_vmodule, std::string("alpha=2,gamma=4")); },
       NoState},
      {"AddLogSink", [] { Extra().Clear(); },
       [] { log_internal::AddLogSink(&Extra()); },
       [] {
         // Whether the sink is registered: it sees a record, and is then
         // taken off again.
         Extra().Clear();
         OLVT_LOG(INFO) << "probe";
         const bool added = !Extra().records().empty();
         if (added) log_internal::RemoveLogSink(&Extra());
         Extra().Clear();
         Capture().Clear();
         return std::string(added ? "added" : "not added");
       }},
  };
  return *cases;
}

TEST(LogExceptionSafety, EveryAllocationOfEveryStatement) {
  Extra();
  ExpectLoggingWorks();
  for (const StatementCase& c : StatementCases()) {
    // The unarmed call: its result, and the process-lifetime data made
    // before any heap is counted.
    c.setup();
    c.call();
    const std::string expected = c.state();
    for (FailureMode mode : kFailureModes) {
      SCOPED_TRACE(std::string(c.name) + ", failing " + FailureModeName(mode));
      const long points = SweepFailurePoints([&](long k) {
        SCOPED_TRACE(k);
        c.setup();
        const std::string before = c.state();
        Capture().Clear();
        bool threw = false;
        bool completed;
        {
          ScopedHeapCheck heap;
          {
            const FailureRun run =
                RunWithFailingAllocation(k, mode, [&] { c.call(); });
            threw = run.threw;
            completed = run.completed;
          }
          {
            const std::string after = c.state();
            if (threw) {
              EXPECT_EQ(after, before);
            } else if (completed) {
              EXPECT_EQ(after, expected);
            }
          }
          // A record the call delivered is the sinks' to keep.
          Capture().Clear();
          Extra().Clear();
          EXPECT_EQ(heap.leaked_blocks(), 0);
        }
        ExpectLoggingWorks();
        return completed;
      });
      // Adding a sink allocates only when the set's vector grows. A new
      // global level needs no memory at all (the recomputation shares the
      // vmodule list), so that the verbosity flag's callback cannot fail.
      if (std::string(c.name) == "UpdateGlobalVLogLevel") {
        EXPECT_EQ(points, 0);
      } else if (std::string(c.name) != "AddLogSink") {
        EXPECT_GT(points, 0);
      }
    }
  }
}

// A sink that throws from Send or Flush when told to.
class ThrowingSink final : public LogSink {
 public:
  void Send(const LogEntry&) override {
    if (throw_on_send) throw TestException();
  }
  void Flush() override {
    if (throw_on_flush) throw TestException();
  }
  bool throw_on_send = false;
  bool throw_on_flush = false;
};

bool callback_throws = false;

// Throwing values, sinks and verbosity callbacks: the exception reaches the
// caller, nothing leaks, and the next statement works.
// Every logging flag over its store paths with every allocation failing in
// turn: a store that throws leaves the old value and the old setting, one
// that returns has the new value in force. The oracle of each effect is the
// logging API's own reading of the setting (StderrThreshold, MinLogLevel,
// ShouldPrependLogPrefix, the verbosity of a file, whether a location
// carries a backtrace), compared with what the flag's value says it is.
struct LogFlagCase {
  const char* name;
  std::function<void()> old_value;  // unarmed
  std::function<void()> store_set;  // SetFlag of the new value
  CommandLineFlag* flag;
  std::string new_text;                 // the new value, for ParseFrom
  std::function<std::string()> value;   // the flag's value as text
  std::function<std::string()> effect;  // the setting as the flag's text
};

std::vector<LogFlagCase> LogFlagCases() {
  auto severity = [](int level) { return std::to_string(level); };
  const std::string vmodule_text = "es_vfile=3," + Long('p') + "=1";
  return {
      {"stderrthreshold", [] { SetFlag(&FLAGS_stderrthreshold, 2); },
       [] { SetFlag(&FLAGS_stderrthreshold, 0); },
       &FLAGS_stderrthreshold.Reflect(), "0",
       [] { return std::to_string(GetFlag(FLAGS_stderrthreshold)); },
       [severity] { return severity(static_cast<int>(StderrThreshold())); }},
      {"minloglevel", [] { SetFlag(&FLAGS_minloglevel, 0); },
       [] { SetFlag(&FLAGS_minloglevel, 1); }, &FLAGS_minloglevel.Reflect(),
       "1", [] { return std::to_string(GetFlag(FLAGS_minloglevel)); },
       [severity] { return severity(static_cast<int>(MinLogLevel())); }},
      {"log_prefix", [] { SetFlag(&FLAGS_log_prefix, true); },
       [] { SetFlag(&FLAGS_log_prefix, false); }, &FLAGS_log_prefix.Reflect(),
       "false", [] { return std::to_string(GetFlag(FLAGS_log_prefix)); },
       [] { return std::to_string(ShouldPrependLogPrefix()); }},
      {"v", [] { SetFlag(&FLAGS_v, 0); }, [] { SetFlag(&FLAGS_v, 2); },
       &FLAGS_v.Reflect(), "2", [] { return std::to_string(GetFlag(FLAGS_v)); },
       [] { return std::to_string(log_internal::VLogLevel("other.cc")); }},
      {"vmodule", [] { SetFlag(&FLAGS_vmodule, std::string()); },
       [vmodule_text] { SetFlag(&FLAGS_vmodule, vmodule_text); },
       &FLAGS_vmodule.Reflect(), vmodule_text,
       [] { return GetFlag(FLAGS_vmodule).empty() ? "0" : "3"; },
       [] { return std::to_string(log_internal::VLogLevel("es_vfile.cc")); }},
      {"log_backtrace_at",
       [] { SetFlag(&FLAGS_log_backtrace_at, std::string()); },
       [] { SetFlag(&FLAGS_log_backtrace_at, Long('f') + ".cc:42"); },
       &FLAGS_log_backtrace_at.Reflect(), Long('f') + ".cc:42",
       [] { return std::to_string(!GetFlag(FLAGS_log_backtrace_at).empty()); },
       [] {
         return std::to_string(
             log_internal::ShouldLogBacktraceAt(Long('f') + ".cc", 42));
       }},
  };
}

TEST(LogExceptionSafety, EveryLoggingFlagStoreKeepsItsSettingInStep) {
  for (const LogFlagCase& c : LogFlagCases()) {
    struct Path {
      const char* name;
      std::function<void()> call;
    };
    const std::string text = c.new_text;
    CommandLineFlag* const flag = c.flag;
    const Path paths[] = {
        {"SetFlag", c.store_set},
        {"CommandLineFlag::ParseFrom",
         [flag, text] {
           std::string error;
           EXPECT_TRUE(flag->ParseFrom(text, &error)) << error;
         }},
    };
    for (const Path& path : paths) {
      c.old_value();
      const std::string old_value = c.value();
      ASSERT_EQ(c.effect(), old_value) << c.name;
      path.call();
      const std::string new_value = c.value();
      ASSERT_EQ(c.effect(), new_value) << c.name;
      ASSERT_NE(new_value, old_value) << c.name;
      for (FailureMode mode : kFailureModes) {
        SCOPED_TRACE(std::string(c.name) + ", " + path.name + ", failing " +
                     FailureModeName(mode));
        SweepFailurePoints([&](long k) {
          SCOPED_TRACE(k);
          c.old_value();
          const FailureRun run = RunWithFailingAllocation(k, mode, path.call);
          const std::string now = c.value();
          EXPECT_EQ(now, run.threw ? old_value : new_value);
          EXPECT_EQ(c.effect(), now);
          return run.completed;
        });
      }
    }
    c.old_value();
  }
}

TEST(LogExceptionSafety, ThrowingValuesSinksAndCallbacks) {
  static ThrowingSink* const global_thrower = new ThrowingSink;
  static const bool callback_installed = [] {
    log_internal::OnVLogVerbosityUpdate([] {
      if (callback_throws) throw TestException();
    });
    return true;
  }();
  static_cast<void>(callback_installed);
  struct Row {
    const char* name;
    std::function<void()> call;
  };
  const Row rows[] = {
      {"a value whose printer throws",
       [] { OLVT_LOG(INFO) << "before " << ThrowsWhenPrinted() << " after"; }},
      {"VLOG of a value whose printer throws",
       [] { OLVT_VLOG(0) << ThrowsWhenPrinted(); }},
      {"an extra sink whose Send throws",
       [] {
         ThrowingSink sink;
         sink.throw_on_send = true;
         OLVT_LOG(INFO).ToSinkAlso(&sink) << "to a throwing sink";
       }},
      {"a global sink whose Send throws",
       [] {
         log_internal::AddLogSink(global_thrower);
         struct Remove {
           ~Remove() { log_internal::RemoveLogSink(global_thrower); }
         } remove;
         global_thrower->throw_on_send = true;
         struct Reset {
           ~Reset() { global_thrower->throw_on_send = false; }
         } reset;
         OLVT_LOG(INFO) << "to every sink";
       }},
      {"a global sink whose Flush throws",
       [] {
         log_internal::AddLogSink(global_thrower);
         struct Remove {
           ~Remove() { log_internal::RemoveLogSink(global_thrower); }
         } remove;
         global_thrower->throw_on_flush = true;
         struct Reset {
           ~Reset() { global_thrower->throw_on_flush = false; }
         } reset;
         log_internal::FlushLogSinks();
       }},
      {"a verbosity callback that throws",
       [] {
         callback_throws = true;
         struct Reset {
           ~Reset() { callback_throws = false; }
         } reset;
         log_internal::UpdateGlobalVLogLevel(
             log_internal::VLogLevel("other.cc") + 1);
       }},
  };
  ExpectLoggingWorks();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    {
      ScopedHeapCheck heap;
      bool caught = false;
      try {
        row.call();
      } catch (const PrintError&) {
        caught = true;
      } catch (const TestException&) {
        caught = true;
      }
      EXPECT_TRUE(caught);
      Capture().Clear();
      EXPECT_EQ(heap.leaked_blocks(), 0);
    }
    ExpectLoggingWorks();
    // The settings lock and the update mutex are free again.
    const int level = log_internal::VLogLevel("other.cc");
    log_internal::UpdateGlobalVLogLevel(level + 1);
    EXPECT_EQ(log_internal::VLogLevel("other.cc"), level + 1);
    log_internal::UpdateGlobalVLogLevel(level);
  }
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
