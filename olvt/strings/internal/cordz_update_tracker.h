// The kinds of operation that create or edit a sampled Cord, and a counter
// per kind.

#ifndef OLVT_STRINGS_INTERNAL_CORDZ_UPDATE_TRACKER_H_
#define OLVT_STRINGS_INTERNAL_CORDZ_UPDATE_TRACKER_H_

#include <atomic>
#include <cstdint>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace cord_internal {

class CordzUpdateTracker {
 public:
  // The values without a name in this library are left to callers' inline
  // code, which may pass any identifier; they are counted like the others.
  enum MethodIdentifier : int32_t {
    kMethodUnknown = 0,
    kMethodAppendCord = 1,
    kMethodAppendString = 4,
    kMethodAssignCord = 5,
    kMethodAssignString = 6,
    kMethodCopyConstruct = 8,
    kMethodConstructString = 9,
    kMethodChunkRead = 10,
    kMethodFlatten = 11,
    kMethodAppendBuffer = 12,
    kMethodPrependCord = 18,
    kMethodPrependString = 20,
    kMethodRemovePrefix = 21,
    kMethodRemoveSuffix = 22,
    kMethodSetChecksum = 23,
    kMethodSubcord = 24,
    kNumMethods = 25,
  };

  // An identifier outside 0..24 counts as the unknown method, so that a
  // caller's bad value cannot index past the counters.
  static constexpr MethodIdentifier Normalize(MethodIdentifier method) {
    return method >= 0 && method < kNumMethods ? method : kMethodUnknown;
  }

  CordzUpdateTracker() = default;
  CordzUpdateTracker(const CordzUpdateTracker& rhs) { *this = rhs; }
  CordzUpdateTracker& operator=(const CordzUpdateTracker& rhs) {
    for (int i = 0; i < kNumMethods; ++i) {
      values_[i].store(rhs.values_[i].load(std::memory_order_relaxed),
                       std::memory_order_relaxed);
    }
    return *this;
  }

  int64_t Value(MethodIdentifier method) const {
    return values_[Normalize(method)].load(std::memory_order_relaxed);
  }

  // A read-add-write rather than an atomic increment: writers hold the
  // record's lock, readers only need a torn-free value.
  void LossyAdd(MethodIdentifier method, int64_t n = 1) {
    std::atomic<int64_t>& value = values_[Normalize(method)];
    value.store(value.load(std::memory_order_relaxed) + n,
                std::memory_order_relaxed);
  }

  // Adds every non-zero counter of src.
  void LossyAdd(const CordzUpdateTracker& src) {
    for (int i = 0; i < kNumMethods; ++i) {
      const int64_t n = src.values_[i].load(std::memory_order_relaxed);
      if (n != 0) LossyAdd(static_cast<MethodIdentifier>(i), n);
    }
  }

 private:
  std::atomic<int64_t> values_[kNumMethods] = {};
};

}  // namespace cord_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_INTERNAL_CORDZ_UPDATE_TRACKER_H_
