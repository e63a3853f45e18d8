// The system calls the mutex makes, seen by strace: none at all for
// uncontended exclusive, shared, try and conditional locking, and a private
// FUTEX_WAKE of one thread when a release wakes a blocked waiter.
//
// The program runs itself under `strace -f -e trace=futex,getppid` with
// OLVT_MUTEX_SCENARIO naming a scenario; a static constructor plays it
// between two getppid calls, which mark its start and end in the trace,
// and exits. The test skips where strace is not installed or cannot trace.

#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/synchronization/mutex.h"
#include "olvt/synchronization/testing/mutex_test_peer.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace synchronization_internal {
namespace {

constexpr char kScenarioVariable[] = "OLVT_MUTEX_SCENARIO";

void Mark() { syscall(SYS_getppid); }

bool PlayScenario(const std::string& name) {
  Mutex mu;
  if (name == "uncontended") {
    bool yes = true;
    std::thread([] {}).join();  // a threaded process, as users are
    Mark();
    for (int i = 0; i < 1000; ++i) {
      mu.lock();
      mu.Await(Condition::kTrue);
      mu.unlock();
      mu.lock_shared();
      mu.unlock_shared();
      if (mu.try_lock()) mu.unlock();
      if (mu.try_lock_shared()) mu.unlock_shared();
      mu.LockWhen(Condition(&yes));
      mu.unlock();
      mu.ReaderLockWhen(Condition(&yes));
      mu.unlock_shared();
    }
    Mark();
    return true;
  }
  if (name == "wake_one") {
    mu.lock();
    std::thread waiter([&] {
      mu.lock();
      mu.unlock();
    });
    while ((MutexTestPeer::Word(&mu) & MutexTestPeer::kMuWait) == 0) {
      std::this_thread::yield();
    }
    Mark();
    mu.unlock();
    Mark();
    waiter.join();
    return true;
  }
  return false;
}

const bool kScenarioPlayed = [] {
  const char* name = getenv(kScenarioVariable);
  if (name == nullptr) return false;
  _exit(PlayScenario(name) ? 0 : 1);
}();

bool CanTrace() {
  return system(
             "strace -f -qq -e trace=getppid -o /dev/null true "
             ">/dev/null 2>&1") == 0;
}

// The futex lines between the marks, of any thread; false if the scenario
// failed or a mark is missing.
bool Trace(const std::string& name, std::vector<std::string>* lines) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) return false;
  self[n] = '\0';
  const std::string out = ::testing::TempDir() + "mutex_trace_" + name;
  const std::string command = std::string(kScenarioVariable) + "=" + name +
                              " strace -f -qq -e trace=futex,getppid -o " +
                              out + " " + self;
  if (system(command.c_str()) != 0) return false;
  std::ifstream in(out);
  std::string line;
  int marks = 0;
  while (std::getline(in, line)) {
    if (line.find("getppid(") != std::string::npos) {
      ++marks;
    } else if (marks == 1 && line.find("futex(") != std::string::npos) {
      lines->push_back(line);
    }
  }
  return marks == 2;
}

TEST(MutexSyscalls, UncontendedLockingMakesNoSystemCall) {
  if (!CanTrace()) GTEST_SKIP() << "strace is not installed or cannot trace";
  std::vector<std::string> lines;
  ASSERT_TRUE(Trace("uncontended", &lines));
  EXPECT_TRUE(lines.empty())
      << lines.size()
      << " futex calls, first: " << (lines.empty() ? "" : lines[0]);
}

TEST(MutexSyscalls, WakingAWaiterIsOnePrivateWake) {
  if (!CanTrace()) GTEST_SKIP() << "strace is not installed or cannot trace";
  std::vector<std::string> lines;
  ASSERT_TRUE(Trace("wake_one", &lines));
  // strace splits a call that another thread's call interrupts into
  // "futex(..., FUTEX_WAKE_PRIVATE, 1 <unfinished ...>" and a later
  // "<... futex resumed>) = 1", so the wake is matched up to its argument.
  int wakes = 0;
  const std::string wake = "FUTEX_WAKE_PRIVATE, 1";
  for (const std::string& line : lines) {
    const size_t at = line.find(wake);
    if (at == std::string::npos) continue;
    const size_t next = at + wake.size();
    if (next < line.size() && (line[next] == ')' || line[next] == ' ')) ++wakes;
  }
  EXPECT_EQ(wakes, 1) << lines.size() << " futex lines";
}

}  // namespace
}  // namespace synchronization_internal
OLVT_NAMESPACE_END
}  // namespace olvt
