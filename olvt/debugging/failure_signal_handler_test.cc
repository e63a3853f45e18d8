// The failure-signal handler, each case in a child process: the exact
// report lines for every handled signal, chaining, the alarm bound, the
// nesting cap, repeated installation, the other-thread wait and the fatal
// installation failures.
//
// Reports are checked in a forked child whose standard error the test
// reads back whole, so that the time and CPU on the header line can be
// compared with the clock and the CPU count rather than only matched by a
// pattern; the installation failures, which are raw-log checks, are
// ordinary death tests.

#include "olvt/debugging/failure_signal_handler.h"

#include <execinfo.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "olvt/base/attributes.h"
#include "olvt/base/testing/address_space_limit.h"
#include "olvt/debugging/stacktrace.h"
#include "olvt/debugging/testing/backtrace_unwinder.h"
#include "olvt/debugging/testing/jump_to_nowhere.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

using ::testing::HasSubstr;

// One line to standard error with a single write, as a handler may.
void WriteLine(const char* format, ...) OLVT_PRINTF_ATTRIBUTE(1, 2);
void WriteLine(const char* format, ...) {
  char line[256];
  va_list ap;
  va_start(ap, format);
  const int n = vsnprintf(line, sizeof(line), format, ap);
  va_end(ap);
  if (n > 0) {
    [[maybe_unused]] ssize_t w = write(STDERR_FILENO, line, strlen(line));
  }
}

// An unwinder with fixed frames: 0x1234 (size 12) and 0x7f0011223344 (size
// unknown), 7 dropped. It can say what it was asked, or fault.
bool announce_unwinder = false;
bool unwinder_faults = false;
int FixedUnwinder(void** addresses, int* frame_sizes, int depth_limit,
                  int skip_frames, const void* signal_context,
                  int* frames_dropped) {
  if (unwinder_faults) olvt_test::JumpToNowhere();
  if (announce_unwinder) {
    WriteLine("unwinder skip=%d limit=%d context=%s sizes=%s dropped=%s\n",
              skip_frames, depth_limit, signal_context ? "set" : "null",
              frame_sizes ? "set" : "null", frames_dropped ? "set" : "null");
  }
  if (depth_limit < 2) return 0;
  addresses[0] = reinterpret_cast<void*>(0x1234);
  addresses[1] = reinterpret_cast<void*>(0x7f0011223344);
  if (frame_sizes != nullptr) {
    frame_sizes[0] = 12;
    frame_sizes[1] = 0;
  }
  if (frames_dropped != nullptr) *frames_dropped = 7;
  return 2;
}

struct ChildResult {
  int status = 0;
  std::string err;
  std::vector<std::string> lines;
  double seconds = 0;
  long time_before = 0;
  long time_after = 0;
};

// Runs `body` in a forked child with standard error on a pipe, and
// returns how the child ended and what it wrote. A body that returns
// exits with status 0. Core dumps are off in the child.
ChildResult RunInChild(const std::function<void()>& body) {
  ChildResult result;
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return result;
  }
  result.time_before = static_cast<long>(time(nullptr));
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDERR_FILENO);
    close(fds[0]);
    close(fds[1]);
    struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    body();
    _exit(0);
  }
  close(fds[1]);
  char chunk[4096];
  ssize_t n;
  while ((n = read(fds[0], chunk, sizeof(chunk))) > 0) {
    result.err.append(chunk, static_cast<size_t>(n));
  }
  close(fds[0]);
  waitpid(pid, &result.status, 0);
  result.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  result.time_after = static_cast<long>(time(nullptr));
  // Under a user-mode emulator (the cross build's test runs) the emulator
  // itself reports the child's death by a signal with a line of its own;
  // it is not the handler's output.
  const char* emulator = std::getenv("OLVT_TEST_EMULATOR");
  if (emulator != nullptr && *emulator != '\0') {
    const size_t at = result.err.find("qemu: uncaught target signal ");
    if (at != std::string::npos) {
      const size_t end = result.err.find('\n', at);
      result.err.erase(at, end == std::string::npos ? end : end - at + 1);
    }
  }
  size_t begin = 0;
  while (begin < result.err.size()) {
    size_t end = result.err.find('\n', begin);
    if (end == std::string::npos) end = result.err.size() - 1;
    result.lines.push_back(result.err.substr(begin, end - begin + 1));
    begin = end + 1;
  }
  return result;
}

