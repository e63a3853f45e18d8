// The failure-signal handler: reports a fatal signal, with the failing
// thread's stack, on standard error before the process dies.
//
//   int main(int argc, char** argv) {
//     olvt::FailureSignalHandlerOptions options;
//     options.alarm_seconds = 5;
//     olvt::InstallFailureSignalHandler(options);
//     ...
//
// The handler covers SIGSEGV, SIGILL, SIGFPE, SIGABRT, SIGTERM, SIGBUS and
// SIGTRAP. It writes a line such as
//   *** SIGSEGV received at time=1700000000 on cpu 2 ***
// and a "PC: " line, then one line per frame that the installed unwinder
// finds (olvt::SetStackUnwinder; none without one), and lets the signal
// take its earlier course. The report uses only async-signal-safe means.
// Nothing inside the library installs the handler.

#ifndef OLVT_DEBUGGING_FAILURE_SIGNAL_HANDLER_H_
#define OLVT_DEBUGGING_FAILURE_SIGNAL_HANDLER_H_

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

struct FailureSignalHandlerOptions {
  // Add a symbol column to the stack lines ("(unknown)" on this platform,
  // which has no symbolizer).
  bool symbolize = true;

  // Run the handler on an alternate signal stack of 64 KiB, so that a
  // stack overflow can still be reported. The stack is made once, for the
  // thread that installs the handler.
  bool alternate_stack = true;

  // When above 0, an alarm of this many seconds aborts a report that hangs.
  int alarm_seconds = 3;

  // After the report, run the action that was installed for the signal
  // before the handler, instead of the default action.
  bool chain_previous = false;

  // When set, receives every report line too, and then one call with null
  // once the report is complete. It runs inside the signal handler.
  void (*report_writer)(const char* text) = nullptr;
};

// Copies `options` and installs the handler for the seven signals above,
// saving the actions found for chaining. Installing again replaces the
// options and keeps the earlier saved actions. A failing sigaction, mmap or
// sigaltstack is fatal.
void InstallFailureSignalHandler(const FailureSignalHandlerOptions& options);

namespace debugging_internal {

// "SIGSEGV" and so on for the seven handled signals; "" for any other.
const char* FailureSignalToString(int signo);

}  // namespace debugging_internal

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_DEBUGGING_FAILURE_SIGNAL_HANDLER_H_
