// The glob matcher of verbose-logging patterns: '*' matches any run of
// characters, '?' exactly one, and every other character itself. There are
// no character classes and no escapes.
//
//   olvt::log_internal::FNMatch("*er", "server");   // true
//   olvt::log_internal::FNMatch("a?c", "abc");      // true

#ifndef OLVT_LOG_INTERNAL_FNMATCH_H_
#define OLVT_LOG_INTERNAL_FNMATCH_H_

#include <string_view>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace log_internal {

// Whether `str` matches `pattern` as a whole. A star retries later
// positions of the text, so "*a" matches "aba".
bool FNMatch(std::string_view pattern, std::string_view str);

}  // namespace log_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_LOG_INTERNAL_FNMATCH_H_
