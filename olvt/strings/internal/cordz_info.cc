// Sampling records: creation, the global list, locking around edits and
// the per-record statistics.

#include "olvt/strings/internal/cordz_info.h"

#include <cstring>
#include <new>

#include "olvt/debugging/stacktrace.h"
#include "olvt/strings/internal/cord_rep_btree.h"
#include "olvt/strings/internal/cord_rep_crc.h"
#include "olvt/strings/internal/cord_rep_flat.h"
#include "olvt/time/clock.h"

namespace olvt {
// Each sampled Cord gets a record that is linked into one global list and follows the Cord's tree
// until the Cord is untracked. Edits run between Lock and Unlock and report a changed tree through
// SetCordRep, while walkers holding a snapshot follow Head and Next without taking the list's
// lock. Untrack unlinks a record before deciding whether it can be freed at once or must wait in
// the delete queue. Statistics are computed on demand by walking the tree under a reference of
// their own.
OLVT_NAMESPACE_BEGIN
namespace cord_internal {

OLVT_CONST_INIT CordzInfo::List CordzInfo::global_list_;

namespace {

// Node sizes the statistics count: the fixed nodes' sizes, and what an
// external node's own allocation adds to its bytes.
constexpr size_t kSubstringSize = sizeof(CordRepSubstring);
constexpr size_t kCrcSize = sizeof(CordRepCrc);
constexpr size_t kBtreeSize = sizeof(CordRepBtree);
constexpr size_t kExternalOverhead = sizeof(CordRepExternal) + 8;

// Walks one tree for GetCordzStatistics, charging each node in full and by
// its share: a node's share is its size divided by the product of the
// reference counts on its path.
class StatisticsWalker {
 public:
  explicit StatisticsWalker(CordSampleStatistics& stats) : stats_(stats) {}

  // Takes a root on which the caller holds an extra reference, which is left out of the root's
  // sharing. A count of 6 is three references, so two holders besides the walk and a factor of 2.
  // A CRC root of count 4 has factor 1; if its child is a 4096-byte flat of count 4, the total is
  // 32 + 4096 = 4128 and the fair share 32 + 2048 = 2080.
  void Walk(const CordRep* rep) {
    // This walk holds one reference of its own.
    const int32_t refs = rep->refcount.load(std::memory_order_acquire) / 2;
    double factor = refs > 1 ? refs - 1 : 1;
    if (rep->IsCrc()) {
      ++stats_.node_count;
      ++stats_.node_counts.crc;
      Charge(kCrcSize, factor);
      rep = rep->crc()->child;
      // A CRC node over an empty tree has no child, so its own size is the whole charge.
      if (rep == nullptr) return Finish();
      factor *= Refs(rep);
    }
    if (rep->IsBtree()) {
      WalkBtree(rep->btree(), factor);
    } else {
      WalkDataEdge(rep, factor);
    }
    Finish();
  }

 private:
  // Each reference adds two to the stored count, hence the halving.
  static double Refs(const CordRep* rep) {
    return rep->refcount.load(std::memory_order_acquire) / 2;
  }

  void Charge(size_t size, double factor) {
    total_ += size;
    fair_share_ += static_cast<double>(size) / factor;
  }

  // Looks through one substring node at most; what lies below is counted as external unless it is
  // a flat. The substring's own count stays in the factor, since whoever shares it shares its
  // child too.
  void WalkDataEdge(const CordRep* rep, double factor) {
    if (rep->IsSubstring()) {
      ++stats_.node_count;
      ++stats_.node_counts.substring;
      Charge(kSubstringSize, factor);
      rep = rep->substring()->child;
      factor *= Refs(rep);
    }
    ++stats_.node_count;
    if (rep->IsFlat()) {
      ++stats_.node_counts.flat;
      const size_t size = rep->flat()->AllocatedSize();
      if (size <= 64) {
        ++stats_.node_counts.flat_64;
      } else if (size <= 128) {
        ++stats_.node_counts.flat_128;
      } else if (size <= 256) {
        ++stats_.node_counts.flat_256;
      } else if (size <= 512) {
        ++stats_.node_counts.flat_512;
      } else if (size <= 1024) {
        // Larger flats, such as a 4096-byte one, appear in the flat count but in no size bucket.
        ++stats_.node_counts.flat_1k;
      }
      Charge(size, factor);
    } else {
      ++stats_.node_counts.external;
      Charge(rep->length + kExternalOverhead, factor);
    }
  }