bool KilledBy(const ChildResult& r, int signo) {
  return WIFSIGNALED(r.status) && WTERMSIG(r.status) == signo;
}
bool ExitedWith(const ChildResult& r, int code) {
  return WIFEXITED(r.status) && WEXITSTATUS(r.status) == code;
}

// Checks a header line against the signal's name, the clock around the
// child's run and the machine's CPUs.
void ExpectHeader(const ChildResult& r, const std::string& line,
                  const std::string& name) {
  std::smatch m;
  const std::regex header("\\*\\*\\* " + name +
                          " received at time=([0-9]+)( on cpu ([0-9]+))? "
                          "\\*\\*\\*\n");
  ASSERT_TRUE(std::regex_match(line, m, header)) << line;
  const long t = std::stol(m[1]);
  EXPECT_GE(t, r.time_before);
  EXPECT_LE(t, r.time_after);
  ASSERT_TRUE(m[3].matched) << "sched_getcpu works on this host";
  const long cpu = std::stol(m[3]);
  EXPECT_GE(cpu, 0);
  EXPECT_LT(cpu, sysconf(_SC_NPROCESSORS_CONF));
}

// The PC line of a raise(): the address is somewhere in the C library.
void ExpectPCLine(const std::string& line, bool symbolize) {
  const std::regex pc(
      std::string("PC: @ {1,16}0x[0-9a-f]{1,16}  \\(unknown\\)") +
      (symbolize ? "  \\(unknown\\)" : "") + "\n");
  EXPECT_TRUE(std::regex_match(line, pc)) << line;
  // "PC: @ " and the 18-column field end where the two spaces start.
  EXPECT_EQ(line.find("  (unknown)"), 6u + 18u) << line;
}

size_t Count(const std::vector<std::string>& lines, const std::regex& re) {
  size_t n = 0;
  for (const std::string& line : lines) n += std::regex_match(line, re);
  return n;
}

const std::regex kAnyHeader("\\*\\*\\* .* received at time=.* \\*\\*\\*\n");
const std::regex kReentryLine(
    "\\[failure_signal_handler[^ ]* : [0-9]+\\] RAW: Signal 11 raised at "
    "PC=0x10 while already in OlvtFailureSignalHandler\\(\\)\n");

class FailureSignalHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    announce_unwinder = false;
    unwinder_faults = false;
  }
};

TEST(FailureSignalToString, NamesTheHandledSignalsOnly) {
  const int kHandled[] = {SIGSEGV, SIGILL, SIGFPE, SIGABRT,
                          SIGTERM, SIGBUS, SIGTRAP};
  for (int signo : kHandled) {
    // Oracle: the C library's abbreviation of the signal.
    EXPECT_EQ(debugging_internal::FailureSignalToString(signo),
              std::string("SIG") + sigabbrev_np(signo));
  }
  EXPECT_STREQ(debugging_internal::FailureSignalToString(SIGBUS), "SIGBUS");
  for (int signo : {SIGKILL, SIGUSR1, SIGALRM, SIGINT, 0, -1, 99, 1000}) {
    EXPECT_STREQ(debugging_internal::FailureSignalToString(signo), "") << signo;
  }
}

TEST(FailureSignalHandlerOptions, DefaultsAndFieldOrder) {
  const FailureSignalHandlerOptions defaults;
  EXPECT_TRUE(defaults.symbolize);
  EXPECT_TRUE(defaults.alternate_stack);
  EXPECT_EQ(defaults.alarm_seconds, 3);
  EXPECT_FALSE(defaults.chain_previous);
  EXPECT_EQ(defaults.report_writer, nullptr);
  void (*writer)(const char*) = [](const char*) {};
  const FailureSignalHandlerOptions given{false, false, 7, true, writer};
  EXPECT_FALSE(given.symbolize);
  EXPECT_FALSE(given.alternate_stack);
  EXPECT_EQ(given.alarm_seconds, 7);
  EXPECT_TRUE(given.chain_previous);
  EXPECT_EQ(given.report_writer, writer);
}

