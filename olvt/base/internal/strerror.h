// StrError: the text of an errno value, for code that must report a
// failed system call without disturbing errno.
//
//   if (fd < 0) {
//     std::string why = StrError(errno);   // errno is unchanged afterwards
//     ...
//   }
//
// The texts of 0 to 134 are computed once and cached; other values
// (negative ones included) are computed on each call. A value the C
// library has no text for reads "Unknown error " followed by the number.

#ifndef OLVT_BASE_INTERNAL_STRERROR_H_
#define OLVT_BASE_INTERNAL_STRERROR_H_

#include <string>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {

// The text of `errnum`; thread-safe, and errno is as it was on entry.
std::string StrError(int errnum);

}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_BASE_INTERNAL_STRERROR_H_
