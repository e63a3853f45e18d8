// The system calls the per-thread semaphore makes, seen by strace: an
// uncontended post then wait makes one private FUTEX_WAKE of one waiter and
// no wait; a steady deadline sleeps in a private FUTEX_WAIT with a
// relative timeout; a realtime deadline in a private FUTEX_WAIT_BITSET on
// the realtime clock; a wait without a deadline sleeps in the bitset wait
// with no timeout until another thread's post wakes it.
//
// The program runs itself under `strace -f -e trace=futex,getppid` with
// OLVT_FUTEX_SCENARIO naming a scenario; a static constructor then plays
// the scenario between two getppid calls, which mark where it begins and
// ends in the trace, prints the address of its futex word and exits. The
// test skips where strace is not installed or cannot trace.

#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/base/internal/thread_identity.h"
#include "olvt/synchronization/internal/create_thread_identity.h"
#include "olvt/synchronization/internal/kernel_timeout.h"
#include "olvt/synchronization/internal/per_thread_sem.h"
#include "olvt/time/clock.h"
#include "olvt/time/time.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace synchronization_internal {
namespace {

constexpr char kScenarioVariable[] = "OLVT_FUTEX_SCENARIO";

void Mark() { syscall(SYS_getppid); }

// The scheduler state of thread `tid` of this process ('R', 'S', ...), or
// '?' where it cannot be read.
char ThreadState(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)),
                         std::istreambuf_iterator<char>());
  // "tid (comm) S ...": the state follows the last ')'.
  const size_t paren = text.rfind(')');
  if (paren == std::string::npos || paren + 2 >= text.size()) return '?';
  return text[paren + 2];
}

// Plays one scenario on the main thread; returns false for an unknown name.
bool PlayScenario(const std::string& name) {
  base_internal::ThreadIdentity* self = GetOrCreateCurrentThreadIdentity();
  printf("%p\n", static_cast<void*>(self->waiter_state.data));
  fflush(stdout);
  bool ok = true;
  if (name == "post_then_wait") {
    Mark();
    PerThreadSem::Post(self);
    ok = PerThreadSem::Wait(KernelTimeout());
    Mark();
  } else if (name == "steady_timeout") {
    Mark();
    ok = !PerThreadSem::Wait(KernelTimeout(Milliseconds(2)));
    Mark();
  } else if (name == "realtime_timeout") {
    Mark();
    ok = !PerThreadSem::Wait(KernelTimeout(Now() + Milliseconds(2)));
    Mark();
  } else if (name == "woken_by_another_thread") {
    const pid_t sleeper = static_cast<pid_t>(syscall(SYS_gettid));
    std::atomic<bool> about_to_wait{false};
    std::thread poster([self, sleeper, &about_to_wait] {
      // Post only once the main thread sleeps in the kernel, however long
      // it takes to get there: between the flag and its wait it makes no
      // other call that could put it to sleep.
      while (!about_to_wait.load() || ThreadState(sleeper) != 'S') {
        SleepFor(Milliseconds(1));
      }
      PerThreadSem::Post(self);
    });
    Mark();
    about_to_wait = true;
    ok = PerThreadSem::Wait(KernelTimeout());
    Mark();
    poster.join();
  } else {
    return false;
  }
  return ok;
}

// Runs before main when the program is the traced child.
const bool kScenarioPlayed = [] {
  const char* name = getenv(kScenarioVariable);
  if (name == nullptr) return false;
  _exit(PlayScenario(name) ? 0 : 1);
}();

struct Trace {
  std::string word;                // the futex word's address, 0x...
  std::vector<std::string> lines;  // futex calls between the marks
};

// Whether strace is installed and may trace a child here.
bool CanTrace() {
  return system(
             "strace -f -qq -e trace=getppid -o /dev/null true "
             ">/dev/null 2>&1") == 0;
}

// Runs the scenario under strace. The scenario's own failure, or a trace
// without both marks, fails the calling test.
void TraceScenario(const std::string& name, Trace* trace) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  const std::string out = ::testing::TempDir() + "futex_trace_" + name;
  const std::string command = std::string(kScenarioVariable) + "=" + name +
                              " strace -f -qq -e trace=futex,getppid -o " +
                              out + " " + self;
  FILE* child = popen(command.c_str(), "r");
  ASSERT_NE(child, nullptr);
  char word[64] = {};
  if (fgets(word, sizeof(word), child) == nullptr) word[0] = '\0';
  ASSERT_EQ(pclose(child), 0) << "the scenario " << name << " failed";
  trace->word = word;
  while (!trace->word.empty() && trace->word.back() == '\n') {
    trace->word.pop_back();
  }
  ASSERT_FALSE(trace->word.empty());
  std::ifstream in(out);
  std::string line;
  int marks = 0;
  // strace splits a call that another thread's call interrupts into
  // "PID call(... <unfinished ...>" and "PID <... call resumed>) = result";
  // join the halves, by thread id, into one line.
  const std::string kUnfinished = " <unfinished ...>";
  const std::string kResumed = " resumed>";
  std::map<std::string, std::string> pending;
  while (std::getline(in, line)) {
    const std::string pid = line.substr(0, line.find(' '));
    if (line.size() > kUnfinished.size() &&
        line.compare(line.size() - kUnfinished.size(), kUnfinished.size(),
                     kUnfinished) == 0) {
      pending[pid] = line.substr(0, line.size() - kUnfinished.size());
      continue;
    }
    const size_t resumed = line.find(kResumed);
    if (resumed != std::string::npos && pending.count(pid) != 0) {
      line = pending[pid] + line.substr(resumed + kResumed.size());
      pending.erase(pid);
    }
    if (line.find("getppid(") != std::string::npos) {
      ++marks;
    } else if (marks == 1 && line.find("futex(") != std::string::npos) {
      trace->lines.push_back(line);
    }
  }
  ASSERT_EQ(marks, 2) << "both marks are in the trace";
}

