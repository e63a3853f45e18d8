// The record of one sampled Cord: where and how it was created, its current
// tree and how often each kind of edit touched it; and the process-wide
// list of records that a holder of a snapshot may walk.

#ifndef OLVT_STRINGS_INTERNAL_CORDZ_INFO_H_
#define OLVT_STRINGS_INTERNAL_CORDZ_INFO_H_

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "olvt/base/config.h"
#include "olvt/base/internal/spinlock.h"
#include "olvt/base/span.h"
#include "olvt/strings/internal/cord_internal.h"
#include "olvt/strings/internal/cordz_handle.h"
#include "olvt/strings/internal/cordz_statistics.h"
#include "olvt/strings/internal/cordz_update_tracker.h"
#include "olvt/synchronization/mutex.h"
#include "olvt/time/time.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace cord_internal {

class CordzInfo : public CordzHandle {
 public:
  using MethodIdentifier = CordzUpdateTracker::MethodIdentifier;

  // Samples cord, which has just become a tree, with weight stride.
  static void TrackCord(InlineData& cord, MethodIdentifier method,
                        int64_t stride);
  // Samples cord as derived from the sampled src (its record the parent).
  static void TrackCord(InlineData& cord, const InlineData& src,
                        MethodIdentifier method);

  // Samples cord when src is sampled; otherwise ends cord's sampling.
  static void MaybeTrackCord(InlineData& cord, const InlineData& src,
                             MethodIdentifier method) {
    if (OLVT_PREDICT_FALSE(cord.is_profiled() || src.is_profiled())) {
      MaybeTrackCordImpl(cord, src, method);
    }
  }
  static void MaybeTrackCordImpl(InlineData& cord, const InlineData& src,
                                 MethodIdentifier method);

  // The newest record and the one after this, for a snapshot holder.
  static CordzInfo* Head(const CordzSnapshot& snapshot);
  CordzInfo* Next(const CordzSnapshot& snapshot) const;

  // Lists the record; ends its sampling and frees it (or queues it behind
  // the live snapshots, keeping its tree alive).
  void Track();
  void Untrack();

  // Bracket an edit of the sampled Cord; Unlock ends the sampling when the
  // edit left no tree.
  void Lock(MethodIdentifier method) OLVT_EXCLUSIVE_LOCK_FUNCTION(mutex_);
  void Unlock() OLVT_UNLOCK_FUNCTION(mutex_);

  // Records the Cord's new root (null once it holds no tree). The record
  // must be locked.
  void SetCordRep(CordRep* rep);

  // Where the record, and its parent record, were created.
  Span<void* const> GetStack() const;
  Span<void* const> GetParentStack() const;

  MethodIdentifier GetMethod() const { return method_; }
  MethodIdentifier GetParentMethod() const { return parent_method_; }
  const CordzUpdateTracker& GetUpdateTracker() const { return update_tracker_; }
  olvt::Time GetSampledAt() const { return sampled_at_; }
  int64_t GetWeight() const { return weight_; }

  CordSampleStatistics GetCordzStatistics() const;

 private:
  // The process-wide list, newest at the head.
  struct List {
    constexpr List() = default;
    base_internal::SpinLock mutex;
    std::atomic<CordzInfo*> head{nullptr};
  };

  static constexpr size_t kMaxStackDepth = 64;

  CordzInfo(CordRep* rep, const CordzInfo* src, MethodIdentifier method,
            int64_t weight);
  ~CordzInfo() override;

  static MethodIdentifier GetParentMethod(const CordzInfo* src);
  static size_t FillParentStack(const CordzInfo* src, void** stack);

  static List global_list_;

  List* const list_ = &global_list_;
  std::atomic<CordzInfo*> ci_prev_{nullptr};
  std::atomic<CordzInfo*> ci_next_{nullptr};

  mutable Mutex mutex_;
  CordRep* rep_ OLVT_GUARDED_BY(mutex_);

  void* stack_[kMaxStackDepth];
  void* parent_stack_[kMaxStackDepth];
  size_t stack_depth_;
  size_t parent_stack_depth_;
  const MethodIdentifier method_;
  const MethodIdentifier parent_method_;
  CordzUpdateTracker update_tracker_;
  const olvt::Time sampled_at_;
  const int64_t weight_;
};

}  // namespace cord_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_INTERNAL_CORDZ_INFO_H_
