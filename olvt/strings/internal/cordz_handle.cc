// The delete queue of Cord sampling handles.

#include "olvt/strings/internal/cordz_handle.h"

#include <atomic>
#include <vector>

#include "olvt/synchronization/mutex.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace cord_internal {
namespace {

struct DeleteQueue {
  Mutex mutex;
  // The newest queued handle; its queue_prev_ chain leads to the oldest.
  std::atomic<CordzHandle*> tail{nullptr};
};

DeleteQueue& GlobalQueue() {
  // Never freed: handles may be deleted during static destruction.
  static DeleteQueue* const queue = new DeleteQueue;
  return *queue;
}

}  // namespace

CordzHandle::CordzHandle(bool is_snapshot) : is_snapshot_(is_snapshot) {
  DeleteQueue& queue = GlobalQueue();
  if (!is_snapshot) return;
  MutexLock lock(&queue.mutex);
  CordzHandle* const tail = queue.tail.load(std::memory_order_acquire);
  if (tail != nullptr) {
    queue_prev_ = tail;
    tail->queue_next_ = this;
  }
  queue.tail.store(this, std::memory_order_release);
}

CordzHandle::~CordzHandle() {
  if (!is_snapshot_) return;
  DeleteQueue& queue = GlobalQueue();
  std::vector<CordzHandle*> to_delete;
  {
    MutexLock lock(&queue.mutex);
    CordzHandle* next = queue_next_;
    if (queue_prev_ == nullptr) {
      // The oldest snapshot: the deleted handles up to the next snapshot
      // were waiting only for it.
      while (next != nullptr && !next->is_snapshot_) {
        to_delete.push_back(next);
        next = next->queue_next_;
      }
    } else {
      queue_prev_->queue_next_ = next;
    }
    if (next != nullptr) {
      next->queue_prev_ = queue_prev_;
    } else {
      queue.tail.store(queue_prev_, std::memory_order_release);
    }
  }
  for (CordzHandle* handle : to_delete) delete handle;
}

bool CordzHandle::SafeToDelete() const {
  if (is_snapshot_) return true;
  // Taken under the mutex: a lock-free load could miss a snapshot being
  // created while the caller unlinks the handle from what it walks.
  DeleteQueue& queue = GlobalQueue();
  MutexLock lock(&queue.mutex);
  return queue.tail.load(std::memory_order_acquire) == nullptr;
}

void CordzHandle::Delete(CordzHandle* handle) {
  if (handle == nullptr) return;
  if (!handle->SafeToDelete()) {
    DeleteQueue& queue = GlobalQueue();
    MutexLock lock(&queue.mutex);
    CordzHandle* const tail = queue.tail.load(std::memory_order_acquire);
    if (tail != nullptr) {
      handle->queue_prev_ = tail;
      tail->queue_next_ = handle;
      queue.tail.store(handle, std::memory_order_release);
      return;
    }
  }
  delete handle;
}

std::vector<const CordzHandle*> CordzHandle::DiagnosticsGetDeleteQueue() {
  std::vector<const CordzHandle*> handles;
  DeleteQueue& queue = GlobalQueue();
  MutexLock lock(&queue.mutex);
  for (const CordzHandle* p = queue.tail.load(std::memory_order_acquire);
       p != nullptr; p = p->queue_prev_) {
    handles.push_back(p);
  }
  return handles;
}

bool CordzHandle::DiagnosticsHandleIsSafeToInspect(
    const CordzHandle* handle) const {
  if (!is_snapshot_) return false;
  if (handle == nullptr) return true;
  if (handle->is_snapshot_) return false;
  bool snapshot_found = false;
  DeleteQueue& queue = GlobalQueue();
  MutexLock lock(&queue.mutex);
  for (const CordzHandle* p = queue.tail.load(std::memory_order_acquire);
       p != nullptr; p = p->queue_prev_) {
    if (p == handle) return !snapshot_found;
    if (p == this) snapshot_found = true;
  }
  // Not queued: not deleted, so the caller's walk keeps it alive.
  return true;
}

std::vector<const CordzHandle*>
CordzHandle::DiagnosticsGetSafeToInspectDeletedHandles() {
  std::vector<const CordzHandle*> handles;
  if (!is_snapshot_) return handles;
  DeleteQueue& queue = GlobalQueue();
  MutexLock lock(&queue.mutex);
  for (const CordzHandle* p = queue_next_; p != nullptr; p = p->queue_next_) {
    if (!p->is_snapshot_) handles.push_back(p);
  }
  return handles;
}

}  // namespace cord_internal
OLVT_NAMESPACE_END
}  // namespace olvt
