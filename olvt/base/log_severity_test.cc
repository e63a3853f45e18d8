// Text forms of the severities and their bounds, in range and out of it.

#include "olvt/base/log_severity.h"

#include <cstdint>
#include <sstream>
#include <string>

#include "gtest/gtest.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

// Each enum fixes int as its underlying type, so the cast is defined for values without an
// enumerator too.
template <typename T>
std::string Print(int value) {
  std::ostringstream os;
  os << static_cast<T>(value);
  return os.str();
}

// An empty expected text means the operator writes nothing.
struct Case {
  int value;
  const char* severity;
  const char* at_least;
  const char* at_most;
};

TEST(LogSeverity, PrintsNamesBoundsAndOutOfRangeValues) {
  // In SeverityName -1 becomes the largest unsigned value, fails the check against 4 and gets no
  // name. 1000 and -1000 are each an infinity for one bound only.
  const Case kCases[] = {
      {0, "INFO", ">=INFO", "<=INFO"},
      {1, "WARNING", ">=WARNING", "<=WARNING"},
      {2, "ERROR", ">=ERROR", "<=ERROR"},
      {3, "FATAL", ">=FATAL", "<=FATAL"},
      {4, "olvt::LogSeverity(4)", "", ""},
      {7, "olvt::LogSeverity(7)", "", ""},
      {-1, "olvt::LogSeverity(-1)", "", ""},
      {1000, "olvt::LogSeverity(1000)", "INFINITY", ""},
      {-1000, "olvt::LogSeverity(-1000)", "", "NEGATIVE_INFINITY"},
      {5, "olvt::LogSeverity(5)", "", ""},
      {INT32_MIN, "olvt::LogSeverity(-2147483648)", "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Print<LogSeverity>(c.value), c.severity);
    EXPECT_EQ(Print<LogSeverityAtLeast>(c.value), c.at_least);
    EXPECT_EQ(Print<LogSeverityAtMost>(c.value), c.at_most);
  }
}

// All three operators index one name table by integer value, so a bound whose number drifted from
// its severity would print the wrong name.
TEST(LogSeverity, NamedBoundsMirrorTheSeverities) {
  EXPECT_EQ(static_cast<int>(LogSeverityAtLeast::kWarning),
            static_cast<int>(LogSeverity::kWarning));
  EXPECT_EQ(static_cast<int>(LogSeverityAtMost::kFatal),
            static_cast<int>(LogSeverity::kFatal));
  EXPECT_EQ(static_cast<int>(LogSeverityAtLeast::kInfinity), 1000);
  EXPECT_EQ(static_cast<int>(LogSeverityAtMost::kNegativeInfinity), -1000);
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
