// The base of Cord sampling records and of snapshots, with the delete queue
// that makes walking the records safe.
//
// A snapshot is a handle that joins the process-wide delete queue. While
// any snapshot exists, handles passed to Delete() wait in the queue instead
// of being freed, until every snapshot taken before them is gone; so a
// walker holding a snapshot never sees a record freed under it.

#ifndef OLVT_STRINGS_INTERNAL_CORDZ_HANDLE_H_
#define OLVT_STRINGS_INTERNAL_CORDZ_HANDLE_H_

#include <vector>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace cord_internal {

class CordzHandle {
 public:
  CordzHandle() : CordzHandle(false) {}
  CordzHandle(const CordzHandle&) = delete;
  CordzHandle& operator=(const CordzHandle&) = delete;

  bool is_snapshot() const { return is_snapshot_; }

  // Whether a non-snapshot handle may be freed now: true for a snapshot and
  // when no snapshot exists.
  bool SafeToDelete() const;

  // Frees handle now, or queues it behind the live snapshots.
  static void Delete(CordzHandle* handle);

  // Every queued handle, newest first.
  static std::vector<const CordzHandle*> DiagnosticsGetDeleteQueue();

  // Called on a snapshot: whether handle cannot be freed while this
  // snapshot lives. False when this is not a snapshot or handle is one;
  // true for null.
  bool DiagnosticsHandleIsSafeToInspect(const CordzHandle* handle) const;

  // Called on a snapshot: the deleted handles queued after it, oldest
  // first. Empty for a non-snapshot.
  std::vector<const CordzHandle*> DiagnosticsGetSafeToInspectDeletedHandles();

 protected:
  explicit CordzHandle(bool is_snapshot);
  virtual ~CordzHandle();

 private:
  const bool is_snapshot_;
  // Links of the delete queue, guarded by its mutex.
  CordzHandle* queue_prev_ = nullptr;
  CordzHandle* queue_next_ = nullptr;
};

// A snapshot: while it lives, no handle deleted after its creation is
// freed.
class CordzSnapshot : public CordzHandle {
 public:
  CordzSnapshot() : CordzHandle(true) {}
};

}  // namespace cord_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_INTERNAL_CORDZ_HANDLE_H_
