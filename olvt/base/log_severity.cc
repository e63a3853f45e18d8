// Text forms of the log severities and their bounds.

#include "olvt/base/log_severity.h"

#include <ostream>

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

// The name of severity `s`, or null when `s` is not one of the four.
const char* SeverityName(int s) {
  static constexpr const char* kNames[] = {"INFO", "WARNING", "ERROR", "FATAL"};
  // Compared as unsigned so that negative values fall outside too.
  if (static_cast<unsigned>(s) >= sizeof(kNames) / sizeof(kNames[0])) {
    return nullptr;
  }
  return kNames[s];
}

}  // namespace

std::ostream& operator<<(std::ostream& os, LogSeverity s) {
  const int value = static_cast<int>(s);
  if (const char* name = SeverityName(value)) return os << name;
  return os << "olvt::LogSeverity(" << value << ")";
}

std::ostream& operator<<(std::ostream& os, LogSeverityAtLeast s) {
  const int value = static_cast<int>(s);
  if (const char* name = SeverityName(value)) return os << ">=" << name;
  if (s == LogSeverityAtLeast::kInfinity) return os << "INFINITY";
  return os;
}

std::ostream& operator<<(std::ostream& os, LogSeverityAtMost s) {
  const int value = static_cast<int>(s);
  if (const char* name = SeverityName(value)) return os << "<=" << name;
  if (s == LogSeverityAtMost::kNegativeInfinity) {
    return os << "NEGATIVE_INFINITY";
  }
  return os;
}

OLVT_NAMESPACE_END
}  // namespace olvt