  // Recurses down to height 0, where the edges are data. Nodes are not remembered, so one reached
  // through two edges is charged at both.
  void WalkBtree(const CordRepBtree* tree, double factor) {
    ++stats_.node_count;
    ++stats_.node_counts.btree;
    Charge(kBtreeSize, factor);
    for (const CordRep* edge : tree->Edges()) {
      const double edge_factor = factor * Refs(edge);
      if (tree->height() > 0) {
        WalkBtree(edge->btree(), edge_factor);
      } else {
        WalkDataEdge(edge, edge_factor);
      }
    }
  }

  // The share is truncated once, on the sum, so fractions of single nodes are not lost one by one.
  void Finish() {
    stats_.estimated_memory_usage += total_;
    stats_.estimated_fair_share_memory_usage +=
        static_cast<size_t>(fair_share_);
  }

  CordSampleStatistics& stats_;
  size_t total_ = 0;
  double fair_share_ = 0;
};

}  // namespace

CordzInfo* CordzInfo::Head(const CordzSnapshot& snapshot) {
  static_cast<void>(snapshot);
  return global_list_.head.load(std::memory_order_acquire);
}

// Untrack leaves a removed record's own next link in place, so a walker standing on that record
// can still go on.
CordzInfo* CordzInfo::Next(const CordzSnapshot& snapshot) const {
  static_cast<void>(snapshot);
  return ci_next_.load(std::memory_order_acquire);
}

void CordzInfo::TrackCord(InlineData& cord, MethodIdentifier method,
                          int64_t stride) {
  assert(cord.is_tree());
  assert(!cord.is_profiled());
  // Sampling is best effort: without memory for the record the Cord goes
  // unsampled rather than failing the edit that made its tree.
  CordzInfo* const info =
      new (std::nothrow) CordzInfo(cord.as_tree(), nullptr, method, stride);
  if (info == nullptr) return;
  cord.set_cordz_info(info);
  info->Track();
}

// Makes cord inherit the sampling of src, which must itself be sampled because its record supplies
// the weight. A record cord already had is replaced.
void CordzInfo::TrackCord(InlineData& cord, const InlineData& src,
                          MethodIdentifier method) {
  assert(cord.is_tree());
  assert(src.is_tree());
  // Self-tracking would read the record after Untrack freed it.
  assert(&cord != &src);
  CordzInfo* const parent = src.cordz_info();
  if (cord.is_profiled()) {
    CordzInfo* const old = cord.cordz_info();
    old->Untrack();
  }
  CordzInfo* const info = new (std::nothrow)
      CordzInfo(cord.as_tree(), parent, method, parent->weight_);
  if (info == nullptr) {
    // The old record is already untracked, so the pointer to it must not stay in the Cord.
    cord.clear_cordz_info();
    return;
  }
  cord.set_cordz_info(info);
  info->Track();
}

// Brings cord's sampling in line with src: sampled if src is, otherwise not, even if cord was
// sampled before.
void CordzInfo::MaybeTrackCordImpl(InlineData& cord, const InlineData& src,
                                   MethodIdentifier method) {
  if (&cord == &src) return;
  if (src.is_profiled()) {
    TrackCord(cord, src, method);
  } else if (cord.is_profiled()) {
    cord.cordz_info()->Untrack();
    cord.clear_cordz_info();
  }
}

// Prefers the parent's own parent, so along a chain of copies A, B, C the record of C names the
// method that A was sampled with. FillParentStack does the same for stacks.
CordzInfo::MethodIdentifier CordzInfo::GetParentMethod(const CordzInfo* src) {
  if (src == nullptr) return CordzUpdateTracker::kMethodUnknown;
  return src->parent_method_ != CordzUpdateTracker::kMethodUnknown
             ? src->parent_method_
             : src->method_;
}

size_t CordzInfo::FillParentStack(const CordzInfo* src, void** stack) {
  if (src == nullptr) return 0;
  if (src->parent_stack_depth_ != 0) {
    std::memcpy(stack, src->parent_stack_,
                src->parent_stack_depth_ * sizeof(void*));
    return src->parent_stack_depth_;
  }
  std::memcpy(stack, src->stack_, src->stack_depth_ * sizeof(void*));
  return src->stack_depth_;
}

CordzInfo::CordzInfo(CordRep* rep, const CordzInfo* src,
                     MethodIdentifier method, int64_t weight)
    : rep_(rep),
      stack_depth_(static_cast<size_t>(
          GetStackTrace(stack_, kMaxStackDepth, /*skip_frames=*/1))),
      parent_stack_depth_(FillParentStack(src, parent_stack_)),
      method_(CordzUpdateTracker::Normalize(method)),
      parent_method_(GetParentMethod(src)),
      sampled_at_(olvt::Now()),
      weight_(weight) {
  update_tracker_.LossyAdd(method_);
  // A derived record carries on the parent's update counts on top of its own creating method.
  if (src != nullptr) update_tracker_.LossyAdd(src->update_tracker_);
}

CordzInfo::~CordzInfo() {
  // The tree is set only when the record waited in the delete queue, which
  // took a reference to keep it readable.
  if (rep_ != nullptr) CordRep::Unref(rep_);
}

// The next link is set before the head is published, so a lock-free walker that finds this record
// can also reach the rest of the list.
void CordzInfo::Track() {
  base_internal::SpinLockHolder lock(&list_->mutex);
  CordzInfo* const head = list_->head.load(std::memory_order_acquire);
  if (head != nullptr) head->ci_prev_.store(this, std::memory_order_release);
  ci_next_.store(head, std::memory_order_release);
  list_->head.store(this, std::memory_order_release);
}

void CordzInfo::Untrack() {
  {
    base_internal::SpinLockHolder lock(&list_->mutex);
    CordzInfo* const next = ci_next_.load(std::memory_order_acquire);
    CordzInfo* const prev = ci_prev_.load(std::memory_order_acquire);
    if (next != nullptr) next->ci_prev_.store(prev, std::memory_order_release);
    if (prev != nullptr) {
      prev->ci_next_.store(next, std::memory_order_release);
    } else {
      list_->head.store(next, std::memory_order_release);
    }
  }
  // Unlinking comes first: a snapshot created after this test can no longer find the record
  // through the list.
  if (SafeToDelete()) {
    // The Cord still owns the tree.
    {
      MutexLock lock(&mutex_);
      // Cleared so that the destructor does not drop a reference the record never took.
      rep_ = nullptr;
    }
    delete this;
    return;
  }
  {
    // A snapshot walker may still read the tree: keep it alive.
    MutexLock lock(&mutex_);
    if (rep_ != nullptr) CordRep::Ref(rep_);
  }
  // Delete checks the queue again. If the last snapshot has gone meanwhile, the record is freed
  // here and its destructor releases the reference just taken.
  CordzHandle::Delete(this);
}

// Requires the lock taken by Lock. Passing null tells Unlock that the record is finished.
void CordzInfo::SetCordRep(CordRep* rep) {
  mutex_.AssertHeld();
  rep_ = rep;
}

void CordzInfo::Lock(MethodIdentifier method) {
  mutex_.lock();
  update_tracker_.LossyAdd(method);
}

// Untrack takes the same mutex and may free the record, so the tree is tested under the lock and
// the lock released first. After an edit that left no tree, the caller must not touch the record
// again.
void CordzInfo::Unlock() {
  const bool tracked = rep_ != nullptr;
  mutex_.unlock();
  if (!tracked) Untrack();
}

Span<void* const> CordzInfo::GetStack() const {
  return Span<void* const>(stack_, stack_depth_);
}

Span<void* const> CordzInfo::GetParentStack() const {
  return Span<void* const>(parent_stack_, parent_stack_depth_);
}

CordSampleStatistics CordzInfo::GetCordzStatistics() const {
  CordSampleStatistics stats;
  stats.method = method_;
  stats.parent_method = parent_method_;
  stats.update_tracker = update_tracker_;
  CordRep* rep;
  {
    MutexLock lock(&mutex_);
    rep = rep_;
    // Taken under the lock, so an edit cannot free the tree between the read and the walk, which
    // then runs without blocking edits.
    if (rep != nullptr) CordRep::Ref(rep);
  }
  if (rep == nullptr) return stats;
  stats.size = rep->length;
  StatisticsWalker(stats).Walk(rep);
  CordRep::Unref(rep);
  return stats;
}

}  // namespace cord_internal
OLVT_NAMESPACE_END
}  // namespace olvt
