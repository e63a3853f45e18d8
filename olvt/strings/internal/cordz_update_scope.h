// Brackets an edit of a possibly sampled Cord with its record's lock.

#ifndef OLVT_STRINGS_INTERNAL_CORDZ_UPDATE_SCOPE_H_
#define OLVT_STRINGS_INTERNAL_CORDZ_UPDATE_SCOPE_H_

#include "olvt/base/config.h"
#include "olvt/strings/internal/cord_internal.h"
#include "olvt/strings/internal/cordz_info.h"
#include "olvt/strings/internal/cordz_update_tracker.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace cord_internal {

// The lock is taken only when info is set, which the analysis cannot
// follow; the scope itself is the guarantee that it is released.
class CordzUpdateScope {
 public:
  CordzUpdateScope(CordzInfo* info, CordzUpdateTracker::MethodIdentifier method)
      OLVT_NO_THREAD_SAFETY_ANALYSIS : info_(info) {
    if (OLVT_PREDICT_FALSE(info_ != nullptr)) info_->Lock(method);
  }
  CordzUpdateScope(const CordzUpdateScope&) = delete;
  CordzUpdateScope& operator=(const CordzUpdateScope&) = delete;

  ~CordzUpdateScope() OLVT_NO_THREAD_SAFETY_ANALYSIS {
    if (OLVT_PREDICT_FALSE(info_ != nullptr)) info_->Unlock();
  }

  void SetCordRep(CordRep* rep) const OLVT_NO_THREAD_SAFETY_ANALYSIS {
    if (OLVT_PREDICT_FALSE(info_ != nullptr)) info_->SetCordRep(rep);
  }

  CordzInfo* info() const { return info_; }

 private:
  CordzInfo* info_;
};

}  // namespace cord_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_INTERNAL_CORDZ_UPDATE_SCOPE_H_
