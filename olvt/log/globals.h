// Process-wide logging settings: the minimum level, the standard-error
// threshold, the prefix switch, the platform-log tag and the backtrace
// location. Each read is one lock-free atomic load.
//
//   olvt::SetMinLogLevel(olvt::LogSeverityAtLeast::kWarning);
//   olvt::SetStderrThreshold(olvt::LogSeverityAtLeast::kInfo);
//   {
//     olvt::ScopedStderrThreshold quiet(olvt::LogSeverityAtLeast::kInfinity);
//     // nothing reaches standard error here
//   }
//   olvt::EnableLogPrefix(false);
//   olvt::SetLogBacktraceLocation("server.cc", 120);

#ifndef OLVT_LOG_GLOBALS_H_
#define OLVT_LOG_GLOBALS_H_

#include <string_view>

#include "olvt/base/config.h"
#include "olvt/base/log_severity.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

// Records below the minimum level are dropped (initially INFO).
olvt::LogSeverityAtLeast MinLogLevel();
void SetMinLogLevel(olvt::LogSeverityAtLeast severity);

// Once logging is initialised, records below the threshold do not reach
// standard error (initially ERROR).
olvt::LogSeverityAtLeast StderrThreshold();
void SetStderrThreshold(olvt::LogSeverityAtLeast severity);
inline void SetStderrThreshold(olvt::LogSeverity severity) {
  SetStderrThreshold(static_cast<olvt::LogSeverityAtLeast>(severity));
}

// Sets the threshold for the object's life, then restores it.
class ScopedStderrThreshold final {
 public:
  explicit ScopedStderrThreshold(olvt::LogSeverityAtLeast severity);
  ScopedStderrThreshold(const ScopedStderrThreshold&) = delete;
  ScopedStderrThreshold& operator=(const ScopedStderrThreshold&) = delete;
  ~ScopedStderrThreshold();

 private:
  olvt::LogSeverityAtLeast saved_severity_;
};

// Whether text lines carry the prefix (initially true).
bool ShouldPrependLogPrefix();
void EnableLogPrefix(bool on_off);

// The tag of records sent to the platform log ("native" until set). May be
// set once per process; the text is copied.
void SetTovaneNativeTag(const char* tag);

// Records logged at this base file name and line carry a stack trace.
void SetLogBacktraceLocation(std::string_view file, int line);
void ClearLogBacktraceLocation();

namespace log_internal {

const char* GetTovaneNativeTag();
bool ShouldLogBacktraceAt(std::string_view file, int line);

// Setters that do not notify the listener.
void RawSetMinLogLevel(olvt::LogSeverityAtLeast severity);
void RawSetStderrThreshold(olvt::LogSeverityAtLeast severity);
void RawEnableLogPrefix(bool on_off);

// Told, on the setter's thread, after every notifying setter has stored.
// Only the first installation takes effect.
using LoggingGlobalsListener = void (*)();
void SetLoggingGlobalsListener(LoggingGlobalsListener listener);

// Sets the minimum level for the object's life, then restores it.
class ScopedMinLogLevel final {
 public:
  explicit ScopedMinLogLevel(olvt::LogSeverityAtLeast severity);
  ScopedMinLogLevel(const ScopedMinLogLevel&) = delete;
  ScopedMinLogLevel& operator=(const ScopedMinLogLevel&) = delete;
  ~ScopedMinLogLevel();

 private:
  olvt::LogSeverityAtLeast saved_severity_;
};

}  // namespace log_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_LOG_GLOBALS_H_
