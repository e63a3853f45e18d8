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

}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_BASE_TESTING_STDERR_CAPTURE_H_