TEST_F(FailureSignalHandlerTest, EachHandledSignalIsReportedAndKillsByIt) {
  const int kHandled[] = {SIGSEGV, SIGILL, SIGFPE, SIGABRT,
                          SIGTERM, SIGBUS, SIGTRAP};
  for (int signo : kHandled) {
    const std::string name = debugging_internal::FailureSignalToString(signo);
    SCOPED_TRACE(name);
    const ChildResult r = RunInChild([signo] {
      announce_unwinder = true;
      SetStackUnwinder(FixedUnwinder);
      InstallFailureSignalHandler(FailureSignalHandlerOptions());
      raise(signo);
    });
    EXPECT_TRUE(KilledBy(r, signo)) << r.status;
    ASSERT_EQ(r.lines.size(), 6u) << r.err;
    ExpectHeader(r, r.lines[0], name);
    // The capture starts from the signal context and skips one frame (the
    // capture function passes one more).
    EXPECT_EQ(r.lines[1],
              "unwinder skip=2 limit=32 context=set sizes=set dropped=set\n");
    ExpectPCLine(r.lines[2], true);
    EXPECT_EQ(r.lines[3], "    @             0x1234         12  (unknown)\n");
    EXPECT_EQ(r.lines[4], "    @     0x7f0011223344  (unknown)  (unknown)\n");
    EXPECT_EQ(r.lines[5], "    @ ... and at least 7 more frames\n");
  }
}

TEST_F(FailureSignalHandlerTest, RealFaultReportsItsProgramCounter) {
  struct Case {
    bool symbolize;
    bool alternate_stack;
    const char* pc_line;
  } const kCases[] = {
      {true, true, "PC: @               0x10  (unknown)  (unknown)\n"},
      {false, true, "PC: @               0x10  (unknown)\n"},
      {false, false, "PC: @               0x10  (unknown)\n"},
  };
  for (const Case& c : kCases) {
    const ChildResult r = RunInChild([&c] {
      SetStackUnwinder(FixedUnwinder);
      FailureSignalHandlerOptions options;
      options.symbolize = c.symbolize;
      options.alternate_stack = c.alternate_stack;
      InstallFailureSignalHandler(options);
      olvt_test::JumpToNowhere();
    });
    EXPECT_TRUE(KilledBy(r, SIGSEGV)) << r.status;
    ASSERT_EQ(r.lines.size(), 5u) << r.err;
    ExpectHeader(r, r.lines[0], "SIGSEGV");
    EXPECT_EQ(r.lines[1], c.pc_line);
    EXPECT_EQ(r.lines[2],
              c.symbolize ? "    @             0x1234         12  (unknown)\n"
                          : "    @             0x1234         12\n");
  }
}

TEST_F(FailureSignalHandlerTest, WithoutUnwinderOnlyThePCLineFollows) {
  const ChildResult r = RunInChild([] {
    FailureSignalHandlerOptions options;
    options.symbolize = false;
    InstallFailureSignalHandler(options);
    olvt_test::JumpToNowhere();
  });
  EXPECT_TRUE(KilledBy(r, SIGSEGV));
  ASSERT_EQ(r.lines.size(), 2u) << r.err;
  ExpectHeader(r, r.lines[0], "SIGSEGV");
  EXPECT_EQ(r.lines[1], "PC: @               0x10  (unknown)\n");
}

// Expected caller frames, printed by the child before it raises.
OLVT_ATTRIBUTE_NOINLINE void PrintCallersAndRaise() {
  void* direct[16];
  const int n = backtrace(direct, 16);
  const int first = debugging_internal::BacktraceExtraFrames() + 1;
  for (int i = first; i < n && i < first + 3; ++i) {
    WriteLine("caller %p\n", direct[i]);
  }
  raise(SIGSEGV);
  WriteLine("not reached\n");
}

