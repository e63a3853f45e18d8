// The fatal end of OLVT_DIE_IF_NULL (olvt/log/log.h): a null value ends the
// process with a FATAL record at the caller's location.
//
//   if (p == nullptr) olvt::log_internal::DieBecauseNull(__FILE__, __LINE__,
//   "p");

#ifndef OLVT_LOG_INTERNAL_DIE_IF_NULL_H_
#define OLVT_LOG_INTERNAL_DIE_IF_NULL_H_

#include <utility>

#include "olvt/base/attributes.h"
#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace log_internal {

// Logs "Check failed: '<exprtext>' Must be non-null" at FATAL at file:line
// and ends the process. A null `exprtext` counts as empty.
[[noreturn]] void DieBecauseNull(const char* file, int line,
                                 const char* exprtext) OLVT_ATTRIBUTE_COLD;

// Returns `t` unchanged unless it is null.
template <typename T>
T DieIfNull(const char* file, int line, const char* exprtext, T&& t) {
  if (OLVT_PREDICT_FALSE(t == nullptr)) DieBecauseNull(file, line, exprtext);
  return std::forward<T>(t);
}

}  // namespace log_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_LOG_INTERNAL_DIE_IF_NULL_H_
