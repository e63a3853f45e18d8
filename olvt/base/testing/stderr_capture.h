// Test support: captures everything written to file descriptor 2 while it
// lives, through a pipe, so tests can check the exact bytes.
//
//   StderrCapture capture;
//   OLVT_RAW_LOG(INFO, "hello");
//   EXPECT_EQ(capture.Finish(), "[my_test.cc : 12] RAW: hello\n");
//
// The pipe holds 64 KiB; write no more than that before Finish.

#ifndef OLVT_BASE_TESTING_STDERR_CAPTURE_H_
#define OLVT_BASE_TESTING_STDERR_CAPTURE_H_

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {

class StderrCapture {
 public:
  StderrCapture() {
    if (pipe2(fds_, O_CLOEXEC) != 0) return;
    saved_ = dup(STDERR_FILENO);
    dup2(fds_[1], STDERR_FILENO);
  }
  ~StderrCapture() { Finish(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Puts standard error back and returns what was written meanwhile.
  std::string Finish() {
    if (saved_ < 0) return "";
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
    close(fds_[1]);
    std::string out;
    char chunk[4096];
    ssize_t n;
    while ((n = read(fds_[0], chunk, sizeof(chunk))) > 0) {
      out.append(chunk, static_cast<size_t>(n));
    }
    close(fds_[0]);
    return out;
  }

 private:
  int fds_[2] = {-1, -1};
  int saved_ = -1;
};

// A user-mode emulator (qemu-user, in the cross build's test runs) reports
// a program that a signal kills with a line of its own on that program's
// standard error: "qemu: uncaught target signal 6 (Aborted) - core dumped".
// Returns a regular expression matching that one optional line, to put
// before the closing "$" of a death test's pattern, or "" when the tests
// run natively (OLVT_TEST_EMULATOR unset).
inline std::string EmulatorSignalLine() {
  const char* emulator = std::getenv("OLVT_TEST_EMULATOR");
  if (emulator == nullptr || *emulator == '\0') return "";
  return "(qemu: uncaught target signal [^\n]*\n)?";
}

}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_BASE_TESTING_STDERR_CAPTURE_H_