TEST_F(FailureSignalHandlerTest, BacktraceUnwinderShowsTheFailingThread) {
  const ChildResult r = RunInChild([] {
    debugging_internal::InstallBacktraceUnwinder();
    FailureSignalHandlerOptions options;
    options.symbolize = false;
    InstallFailureSignalHandler(options);
    PrintCallersAndRaise();
  });
  EXPECT_TRUE(KilledBy(r, SIGSEGV));
  std::vector<std::string> callers;
  std::vector<std::string> frames;
  const std::regex frame_line(
      "    @ {1,16}(0x[0-9a-f]{1,16})  \\(unknown\\)\n");
  size_t header = r.lines.size();
  for (size_t i = 0; i < r.lines.size(); ++i) {
    const std::string& line = r.lines[i];
    std::smatch m;
    if (line.rfind("caller ", 0) == 0) {
      callers.push_back(line.substr(7, line.size() - 8));
    } else if (std::regex_match(line, m, frame_line)) {
      EXPECT_EQ(line.size(), 6u + 18u + 11u + 1u) << line;
      frames.push_back(m[1]);
    } else if (std::regex_match(line, kAnyHeader)) {
      header = i;
    }
  }
  ASSERT_EQ(callers.size(), 3u) << r.err;
  ASSERT_LT(header, r.lines.size()) << r.err;
  ExpectHeader(r, r.lines[header], "SIGSEGV");
  ExpectPCLine(r.lines[header + 1], false);
  ASSERT_GE(frames.size(), callers.size());
  // The frames above the raising function, in order, somewhere below the
  // handler's and the signal's own frames.
  bool found = false;
  for (size_t i = 0; i + callers.size() <= frames.size() && !found; ++i) {
    found = std::equal(callers.begin(), callers.end(), frames.begin() + i);
  }
  EXPECT_TRUE(found) << r.err;
  EXPECT_LE(frames.size(), 32u);
}

TEST_F(FailureSignalHandlerTest, UnnamedSignalIsReportedByNumber) {
  const ChildResult r = RunInChild([] {
    InstallFailureSignalHandler(FailureSignalHandlerOptions());
    // The handler itself, as installed for SIGSEGV, put on a signal that
    // it does not name.
    struct sigaction ours;
    sigaction(SIGSEGV, nullptr, &ours);
    sigaction(SIGUSR1, &ours, nullptr);
    raise(SIGUSR1);
  });
  EXPECT_TRUE(KilledBy(r, SIGUSR1)) << r.status;
  ASSERT_EQ(r.lines.size(), 2u) << r.err;
  ExpectHeader(r, r.lines[0], "Signal 10");
  ExpectPCLine(r.lines[1], true);
}

void EchoingWriter(const char* text) {
  if (text == nullptr) {
    WriteLine("W:(null)\n");
    return;
  }
  WriteLine("W:%s", text);
}

TEST_F(FailureSignalHandlerTest, ReportWriterGetsEveryLineThenNull) {
  const ChildResult r = RunInChild([] {
    SetStackUnwinder(FixedUnwinder);
    FailureSignalHandlerOptions options;
    options.report_writer = EchoingWriter;
    InstallFailureSignalHandler(options);
    raise(SIGABRT);
  });
  EXPECT_TRUE(KilledBy(r, SIGABRT));
  ASSERT_EQ(r.lines.size(), 11u) << r.err;
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(r.lines[5 + i], "W:" + r.lines[i]) << i;
  }
  ExpectHeader(r, r.lines[0], "SIGABRT");
  EXPECT_EQ(r.lines[10], "W:(null)\n");
}

// An unwinder that, on the first of its calls (the stack of the report to
// standard error), waits for the clock's next second.
int UnwinderThatWaitsForTheNextSecond(void** addresses, int* frame_sizes,
                                      int depth_limit, int skip_frames,
                                      const void* signal_context,
                                      int* frames_dropped) {
  static bool waited = false;
  if (!waited) {
    waited = true;
    const time_t start = time(nullptr);
    while (time(nullptr) == start) {
      struct timespec tick = {0, 10 * 1000 * 1000};
      nanosleep(&tick, nullptr);
    }
  }
  return FixedUnwinder(addresses, frame_sizes, depth_limit, skip_frames,
                       signal_context, frames_dropped);
}

