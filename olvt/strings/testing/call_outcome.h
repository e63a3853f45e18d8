// Test support: what one formatting call into a stream gave, its result and
// errno when it failed, compared and printed as a unit so that a table of
// calls can be checked against glibc's fprintf call by call.
//
//   EXPECT_EQ((Outcome{FPrintF(f, "%d", 1), errno}), (Outcome{1, 0}));

#ifndef OLVT_STRINGS_TESTING_CALL_OUTCOME_H_
#define OLVT_STRINGS_TESTING_CALL_OUTCOME_H_

#include <ostream>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace strings_testing {

// glibc's fprintf may fail with errno left at 0 (a cookie that returned 0
// named no error); the formatter names that EBADF.
struct Outcome {
  int result;
  int error;
  bool operator==(const Outcome& o) const {
    return result == o.result && error == o.error;
  }
};

inline std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << o.result << " (errno " << o.error << ")";
}

}  // namespace strings_testing
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_TESTING_CALL_OUTCOME_H_
