// Exception safety of the logging statements. A failed check or a FATAL
// statement ends the process even when memory is exhausted or a streamed
// value throws, whatever the caller catches. Other statements pass the
// exception on to the caller, leak nothing and leave logging usable.

#include <new>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/base/testing/exception_safety.h"
#include "olvt/log/log.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

using base_internal::FailureMode;
using base_internal::ScopedFailingAllocation;

// Long enough that every copy allocates.
std::string Long(char c) { return std::string(200, c); }

// Operands made before any failure is armed, so that the check itself is
// what meets the failures.
const std::string& LongA() {
  static const std::string* a = new std::string(Long('a'));
  return *a;
}
const std::string& LongB() {
  static const std::string* b = new std::string(Long('b'));
  return *b;
}

// A value whose printing throws.
struct ThrowsWhenPrinted {};
struct PrintError {};
std::ostream& operator<<(std::ostream& os, const ThrowsWhenPrinted&) {
  throw PrintError();
  return os;
}
bool operator==(const ThrowsWhenPrinted&, const ThrowsWhenPrinted&) {
  return false;
}

// A fatal statement, run with the failure armed and a caller that catches
// everything: the statement must not return.
struct FatalCase {
  const char* name;
  void (*statement)();
  const char* message;  // a regular expression of what stderr shows
  bool quiet;           // exits with status 1 rather than aborting
};

const FatalCase kFatalCases[] = {
    {"CHECK_EQ of ints",
     [] {
       int a = 1, b = 2;
       OLVT_CHECK_EQ(a, b) << "more";
     },
     "Check failed: a == b", false},
    {"CHECK_EQ of long texts",
     [] {
       const std::string& a = LongA();
       const std::string& b = LongB();
       OLVT_CHECK_EQ(a, b);
     },
     "Check failed: a == b", false},
    {"CHECK_STREQ", [] { OLVT_CHECK_STREQ(LongA().c_str(), LongB().c_str()); },
     "Check failed: LongA\\(\\).c_str\\(\\) == LongB\\(\\).c_str\\(\\)", false},
    {"CHECK",
     [] {
       int x = 2;
       OLVT_CHECK(x == 1) << Long('x');
     },
     "Check failed: x == 1", false},
    {"QCHECK_EQ",
     [] {
       int a = 1, b = 2;
       OLVT_QCHECK_EQ(a, b);
     },
     "Check failed: a == b", true},
    {"LOG(FATAL) of a long text",
     [] { OLVT_LOG(FATAL) << "boom " << Long('f'); },
     "boom|the log message could not be built", false},
    {"LOG(QFATAL) of a long text",
     [] { OLVT_LOG(QFATAL) << "quiet boom " << Long('q'); },
     "quiet boom|the log message could not be built", true},
    {"DIE_IF_NULL",
     [] {
       int* p = nullptr;
       OLVT_DIE_IF_NULL(p);
     },
     "Check failed: 'p' Must be non-null|could not be", false},
};

// Failure points from the first allocation on, in both modes.
constexpr long kFailurePoints[] = {0, 1, 2, 3, 4, 6, 8, 12, 16, 32};
constexpr FailureMode kModes[] = {FailureMode::kOnce, FailureMode::kFromThen};

void RunCaught(const FatalCase& c, long k, FailureMode mode) {
  LongA();
  LongB();
  ScopedFailingAllocation fail(k, mode);
  try {
    c.statement();
  } catch (...) {
    // A caller that takes every exception and carries on.
  }
}

TEST(LogExceptionSafetyDeathTest, FailedChecksEndTheProcessUnderFailures) {
  for (const FatalCase& c : kFatalCases) {
    for (FailureMode mode : kModes) {
      for (long k : kFailurePoints) {
        SCOPED_TRACE(testing::Message()
                     << c.name << ", failing "
                     << (mode == FailureMode::kOnce ? "once" : "from then on")
                     << " at " << k);
        if (c.quiet) {
          EXPECT_EXIT(RunCaught(c, k, mode), testing::ExitedWithCode(1),
                      c.message);
        } else {
          EXPECT_DEATH(RunCaught(c, k, mode), c.message);
        }
      }
    }
  }
}

// A check whose operand's printer throws still fails with its expression,
// and a FATAL statement whose value throws writes what it has.
void CheckWithThrowingPrinter() {
  try {
    const ThrowsWhenPrinted a;
    const ThrowsWhenPrinted b;
    OLVT_CHECK_EQ(a, b);
  } catch (...) {
  }
}
void FatalWithThrowingPrinter() {
  try {
    OLVT_LOG(FATAL) << "before " << ThrowsWhenPrinted() << " after";
  } catch (...) {
  }
}

TEST(LogExceptionSafetyDeathTest, FatalStatementsWithAThrowingPrinter) {
  EXPECT_DEATH(CheckWithThrowingPrinter(), "Check failed: a == b");
  EXPECT_DEATH(FatalWithThrowingPrinter(),
               "before .*the log message could not be completed");
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