// The writer gets the report standard error got, header time included,
// however long the first report took.
TEST_F(FailureSignalHandlerTest,
       ReportWriterGetsTheSameHeaderAfterASlowReport) {
  const ChildResult r = RunInChild([] {
    SetStackUnwinder(UnwinderThatWaitsForTheNextSecond);
    FailureSignalHandlerOptions options;
    options.report_writer = EchoingWriter;
    InstallFailureSignalHandler(options);
    raise(SIGABRT);
  });
  EXPECT_TRUE(KilledBy(r, SIGABRT));
  ASSERT_EQ(r.lines.size(), 11u) << r.err;
  ExpectHeader(r, r.lines[0], "SIGABRT");
  EXPECT_EQ(r.lines[5], "W:" + r.lines[0]);
}

void PreviousSegvHandler(int signo, siginfo_t*, void*) {
  WriteLine("previous handler ran for signal %d\n", signo);
  _exit(42);
}

void InstallPreviousSegvHandler() {
  struct sigaction act {};
  act.sa_sigaction = PreviousSegvHandler;
  act.sa_flags = SA_SIGINFO;
  sigemptyset(&act.sa_mask);
  sigaction(SIGSEGV, &act, nullptr);
}

TEST_F(FailureSignalHandlerTest, ChainsToThePreviousActionWhenAsked) {
  for (bool chain : {true, false}) {
    SCOPED_TRACE(chain);
    const ChildResult r = RunInChild([chain] {
      InstallPreviousSegvHandler();
      FailureSignalHandlerOptions options;
      options.chain_previous = chain;
      InstallFailureSignalHandler(options);
      olvt_test::JumpToNowhere();
    });
    EXPECT_EQ(Count(r.lines, kAnyHeader), 1u) << r.err;
    if (chain) {
      EXPECT_TRUE(ExitedWith(r, 42)) << r.status;
      ASSERT_EQ(r.lines.size(), 3u) << r.err;
      EXPECT_EQ(r.lines[2], "previous handler ran for signal 11\n");
    } else {
      EXPECT_TRUE(KilledBy(r, SIGSEGV)) << r.status;
      EXPECT_EQ(r.lines.size(), 2u) << r.err;
    }
  }
}

// Installing again must not save the handler as its own previous action:
// chaining then reaches the action found by the first installation (the
// application's handler, or the default action), with one report.
TEST_F(FailureSignalHandlerTest, SecondInstallationKeepsTheEarlierAction) {
  for (bool app_handler : {false, true}) {
    SCOPED_TRACE(app_handler);
    const ChildResult r = RunInChild([app_handler] {
      // The default action, whatever a sanitizer runtime had installed.
      signal(SIGSEGV, SIG_DFL);
      if (app_handler) InstallPreviousSegvHandler();
      InstallFailureSignalHandler(FailureSignalHandlerOptions());
      FailureSignalHandlerOptions chaining;
      chaining.chain_previous = true;
      InstallFailureSignalHandler(chaining);
      raise(SIGSEGV);
    });
    EXPECT_EQ(Count(r.lines, kAnyHeader), 1u) << r.err;
    EXPECT_THAT(r.err, ::testing::Not(HasSubstr("while already in")));
    if (app_handler) {
      EXPECT_TRUE(ExitedWith(r, 42)) << r.status << r.err;
      EXPECT_EQ(r.lines.back(), "previous handler ran for signal 11\n");
    } else {
      EXPECT_TRUE(KilledBy(r, SIGSEGV)) << r.status;
    }
  }
}

std::atomic<int> term_handler_runs{0};
void ReturningTermHandler(int) { term_handler_runs.fetch_add(1); }
void ApplicationAlarmHandler(int) {}

// The alarm an application has pending when a report begins: far longer
// than any test's TIMEOUT, so that what is left of it is never mistaken
// for the report's own few seconds, however slow the machine.
constexpr unsigned kApplicationAlarmSeconds = 100000;
// When the child set the application's alarm, on CLOCK_MONOTONIC, which
// the alarm counts on; 0 before it has.
int64_t application_alarm_set = 0;

