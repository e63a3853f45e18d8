// The host stand-in for the phone OS's platform log. Records are dropped
// unless a test asked for them; it never writes to standard error, which
// the stderr sink's tests read.

#include <tovane/log.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tovane/log_testing.h"

namespace {

struct LogState {
  std::mutex mu;
  bool capturing = false;
  std::vector<tovane::testing::LogRecord> records;
  int fd = -1;
};

// Never destroyed: sinks may write from other libraries' exit-time code.
// Made on first use without a guard, which a fork taken while another
// thread held it would leave busy for the child's first record: racing
// threads each make one, the first to publish it wins, the others free
// theirs.
std::atomic<LogState*> state{nullptr};

std::atomic<void (*)()> state_hook{nullptr};

LogState& State() {
  LogState* const published = state.load(std::memory_order_acquire);
  if (published != nullptr) return *published;
  std::unique_ptr<LogState> fresh(new LogState);
  if (void (*hook)() = state_hook.load(std::memory_order_acquire)) hook();
  LogState* expected = nullptr;
  if (state.compare_exchange_strong(expected, fresh.get(),
                                    std::memory_order_acq_rel,
                                    std::memory_order_acquire)) {
    return *fresh.release();
  }
  return *expected;
}

}  // namespace

extern "C" int __tovane_log_write(int prio, const char* tag, const char* text) {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  if (tag == nullptr) tag = "";
  if (text == nullptr) text = "";
  if (s.capturing) {
    s.records.push_back({prio, tag, text});
  } else if (s.fd >= 0) {
    const std::string line =
        std::to_string(prio) + " " + tag + ": " + std::string(text);
    size_t done = 0;
    while (done < line.size()) {
      const ssize_t n = write(s.fd, line.data() + done, line.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  return 1;
}

namespace tovane {
namespace testing {

void StartLogCapture() {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  s.capturing = true;
  s.records.clear();
}

std::vector<LogRecord> StopLogCapture() {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  s.capturing = false;
  std::vector<LogRecord> out;
  out.swap(s.records);
  return out;
}

void SetLogStateHookForTesting(void (*hook)()) {
  state_hook.store(hook, std::memory_order_release);
}

void SetLogFd(int fd) {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  s.fd = fd;
}

}  // namespace testing
}  // namespace tovane
