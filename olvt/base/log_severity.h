// Log severities and the thresholds built on them.
//
// LogSeverity orders log records: INFO < WARNING < ERROR < FATAL. Other
// integer values may be stored and print as numbers. LogSeverityAtLeast and
// LogSeverityAtMost name bounds on a severity, with infinite ends.
//
//   std::cout << olvt::LogSeverity::kWarning;          // WARNING
//   std::cout << olvt::LogSeverityAtLeast::kError;     // >=ERROR
//   std::cout << olvt::LogSeverityAtMost::kNegativeInfinity;

#ifndef OLVT_BASE_LOG_SEVERITY_H_
#define OLVT_BASE_LOG_SEVERITY_H_

#include <ostream>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

enum class LogSeverity : int {
  kInfo = 0,
  kWarning = 1,
  kError = 2,
  kFatal = 3,
};

// A lower bound on severity; kInfinity lets nothing pass.
enum class LogSeverityAtLeast : int {
  kInfo = static_cast<int>(LogSeverity::kInfo),
  kWarning = static_cast<int>(LogSeverity::kWarning),
  kError = static_cast<int>(LogSeverity::kError),
  kFatal = static_cast<int>(LogSeverity::kFatal),
  kInfinity = 1000,
};

// An upper bound on severity; kNegativeInfinity lets everything pass.
enum class LogSeverityAtMost : int {
  kNegativeInfinity = -1000,
  kInfo = static_cast<int>(LogSeverity::kInfo),
  kWarning = static_cast<int>(LogSeverity::kWarning),
  kError = static_cast<int>(LogSeverity::kError),
  kFatal = static_cast<int>(LogSeverity::kFatal),
};

// "INFO", "WARNING", "ERROR", "FATAL"; any other value prints as
// "olvt::LogSeverity(" value ")".
std::ostream& operator<<(std::ostream& os, LogSeverity s);
// ">=" and the severity's name, or "INFINITY"; other values print nothing.
std::ostream& operator<<(std::ostream& os, LogSeverityAtLeast s);
// "<=" and the severity's name, or "NEGATIVE_INFINITY"; other values print
// nothing.
std::ostream& operator<<(std::ostream& os, LogSeverityAtMost s);

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_BASE_LOG_SEVERITY_H_