int64_t MonotonicNanos() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

void SetApplicationAlarm() {
  application_alarm_set = MonotonicNanos();
  alarm(kApplicationAlarmSeconds);
}

// Names the alarm of which alarm(0) found `pending` seconds left: none,
// the report's (at most `report_seconds`), or the application's. The
// application's has left at most its span and at least its span less the
// time since it was set (read after the alarm(0)) less a second, as
// alarm() rounds what is left to the nearest second, and the report may
// have saved and re-armed it once: bounds from clock reads, not a fixed
// slack, so a slow machine cannot make it read as "other".
const char* PendingAlarmName(unsigned pending, unsigned report_seconds) {
  if (pending == 0) return "none";
  if (pending <= report_seconds) return "report's";
  if (application_alarm_set == 0) return "other";
  const int64_t elapsed = MonotonicNanos() - application_alarm_set;
  const int64_t elapsed_seconds = (elapsed + 999999999) / 1000000000;
  if (pending <= kApplicationAlarmSeconds &&
      pending + elapsed_seconds + 1 >= kApplicationAlarmSeconds) {
    return "application's";
  }
  return "other";
}

// When the chained action returns, the process goes on: the report's
// alarm is cancelled and SIGALRM gets back its action and the alarm the
// application had pending.
TEST_F(FailureSignalHandlerTest, ReturningPreviousActionLeavesNoAlarm) {
  for (bool app_alarm : {false, true}) {
    SCOPED_TRACE(app_alarm);
    const ChildResult r = RunInChild([app_alarm] {
      if (app_alarm) {
        signal(SIGALRM, ApplicationAlarmHandler);
        SetApplicationAlarm();
      }
      signal(SIGTERM, ReturningTermHandler);
      FailureSignalHandlerOptions options;
      options.chain_previous = true;
      options.alarm_seconds = 1;
      InstallFailureSignalHandler(options);
      errno = 1234;
      raise(SIGTERM);
      const bool errno_kept = errno == 1234;
      WriteLine("previous action ran %d time(s)\n", term_handler_runs.load());
      WriteLine("errno kept: %s\n", errno_kept ? "yes" : "no");
      struct sigaction now;
      sigaction(SIGALRM, nullptr, &now);
      WriteLine("SIGALRM action: %s\n",
                now.sa_handler == SIG_DFL                   ? "default"
                : now.sa_handler == ApplicationAlarmHandler ? "application's"
                                                            : "other");
      const unsigned pending = alarm(0);
      WriteLine("pending alarm: %s\n", PendingAlarmName(pending, 0));
      if (app_alarm) SetApplicationAlarm();
      // Longer than the report's alarm: it would have aborted by now.
      struct timespec two = {2, 0};
      while (nanosleep(&two, &two) != 0) {
      }
    });
    EXPECT_TRUE(ExitedWith(r, 0)) << r.status << r.err;
    ASSERT_EQ(r.lines.size(), 6u) << r.err;
    ExpectHeader(r, r.lines[0], "SIGTERM");
    EXPECT_EQ(r.lines[2], "previous action ran 1 time(s)\n");
    EXPECT_EQ(r.lines[3], "errno kept: yes\n");
    EXPECT_EQ(r.lines[4], app_alarm ? "SIGALRM action: application's\n"
                                    : "SIGALRM action: default\n");
    EXPECT_EQ(r.lines[5], app_alarm ? "pending alarm: application's\n"
                                    : "pending alarm: none\n");
  }
}

// Says how long the alarm that must end the report is armed for, then
// hangs.
void HangingWriter(const char* text) {
  if (text == nullptr) return;
  itimerval armed{};
  getitimer(ITIMER_REAL, &armed);
  WriteLine("alarm armed: %ld.%06ld s, every %ld.%06ld s\n",
            static_cast<long>(armed.it_value.tv_sec),
            static_cast<long>(armed.it_value.tv_usec),
            static_cast<long>(armed.it_interval.tv_sec),
            static_cast<long>(armed.it_interval.tv_usec));
  for (;;) pause();
}

