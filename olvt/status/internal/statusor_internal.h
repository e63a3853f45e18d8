// Out-of-line support of olvt::StatusOr: the reports of its misuse.
// Included by olvt/status/statusor.h; not for direct use.

#ifndef OLVT_STATUS_INTERNAL_STATUSOR_INTERNAL_H_
#define OLVT_STATUS_INTERNAL_STATUSOR_INTERNAL_H_

#include "olvt/base/attributes.h"
#include "olvt/base/config.h"
#include "olvt/status/status.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace internal_statusor {

class Helper {
 public:
  // A StatusOr made from an OK status: reports the misuse at ERROR and
  // replaces *status by an INTERNAL error saying so.
  static void HandleInvalidStatusCtorArg(Status* status);
  // The value of an error StatusOr was dereferenced: a FATAL report.
  [[noreturn]] static void Crash(const Status& status);
};

// Throws olvt::BadStatusOrAccess holding `status`.
[[noreturn]] void ThrowBadStatusOrAccess(Status status);

}  // namespace internal_statusor
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STATUS_INTERNAL_STATUSOR_INTERNAL_H_
