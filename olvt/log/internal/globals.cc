// The process-wide logging state below the public settings: the
// initialised mark, the log time zone, the stack-trace and fatal-handling
// switches, and the raw write to standard error.

#include "olvt/log/internal/globals.h"

#include <atomic>
#include <cstdio>

#include "olvt/base/internal/raw_logging.h"

namespace olvt {
// Each setting is an atomic of its own, so threads read and write it without a lock, but no two
// settings change as one step. The plain setters overwrite, and the last store wins. The time zone
// can be set once: its pointer goes from null to a heap copy and then stays, so readers may keep
// it.
OLVT_NAMESPACE_BEGIN
namespace log_internal {
namespace {

std::atomic<bool> logging_initialized(false);
std::atomic<olvt::TimeZone*> timezone_ptr(nullptr);
std::atomic<bool> symbolize_stack_trace(true);
std::atomic<int> max_frames_in_stack_trace(64);
std::atomic<bool> exit_on_dfatal(true);
std::atomic<bool> suppress_sigabort_trace(false);

}  // namespace

bool IsInitialized() { return logging_initialized.load(); }
void SetInitialized() { logging_initialized.store(true); }

void WriteToStderr(std::string_view message, olvt::LogSeverity) {
  // An empty view may hold a null pointer, which fwrite should not get.
  if (message.empty()) return;
  std::fwrite(message.data(), message.size(), 1, stderr);
}

void SetTimeZone(olvt::TimeZone tz) {
  olvt::TimeZone* copy = new olvt::TimeZone(tz);
  olvt::TimeZone* expected = nullptr;
  // Only the change from null succeeds, so of two racing callers one installs its copy and the
  // other ends in the FATAL branch.
  if (!timezone_ptr.compare_exchange_strong(expected, copy)) {
    OLVT_RAW_LOG(FATAL,
                 "olvt::log_internal::SetTimeZone() has already been called");
  }
}

const olvt::TimeZone* TimeZone() { return timezone_ptr.load(); }

bool ShouldSymbolizeLogStackTrace() { return symbolize_stack_trace.load(); }
void EnableSymbolizeLogStackTrace(bool on_off) {
  symbolize_stack_trace.store(on_off);
}
int MaxFramesInLogStackTrace() { return max_frames_in_stack_trace.load(); }
void SetMaxFramesInLogStackTrace(int max_num_frames) {
  max_frames_in_stack_trace.store(max_num_frames);
}
bool ExitOnDFatal() { return exit_on_dfatal.load(); }
void SetExitOnDFatal(bool on_off) { exit_on_dfatal.store(on_off); }
bool SuppressSigabortTrace() { return suppress_sigabort_trace.load(); }
// The exchange reads the old mark and sets the new one in one step, so of several threads setting
// it, one sees false.
bool SetSuppressSigabortTrace(bool on_off) {
  return suppress_sigabort_trace.exchange(on_off);
}

}  // namespace log_internal
OLVT_NAMESPACE_END
}  // namespace olvt