TEST_F(FailureSignalHandlerTest, HungReportIsAbortedByTheAlarm) {
  const ChildResult r = RunInChild([] {
    FailureSignalHandlerOptions options;  // alarm_seconds 3
    options.report_writer = HangingWriter;
    InstallFailureSignalHandler(options);
    raise(SIGTERM);
  });
  EXPECT_TRUE(KilledBy(r, SIGABRT)) << r.status;
  EXPECT_GE(r.seconds, 2.5);
  ASSERT_EQ(r.lines.size(), 3u) << r.err;
  ExpectHeader(r, r.lines[0], "SIGTERM");
  // What bounds the hang is the alarm the writer found armed, once, for at
  // most its 3 seconds: a bound that holds however slow the machine, where
  // the wall time of the child's run does not.
  std::smatch m;
  const std::regex armed(
      "alarm armed: ([0-9]+)\\.([0-9]{6}) s, every 0\\.000000 s\n");
  ASSERT_TRUE(std::regex_match(r.lines[2], m, armed)) << r.err;
  const long micros = std::stol(m[1]) * 1000000 + std::stol(m[2]);
  EXPECT_GT(micros, 0);
  EXPECT_LE(micros, 3000000);
}

void PendingAlarmWriter(const char* text) {
  if (text != nullptr) return;
  const unsigned pending = alarm(0);
  WriteLine("pending alarm: %s\n", PendingAlarmName(pending, 3));
}

