// The fixed prefix of log text lines:
//
//   I1114 17:13:20.000000   12345 main.cc:42] message
//
// severity letter, month and day, time with microseconds (in the log time
// zone once logging is initialised), thread id in seven columns, base file
// name and line.

#ifndef OLVT_LOG_INTERNAL_LOG_FORMAT_H_
#define OLVT_LOG_INTERNAL_LOG_FORMAT_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "olvt/base/config.h"
#include "olvt/base/log_severity.h"
#include "olvt/base/span.h"
#include "olvt/time/civil_time.h"
#include "olvt/time/time.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace log_internal {

enum class PrefixFormat {
  kPlainPrefix,
  kRawPrefix,  // adds "RAW: ", for records logged from inside a sink
};

// Writes the prefix into `buf`, advances it past the bytes written and
// returns their number. Nothing is written into fewer than 34 bytes; a
// prefix that does not fit is cut and leaves the view full (size 0).
//
// Before logging is initialised there is no log time zone: month, day,
// hour and minute read as zeros and the seconds field holds the whole
// count of seconds since the Unix epoch.
size_t FormatLogPrefix(olvt::LogSeverity severity, olvt::Time timestamp,
                       int tid, std::string_view basename, int line,
                       PrefixFormat format, olvt::Span<char>& buf);

// The whole text line for a civil time, without the newline.
std::string FormatLogMessage(olvt::LogSeverity severity,
                             olvt::CivilSecond civil_second,
                             olvt::Duration subsecond, int tid,
                             std::string_view basename, int line,
                             PrefixFormat format, std::string_view message);

}  // namespace log_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_LOG_INTERNAL_LOG_FORMAT_H_
