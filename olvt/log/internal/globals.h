// Process-wide logging state below the public settings: the initialised
// mark and log time zone, the stack-trace and fatal-handling knobs, and the
// raw write to standard error. Every reader is one atomic load.

#ifndef OLVT_LOG_INTERNAL_GLOBALS_H_
#define OLVT_LOG_INTERNAL_GLOBALS_H_

#include <string_view>

#include "olvt/base/config.h"
#include "olvt/base/log_severity.h"
#include "olvt/time/time.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace log_internal {

// True once olvt::InitializeLog has run.
bool IsInitialized();
void SetInitialized();

// Writes the bytes to the C standard-error stream with one fwrite (nothing
// for an empty text). The severity is not used.
void WriteToStderr(std::string_view message, olvt::LogSeverity severity);

// The zone log prefixes are written in; null until SetTimeZone. A second
// SetTimeZone ends the process. The copy is never freed.
void SetTimeZone(olvt::TimeZone tz);
const olvt::TimeZone* TimeZone();

bool ShouldSymbolizeLogStackTrace();  // initially true
void EnableSymbolizeLogStackTrace(bool on_off);
int MaxFramesInLogStackTrace();  // initially 64
void SetMaxFramesInLogStackTrace(int max_num_frames);
bool ExitOnDFatal();  // initially true
void SetExitOnDFatal(bool on_off);
// Marks that the coming SIGABRT needs no stack trace; returns the mark's
// previous value. Nothing in the library reads it.
bool SuppressSigabortTrace();
bool SetSuppressSigabortTrace(bool on_off);

}  // namespace log_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_LOG_INTERNAL_GLOBALS_H_