TEST_F(FailureSignalHandlerTest, AlarmIsArmedOnlyWhenSecondsAreAboveZero) {
  struct Case {
    int alarm_seconds;
    const char* expected;
  } const kCases[] = {
      {0, "pending alarm: application's\n"},
      {-1, "pending alarm: application's\n"},
      {3, "pending alarm: report's\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.alarm_seconds);
    const ChildResult r = RunInChild([&c] {
      SetApplicationAlarm();
      FailureSignalHandlerOptions options;
      options.alarm_seconds = c.alarm_seconds;
      options.report_writer = PendingAlarmWriter;
      InstallFailureSignalHandler(options);
      raise(SIGTERM);
    });
    EXPECT_TRUE(KilledBy(r, SIGTERM)) << r.status;
    EXPECT_EQ(r.lines.back(), c.expected) << r.err;
  }
}

void FaultingWriter(const char*) { olvt_test::JumpToNowhere(); }

// A fault inside the report is reported once more, with the re-entry line;
// a fault inside that report goes to the default action.
TEST_F(FailureSignalHandlerTest, NestedFaultsAreReportedOnce) {
  for (bool in_unwinder : {false, true}) {
    SCOPED_TRACE(in_unwinder ? "faulting unwinder" : "faulting writer");
    const ChildResult r = RunInChild([in_unwinder] {
      SetStackUnwinder(FixedUnwinder);
      FailureSignalHandlerOptions options;
      if (in_unwinder) {
        unwinder_faults = true;
      } else {
        options.report_writer = FaultingWriter;
      }
      InstallFailureSignalHandler(options);
      raise(SIGSEGV);
    });
    EXPECT_TRUE(KilledBy(r, SIGSEGV)) << r.status;
    EXPECT_EQ(Count(r.lines, kAnyHeader), 2u) << r.err;
    EXPECT_EQ(Count(r.lines, kReentryLine), 2u) << r.err;
    ASSERT_FALSE(r.lines.empty());
    EXPECT_TRUE(std::regex_match(r.lines.back(), kReentryLine)) << r.err;
    // The nested report follows the first re-entry line.
    const size_t pc_lines = Count(r.lines, std::regex("PC: @ .*\n"));
    EXPECT_EQ(pc_lines, in_unwinder ? 0u : 2u) << r.err;
  }
}

std::atomic<bool> first_report_hangs{false};
void SignallingHangingWriter(const char* text) {
  if (text == nullptr) return;
  first_report_hangs.store(true);
  for (;;) pause();
}

// While one thread reports, a fault on another waits 3 seconds for it and
// then dies by its own signal's default action. Only the wait's lower
// bound is checked: how long past it the child takes to die depends on
// the machine, and a child that never dies is the test's TIMEOUT's to
// catch.
TEST_F(FailureSignalHandlerTest, FaultOnAnotherThreadWaitsAndDies) {
  const ChildResult r = RunInChild([] {
    FailureSignalHandlerOptions options;
    options.alarm_seconds = 0;
    options.report_writer = SignallingHangingWriter;
    InstallFailureSignalHandler(options);
    std::thread reporter([] { raise(SIGTERM); });
    while (!first_report_hangs.load()) {
      struct timespec ms = {0, 1000000};
      nanosleep(&ms, nullptr);
    }
    olvt_test::JumpToNowhere();
  });
  EXPECT_TRUE(KilledBy(r, SIGSEGV)) << r.status;
  EXPECT_GE(r.seconds, 2.9);
  EXPECT_EQ(Count(r.lines, kAnyHeader), 1u) << r.err;
  ASSERT_FALSE(r.lines.empty());
  EXPECT_TRUE(std::regex_match(r.lines.back(), kReentryLine)) << r.err;
}

// A later signal on the thread that reported first (the earlier report
// having returned through a chained action) takes the re-entry path and is
// reported in full.
TEST_F(FailureSignalHandlerTest, LaterSignalOnTheSameThreadIsReportedAgain) {
  const ChildResult r = RunInChild([] {
    signal(SIGTERM, ReturningTermHandler);
    // The default action, whatever a sanitizer runtime had installed.
    signal(SIGSEGV, SIG_DFL);
    FailureSignalHandlerOptions options;
    options.chain_previous = true;
    options.symbolize = false;
    InstallFailureSignalHandler(options);
    raise(SIGTERM);
    olvt_test::JumpToNowhere();
  });
  EXPECT_TRUE(KilledBy(r, SIGSEGV)) << r.status;
  ASSERT_EQ(r.lines.size(), 5u) << r.err;
  ExpectHeader(r, r.lines[0], "SIGTERM");
  EXPECT_TRUE(std::regex_match(r.lines[2], kReentryLine)) << r.lines[2];
  ExpectHeader(r, r.lines[3], "SIGSEGV");
  EXPECT_EQ(r.lines[4], "PC: @               0x10  (unknown)\n");
}

// sigaltstack refuses to change the alternate stack while the thread runs
// on it (EPERM), which an installation from such a handler provokes.
void InstallFromHandler(int) {
  InstallFailureSignalHandler(FailureSignalHandlerOptions());
}

TEST(FailureSignalHandlerDeathTest, FailingSigaltstackIsFatal) {
  EXPECT_EXIT(
      {
        static char own_stack[1 << 16];
        stack_t st{};
        st.ss_sp = own_stack;
        st.ss_size = sizeof(own_stack);
        sigaltstack(&st, nullptr);
        struct sigaction act {};
        act.sa_handler = InstallFromHandler;
        act.sa_flags = SA_ONSTACK;
        sigemptyset(&act.sa_mask);
        sigaction(SIGUSR1, &act, nullptr);
        raise(SIGUSR1);
      },
      ::testing::KilledBySignal(SIGABRT),
      "\\[failure_signal_handler[^ ]* : [0-9]+\\] RAW: sigaltstack\\(\\) "
      "failed with errno=1\n");
}

void InstallWithoutAddressSpace() {
  base_internal::LeaveAddressSpace(16384);
  InstallFailureSignalHandler(FailureSignalHandlerOptions());
}

// Without address space left for the stack's mapping.
TEST(FailureSignalHandlerDeathTest, FailingAlternateStackMappingIsFatal) {
  if (const char* why = base_internal::AddressSpaceLimitUntestable()) {
    GTEST_SKIP() << why;
  }
  EXPECT_EXIT(InstallWithoutAddressSpace(), ::testing::KilledBySignal(SIGABRT),
              "\\[failure_signal_handler[^ ]* : [0-9]+\\] RAW: mmap\\(\\) for "
              "alternate signal stack failed\n");
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
