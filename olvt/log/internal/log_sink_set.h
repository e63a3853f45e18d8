// The process-wide set of global log sinks (standard error and the
// platform log first, then those the application adds) and the delivery of
// records to them.

#ifndef OLVT_LOG_INTERNAL_LOG_SINK_SET_H_
#define OLVT_LOG_INTERNAL_LOG_SINK_SET_H_

#include "olvt/base/config.h"
#include "olvt/base/span.h"
#include "olvt/log/log_entry.h"
#include "olvt/log/log_sink.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace log_internal {

// True while the calling thread delivers a record to the global sinks or
// flushes them.
bool ThreadIsLoggingToLogSink();

// Sends the entry to each extra sink and then, unless `extra_sinks_only`,
// to every global sink in registration order. A record logged from inside
// a global sink goes to standard error only.
void LogToSinks(const olvt::LogEntry& entry,
                olvt::Span<olvt::LogSink*> extra_sinks, bool extra_sinks_only);

// Registers a global sink (which must stay alive until removed); adding
// one twice ends the process.
void AddLogSink(olvt::LogSink* sink);
// Unregisters a global sink; once it returns, the sink receives nothing
// more. Removing one that is not registered ends the process.
void RemoveLogSink(olvt::LogSink* sink);
// Flushes every global sink.
void FlushLogSinks();

// Test support: when set, `making_set` runs in every thread that makes the
// global sink set, before it publishes it, and `warning` in the thread
// that writes the warning about records before InitializeLog, before it
// writes it, so that a test can hold a thread in either while another
// forks. Null (the default) turns a hook off.
void SetLogSinkSetHooksForTesting(void (*making_set)(), void (*warning)());

}  // namespace log_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_LOG_INTERNAL_LOG_SINK_SET_H_