#define OLVT_TRACE_OR_SKIP(name, trace)                               \
  do {                                                                \
    if (!CanTrace()) {                                                \
      GTEST_SKIP() << "strace is not installed or cannot trace here"; \
    }                                                                 \
    TraceScenario(name, trace);                                       \
    if (::testing::Test::HasFatalFailure()) return;                   \
  } while (0)

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

TEST(FutexSyscalls, UncontendedPostThenWaitIsOnePrivateWake) {
  Trace trace;
  OLVT_TRACE_OR_SKIP("post_then_wait", &trace);
  ASSERT_EQ(trace.lines.size(), 1u) << Joined(trace.lines);
  EXPECT_TRUE(std::regex_search(
      trace.lines[0],
      std::regex("futex\\(" + trace.word + ", FUTEX_WAKE_PRIVATE, 1\\) += 0")))
      << trace.lines[0];
}

TEST(FutexSyscalls, SteadyDeadlineIsAPrivateRelativeWait) {
  Trace trace;
  OLVT_TRACE_OR_SKIP("steady_timeout", &trace);
  ASSERT_FALSE(trace.lines.empty());
  const std::regex wait("futex\\(" + trace.word +
                        ", FUTEX_WAIT_PRIVATE, 0, \\{tv_sec=0, "
                        "tv_nsec=[0-9]+\\}\\) += -1 (ETIMEDOUT|EINTR)");
  for (const std::string& line : trace.lines) {
    EXPECT_TRUE(std::regex_search(line, wait)) << line;
  }
  EXPECT_NE(trace.lines.back().find("ETIMEDOUT"), std::string::npos);
}

TEST(FutexSyscalls, RealtimeDeadlineIsAPrivateAbsoluteBitsetWait) {
  Trace trace;
  OLVT_TRACE_OR_SKIP("realtime_timeout", &trace);
  ASSERT_FALSE(trace.lines.empty());
  const std::regex wait(
      "futex\\(" + trace.word +
      ", FUTEX_WAIT_BITSET_PRIVATE\\|FUTEX_CLOCK_REALTIME, 0, "
      "\\{tv_sec=[0-9]+, tv_nsec=[0-9]+\\}, FUTEX_BITSET_MATCH_ANY\\) += -1 "
      "(ETIMEDOUT|EINTR)");
  for (const std::string& line : trace.lines) {
    EXPECT_TRUE(std::regex_search(line, wait)) << line;
  }
  EXPECT_NE(trace.lines.back().find("ETIMEDOUT"), std::string::npos);
}

TEST(FutexSyscalls, UntimedSleeperIsWokenByOnePrivateWake) {
  Trace trace;
  OLVT_TRACE_OR_SKIP("woken_by_another_thread", &trace);
  // Calls of both threads on the semaphore's word.
  std::vector<std::string> on_word;
  for (const std::string& line : trace.lines) {
    if (line.find("futex(" + trace.word + ",") != std::string::npos) {
      on_word.push_back(line);
    }
  }
  const std::regex sleep(
      "futex\\(" + trace.word +
      ", FUTEX_WAIT_BITSET_PRIVATE\\|FUTEX_CLOCK_REALTIME, 0, NULL, "
      "FUTEX_BITSET_MATCH_ANY");
  const std::regex wake("futex\\(" + trace.word +
                        ", FUTEX_WAKE_PRIVATE, 1\\) += 1");
  int sleeps = 0;
  int wakes = 0;
  for (const std::string& line : on_word) {
    if (std::regex_search(line, sleep)) ++sleeps;
    if (std::regex_search(line, wake)) ++wakes;
  }
  EXPECT_EQ(sleeps, 1) << Joined(trace.lines);
  EXPECT_EQ(wakes, 1) << Joined(trace.lines);
  EXPECT_EQ(on_word.size(), 2u) << Joined(trace.lines);
}

}  // namespace
}  // namespace synchronization_internal
OLVT_NAMESPACE_END
}  // namespace olvt
