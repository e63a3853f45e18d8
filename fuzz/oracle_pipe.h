// A long-running oracle process for fuzz targets: one line written to its
// standard input, one line read back from its standard output. An oracle
// that takes too long over one line (c++filt has no bound on the work per
// name) is killed and restarted, and that question goes unanswered. Each
// start is followed by a warm-up question with a generous allowance, so
// that a slow start-up (an interpreter behind a shim takes half a second)
// never counts against a real question, and a saved failing input
// reproduces on its own.

#ifndef OLVT_FUZZ_ORACLE_PIPE_H_
#define OLVT_FUZZ_ORACLE_PIPE_H_

#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace olvt_fuzz {

// Whether a disagreement with an oracle ends the run. The oracles are
// reference tools whose texts the library's simplified forms are brought
// to by rules, and random inputs keep finding forms that no rule covers
// yet far more often than faults of the library. By default a
// disagreement is printed (the first few of a run) and the run goes on,
// so that a short run gates on the properties that must hold: no crash,
// the output inside its buffer, small and large buffers agreeing.
// OLVT_FUZZ_ORACLE=strict makes a disagreement fatal, for runs that hunt
// them.
inline bool OracleIsStrict() {
  const char* mode = std::getenv("OLVT_FUZZ_ORACLE");
  return mode != nullptr && std::strcmp(mode, "strict") == 0;
}

// Reports one disagreement: `text` is printed, then the run ends when the
// oracle is strict.
inline void ReportDisagreement(const std::string& text) {
  constexpr int kPrinted = 10;
  static int reported = 0;
  if (++reported <= kPrinted || OracleIsStrict()) {
    std::fprintf(stderr, "oracle disagrees (%d):\n%s", reported, text.c_str());
  }
  if (OracleIsStrict()) std::abort();
}

class OraclePipe {
 public:
  // How long a fresh oracle may take over its warm-up question.
  static constexpr int kStartUpMs = 10000;

  // `command` runs under sh; it should exec the oracle, so that killing the
  // child kills the oracle. `warm_up` is any question the oracle answers.
  OraclePipe(const char* command, std::string warm_up)
      : command_(command), warm_up_(std::move(warm_up)) {
    Start();
  }

  // False once the oracle has failed to start (or to answer its warm-up).
  bool running() const { return pid_ > 0; }

  // Sends one line and reads the answer, without its newline; false when
  // the oracle is absent, fails or exceeds `timeout_ms`.
  bool Ask(const std::string& line, std::string* answer, int timeout_ms) {
    if (pid_ <= 0) return false;
    if (!Exchange(line, answer, timeout_ms)) return Restart();
    return true;
  }

 private:
  bool Exchange(const std::string& line, std::string* answer, int timeout_ms) {
    const std::string request = line + "\n";
    if (!WriteAll(request)) return false;
    answer->clear();
    for (;;) {
      const size_t newline = pending_.find('\n');
      if (newline != std::string::npos) {
        answer->assign(pending_, 0, newline);
        pending_.erase(0, newline + 1);
        return true;
      }
      pollfd p = {from_child_, POLLIN, 0};
      if (poll(&p, 1, timeout_ms) <= 0) return false;
      char buffer[4096];
      const ssize_t n = read(from_child_, buffer, sizeof buffer);
      if (n <= 0) return false;
      pending_.append(buffer, static_cast<size_t>(n));
    }
  }

  void Start() {
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0) return;
    if (pipe(from_child) != 0) {
      close(to_child[0]);
      close(to_child[1]);
      return;
    }
    signal(SIGPIPE, SIG_IGN);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      close(to_child[0]);
      close(to_child[1]);
      close(from_child[0]);
      close(from_child[1]);
      execl("/bin/sh", "sh", "-c", command_, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    to_child_ = to_child[1];
    from_child_ = from_child[0];
    // An oracle that cannot answer its warm-up is absent.
    std::string answer;
    if (!Exchange(warm_up_, &answer, kStartUpMs)) Stop();
  }

  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(to_child_);
    close(from_child_);
    pending_.clear();
    pid_ = -1;
  }

  // Kills the oracle, starts a new one and reports the question unanswered.
  bool Restart() {
    Stop();
    Start();
    return false;
  }

  bool WriteAll(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n =
          write(to_child_, text.data() + done, text.size() - done);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

  const char* const command_;
  const std::string warm_up_;
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string pending_;
};

}  // namespace olvt_fuzz

#endif  // OLVT_FUZZ_ORACLE_PIPE_H_
