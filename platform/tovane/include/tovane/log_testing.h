// Steering of the host stand-in for the platform log: a test chooses where
// __tovane_log_write puts records and reads back exactly what it received.
//
//   tovane::testing::StartLogCapture();
//   ...  // code under test writes to the platform log
//   std::vector<tovane::testing::LogRecord> got =
//       tovane::testing::StopLogCapture();

#ifndef TOVANE_TOVANE_LOG_TESTING_H_
#define TOVANE_TOVANE_LOG_TESTING_H_

#include <string>
#include <vector>

namespace tovane {
namespace testing {

struct LogRecord {
  int prio;
  std::string tag;
  std::string text;
};

// Records go to a capture buffer from here until StopLogCapture, which
// returns them in order and goes back to dropping records.
void StartLogCapture();
std::vector<LogRecord> StopLogCapture();

// Records are written to `fd` as "<prio> <tag>: <text>" (the text as it
// is, newline included); -1 goes back to dropping them. Capture, while on,
// takes precedence.
void SetLogFd(int fd);

// When set, `hook` runs in every thread that makes the stand-in's state on
// its first call, before it publishes it, so that a test can hold a thread
// there while another forks. Null (the default) turns it off.
void SetLogStateHookForTesting(void (*hook)());

}  // namespace testing
}  // namespace tovane

#endif  // TOVANE_TOVANE_LOG_TESTING_H_
