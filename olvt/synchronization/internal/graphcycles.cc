// The cycle-detecting pointer graph: small arena-backed vectors and hash
// sets, the pointer map, and the incremental topological order of Pearce
// and Kelly ("A dynamic topological sort algorithm for directed acyclic
// graphs", ACM Journal of Experimental Algorithmics 11, 2006).

#include "olvt/synchronization/internal/graphcycles.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "olvt/base/attributes.h"
#include "olvt/base/internal/low_level_alloc.h"
#include "olvt/base/internal/raw_logging.h"
#include "olvt/base/internal/spinlock.h"
#include "olvt/synchronization/internal/address_mask.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace synchronization_internal {
namespace {

using base_internal::LowLevelAlloc;

// The one arena of every graph in the process: created by the first graph
// under arena_mu and never deleted, so no graph ever calls malloc.
OLVT_CONST_INIT base_internal::SpinLock arena_mu(
    base_internal::kSchedKernelOnly);
std::atomic<LowLevelAlloc::Arena*> arena{nullptr};

void InitArenaIfNecessary() {
  base_internal::SpinLockHolder holder(&arena_mu);
  if (arena.load(std::memory_order_relaxed) == nullptr) {
    arena.store(LowLevelAlloc::NewArena(0), std::memory_order_release);
  }
}

LowLevelAlloc::Arena* GraphArena() {
  return arena.load(std::memory_order_acquire);
}

void* ArenaAlloc(size_t bytes) {
  return LowLevelAlloc::AllocWithArena(bytes, GraphArena());
}

// Elements every vector and hash set holds before it needs arena storage.
constexpr uint32_t kInline = 8;
static_assert(kInline % 4 == 0, "NodeSet::ForEach reads four slots at a time");

// A vector of trivially copyable T with inline room for kInline elements.
// Growing doubles the capacity until it suffices and copies into arena
// storage; clear() keeps the storage, so scratch vectors stop allocating
// once they have grown.
template <typename T>
class Vec {
 public:
  Vec() { Init(); }
  ~Vec() { Discard(); }

  Vec(const Vec&) = delete;
  Vec& operator=(const Vec&) = delete;

  bool empty() const { return size_ == 0; }
  uint32_t size() const { return size_; }
  T* begin() { return ptr_; }
  T* end() { return ptr_ + size_; }
  const T* begin() const { return ptr_; }
  const T* end() const { return ptr_ + size_; }
  T& operator[](uint32_t i) { return ptr_[i]; }
  const T& operator[](uint32_t i) const { return ptr_[i]; }
  const T& back() const { return ptr_[size_ - 1]; }
  void pop_back() { size_--; }

  // By value: an element of this vector stays valid across the growth.
  void push_back(T v) {
    const uint32_t size = size_;
    if (size == capacity_) Grow(size + 1);
    ptr_[size] = v;
    size_ = size + 1;
  }

  // New elements are uninitialised.
  void resize(uint32_t n) {
    if (n > capacity_) Grow(n);
    size_ = n;
  }

  void fill(const T& v) { std::fill(begin(), end(), v); }

  // Empties the vector without giving its storage back.
  void clear() { size_ = 0; }

  // Empties the vector and returns to the inline room.
  void Reset() {
    Discard();
    Init();
  }

  // Takes over the elements of *src (its arena storage, or a copy of its
  // inline room) and leaves *src empty on its own inline room.
  void TakeFrom(Vec* src) {
    Discard();
    if (src->ptr_ == src->space_) {
      Init();
      std::memcpy(static_cast<void*>(space_), src->space_,
                  src->size_ * sizeof(T));
      size_ = src->size_;
    } else {
      ptr_ = src->ptr_;
      size_ = src->size_;
      capacity_ = src->capacity_;
    }
    src->Init();
  }

 private:
  void Init() {
    ptr_ = space_;
    size_ = 0;
    capacity_ = kInline;
  }

  void Discard() {
    if (ptr_ != space_) LowLevelAlloc::Free(ptr_);
  }

  void Grow(uint32_t n) {
    uint64_t capacity = capacity_;
    while (capacity < n) capacity *= 2;
    OLVT_RAW_CHECK(capacity <= std::numeric_limits<uint32_t>::max(),
                   "graph vector too large");
    T* copy = static_cast<T*>(ArenaAlloc(capacity * sizeof(T)));
    std::memcpy(static_cast<void*>(copy), ptr_, size_ * sizeof(T));
    Discard();
    ptr_ = copy;
    capacity_ = static_cast<uint32_t>(capacity);
  }

  T* ptr_;
  T space_[kInline];
  uint32_t size_;
  uint32_t capacity_;
};

// An open-addressing hash set of node indexes with linear probing. The
// table size is a power of two; erased members leave a tombstone and still
// count as occupied until the table grows, so a probe always meets an
// empty slot.
class NodeSet {
 public:
  NodeSet() { Init(); }

  NodeSet(const NodeSet&) = delete;
  NodeSet& operator=(const NodeSet&) = delete;

  void clear() {
    table_.Reset();
    Init();
  }

  bool contains(int32_t v) const { return table_[FindIndex(v)] == v; }

  // Returns whether v was new.
  bool insert(int32_t v) {
    const uint32_t i = FindIndex(v);
    if (table_[i] == v) return false;
    if (table_[i] == kEmpty) occupied_++;
    table_[i] = v;
    // Grow at three quarters full, tombstones included.
    if (occupied_ >= table_.size() - table_.size() / 4) Grow();
    return true;
  }

  void erase(int32_t v) {
    const uint32_t i = FindIndex(v);
    if (table_[i] == v) table_[i] = kDeleted;
  }

  // Calls f(member) for each member; f must not change this set. The
  // slots are walked with local pointers, so the loop does not reload the
  // table between calls of f. The searches spend most of their time here.
  template <typename F>
  void ForEach(F f) const {
    const int32_t* p = table_.begin();
    const int32_t* const end = table_.end();
#if defined(__SSE2__)
    // Four slots at a time: empty and deleted slots are negative, so the
    // clear sign bits pick out the members without a branch per slot. Table
    // sizes are powers of two from kInline up, so no slot is left over.
    for (; p != end; p += 4) {
      const __m128i slots =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      unsigned members =
          ~static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(slots))) &
          0xFu;
      while (members != 0) {
        f(p[__builtin_ctz(members)]);
        members &= members - 1;
      }
    }
#else
    for (; p != end; ++p) {
      if (*p >= 0) f(*p);
    }
#endif
  }

 private:
  static constexpr int32_t kEmpty = -1;
  static constexpr int32_t kDeleted = -2;

  // The multiplier spreads consecutive indexes over the table.
  static uint32_t Hash(int32_t v) { return static_cast<uint32_t>(v) * 41u; }

  // The slot holding v; else the first tombstone met, else the empty slot
  // that ended the probe.
  uint32_t FindIndex(int32_t v) const {
    const uint32_t mask = table_.size() - 1;
    constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
    uint32_t deleted = kNone;
    for (uint32_t i = Hash(v) & mask;; i = (i + 1) & mask) {
      const int32_t e = table_[i];
      if (e == v) return i;
      if (e == kEmpty) return deleted == kNone ? i : deleted;
      if (e == kDeleted && deleted == kNone) deleted = i;
    }
  }

  void Init() {
    table_.resize(kInline);
    table_.fill(kEmpty);
    occupied_ = 0;
  }

  // Re-inserts the members straight from the old table, so a growth costs
  // one arena allocation and one free rather than also a copy of the
  // members that itself grows step by step.
  OLVT_ATTRIBUTE_NOINLINE void Grow() {
    Vec<int32_t> old;
    old.TakeFrom(&table_);
    table_.resize(2 * old.size());
    table_.fill(kEmpty);
    occupied_ = 0;
    for (int32_t v : old) {
      if (v >= 0) insert(v);
    }
  }

  Vec<int32_t> table_;
  uint32_t occupied_;
};

// Calls f(member) for each member of set, which f must not change.
template <typename F>
void ForEachMember(const NodeSet& set, F f) {
  set.ForEach(f);
}

struct Node {
  int32_t rank;       // position in the topological order
  uint32_t version;   // part of every handle; changes on removal
  int32_t next_hash;  // next node of the pointer-map chain, -1 at the end
  bool visited;       // scratch mark of the searches
  bool retired;       // removed at the last version: never found again
  uintptr_t masked_ptr;
  NodeSet in;   // predecessors
  NodeSet out;  // successors
  int priority;
  int nstack;
  void* stack[GraphCycles::kMaxStackDepth];
};

// Maps pointers to node indexes through chains threaded by next_hash.
class PointerMap {
 public:
  explicit PointerMap(const Vec<Node*>* nodes) : nodes_(nodes) {
    std::fill(table_, table_ + kHashTableSize, -1);
  }

  PointerMap(const PointerMap&) = delete;
  PointerMap& operator=(const PointerMap&) = delete;

  // The index of ptr's node, or -1.
  int32_t Find(void* ptr) const {
    const uintptr_t masked = MaskAddress(ptr);
    for (int32_t i = table_[Hash(ptr)]; i != -1;) {
      const Node* n = (*nodes_)[static_cast<uint32_t>(i)];
      if (n->masked_ptr == masked) return i;
      i = n->next_hash;
    }
    return -1;
  }

  // Puts node i, which holds ptr, at the front of ptr's chain.
  void Add(void* ptr, int32_t i) {
    int32_t* head = &table_[Hash(ptr)];
    (*nodes_)[static_cast<uint32_t>(i)]->next_hash = *head;
    *head = i;
  }

  // Unlinks ptr's node and returns its index, or -1 when ptr has none.
  int32_t Remove(void* ptr) {
    const uintptr_t masked = MaskAddress(ptr);
    for (int32_t* link = &table_[Hash(ptr)]; *link != -1;) {
      const int32_t i = *link;
      Node* n = (*nodes_)[static_cast<uint32_t>(i)];
      if (n->masked_ptr == masked) {
        *link = n->next_hash;
        n->next_hash = -1;
        return i;
      }
      link = &n->next_hash;
    }
    return -1;
  }

 private:
  // A prime number of buckets, so that aligned pointers spread evenly.
  static constexpr uint32_t kHashTableSize = 262139;

  static uint32_t Hash(void* ptr) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ptr) %
                                 kHashTableSize);
  }

  const Vec<Node*>* nodes_;
  int32_t table_[kHashTableSize];
};

}  // namespace

struct GraphCycles::Rep {
  Rep() : ptrmap_(&nodes_) {}

  Vec<Node*> nodes_;
  Vec<int32_t> free_nodes_;  // indexes of removed nodes, for reuse
  PointerMap ptrmap_;

  // Scratch space of InsertEdge and FindPath.
  Vec<int32_t> deltaf_;  // nodes reached forward from the new edge's target
  Vec<int32_t> deltab_;  // nodes reached backward from its source
  Vec<int32_t> list_;
  Vec<int32_t> merged_;
  Vec<int32_t> stack_;
};

namespace {

uint32_t NodeIndex(GraphId id) { return static_cast<uint32_t>(id.handle); }

uint32_t NodeVersion(GraphId id) {
  return static_cast<uint32_t>(id.handle >> 32);
}

GraphId MakeId(int32_t index, uint32_t version) {
  return GraphId{(static_cast<uint64_t>(version) << 32) |
                 static_cast<uint32_t>(index)};
}

// The node that `id` names, or null. A handle whose index lies outside the
// node table or on an empty entry names no node, like a stale one; so does
// any handle of a retired node, whose version can no longer change.
Node* FindNode(GraphCycles::Rep* r, GraphId id) {
  const uint32_t index = NodeIndex(id);
  if (index >= r->nodes_.size()) return nullptr;
  Node* n = r->nodes_[index];
  if (n == nullptr || n->version != NodeVersion(id) || n->retired) {
    return nullptr;
  }
  return n;
}

Node* NodeAt(GraphCycles::Rep* r, int32_t i) {
  return r->nodes_[static_cast<uint32_t>(i)];
}

// Searches forward from n through nodes ranked below upper_bound, marking
// and collecting them in deltaf_. Returns false when it meets the node of
// rank upper_bound (the new edge would close a cycle).
bool ForwardSearch(GraphCycles::Rep* r, int32_t n, int32_t upper_bound) {
  r->deltaf_.clear();
  r->stack_.clear();
  r->stack_.push_back(n);
  while (!r->stack_.empty()) {
    n = r->stack_.back();
    r->stack_.pop_back();
    Node* nn = NodeAt(r, n);
    if (nn->visited) continue;
    nn->visited = true;
    r->deltaf_.push_back(n);
    bool cycle = false;
    ForEachMember(nn->out, [&](int32_t w) {
      const Node* nw = NodeAt(r, w);
      if (nw->rank == upper_bound) cycle = true;
      if (!nw->visited && nw->rank < upper_bound) r->stack_.push_back(w);
    });
    if (cycle) return false;
  }
  return true;
}

// Searches backward from n through nodes ranked above lower_bound, marking
// and collecting them in deltab_.
void BackwardSearch(GraphCycles::Rep* r, int32_t n, int32_t lower_bound) {
  r->deltab_.clear();
  r->stack_.clear();
  r->stack_.push_back(n);
  while (!r->stack_.empty()) {
    n = r->stack_.back();
    r->stack_.pop_back();
    Node* nn = NodeAt(r, n);
    if (nn->visited) continue;
    nn->visited = true;
    r->deltab_.push_back(n);
    ForEachMember(nn->in, [&](int32_t w) {
      const Node* nw = NodeAt(r, w);
      if (!nw->visited && nw->rank > lower_bound) r->stack_.push_back(w);
    });
  }
}

void SortByRank(GraphCycles::Rep* r, Vec<int32_t>* delta) {
  if (delta->size() < 2) return;
  std::sort(delta->begin(), delta->end(), [r](int32_t a, int32_t b) {
    return NodeAt(r, a)->rank < NodeAt(r, b)->rank;
  });
}

// Appends the nodes of src to dst, replaces each entry of src by its node's
// rank and clears the node's mark.
void MoveToList(GraphCycles::Rep* r, Vec<int32_t>* src, Vec<int32_t>* dst) {
  for (int32_t& v : *src) {
    Node* n = NodeAt(r, v);
    dst->push_back(v);
    v = n->rank;
    n->visited = false;
  }
}

// Gives the nodes found backward the lowest of the ranks in play and those
// found forward the highest, each group keeping its own relative order.
void Reorder(GraphCycles::Rep* r) {
  if (r->deltab_.size() == 1 && r->deltaf_.size() == 1) {
    // The common case in sparse graphs: only the new edge's two ends are in
    // play, and they trade ranks.
    Node* nb = NodeAt(r, r->deltab_[0]);
    Node* nf = NodeAt(r, r->deltaf_[0]);
    std::swap(nb->rank, nf->rank);
    nb->visited = false;
    nf->visited = false;
    return;
  }
  SortByRank(r, &r->deltab_);
  SortByRank(r, &r->deltaf_);
  r->list_.clear();
  MoveToList(r, &r->deltab_, &r->list_);
  MoveToList(r, &r->deltaf_, &r->list_);
  r->merged_.resize(r->deltab_.size() + r->deltaf_.size());
  std::merge(r->deltab_.begin(), r->deltab_.end(), r->deltaf_.begin(),
             r->deltaf_.end(), r->merged_.begin());
  for (uint32_t i = 0; i < r->list_.size(); i++) {
    NodeAt(r, r->list_[i])->rank = r->merged_[i];
  }
}

}  // namespace

GraphCycles::GraphCycles() {
  InitArenaIfNecessary();
  rep_ = new (ArenaAlloc(sizeof(Rep))) Rep;
}

GraphCycles::~GraphCycles() {
  for (Node* n : rep_->nodes_) {
    if (n == nullptr) continue;
    n->~Node();
    LowLevelAlloc::Free(n);
  }
  rep_->~Rep();
  LowLevelAlloc::Free(rep_);
}

bool GraphCycles::CheckInvariants() const {
  Rep* r = rep_;
  NodeSet ranks;
  for (uint32_t x = 0; x < r->nodes_.size(); x++) {
    const Node* nx = r->nodes_[x];
    if (nx == nullptr) continue;
    void* ptr = UnmaskAddress(nx->masked_ptr);
    if (ptr != nullptr && static_cast<uint32_t>(r->ptrmap_.Find(ptr)) != x) {
      OLVT_RAW_LOG(FATAL, "Did not find live node in hash table %u %p", x, ptr);
    }
    if (nx->visited) {
      OLVT_RAW_LOG(FATAL, "Did not clear visited marker on node %u", x);
    }
    if (!ranks.insert(nx->rank)) {
      OLVT_RAW_LOG(FATAL, "Duplicate occurrence of rank %d", nx->rank);
    }
    ForEachMember(nx->out, [&](int32_t y) {
      const Node* ny = NodeAt(r, y);
      if (nx->rank >= ny->rank) {
        OLVT_RAW_LOG(FATAL, "Edge %u ->%d has bad rank assignment %d->%d", x, y,
                     nx->rank, ny->rank);
      }
    });
  }
  return true;
}

GraphId GraphCycles::GetId(void* ptr) {
  Rep* r = rep_;
  int32_t i = r->ptrmap_.Find(ptr);
  if (i != -1) return MakeId(i, NodeAt(r, i)->version);
  if (!r->free_nodes_.empty()) {
    // A reused node keeps its rank, so the ranks stay a permutation.
    i = r->free_nodes_.back();
    r->free_nodes_.pop_back();
    Node* n = NodeAt(r, i);
    n->masked_ptr = MaskAddress(ptr);
    n->nstack = 0;
    n->priority = 0;
    r->ptrmap_.Add(ptr, i);
    return MakeId(i, n->version);
  }
  i = static_cast<int32_t>(r->nodes_.size());
  Node* n = new (ArenaAlloc(sizeof(Node))) Node;
  n->version = 1;
  n->visited = false;
  n->retired = false;
  n->rank = i;
  n->masked_ptr = MaskAddress(ptr);
  n->nstack = 0;
  n->priority = 0;
  r->nodes_.push_back(n);
  r->ptrmap_.Add(ptr, i);
  return MakeId(i, n->version);
}

void GraphCycles::RemoveNode(void* ptr) {
  Rep* r = rep_;
  const int32_t i = r->ptrmap_.Remove(ptr);
  if (i == -1) return;
  Node* x = NodeAt(r, i);
  ForEachMember(x->out, [&](int32_t y) { NodeAt(r, y)->in.erase(i); });
  ForEachMember(x->in, [&](int32_t y) { NodeAt(r, y)->out.erase(i); });
  x->in.clear();
  x->out.clear();
  x->masked_ptr = MaskAddress(nullptr);
  if (x->version == std::numeric_limits<uint32_t>::max()) {
    // Retired for good: a wrapped version would revive old handles, and the
    // unchanged one must not find the node either.
    x->retired = true;
    return;
  }
  x->version++;
  r->free_nodes_.push_back(i);
}

void* GraphCycles::Ptr(GraphId id) {
  const Node* n = FindNode(rep_, id);
  return n == nullptr ? nullptr : UnmaskAddress(n->masked_ptr);
}

bool GraphCycles::HasNode(GraphId id) { return FindNode(rep_, id) != nullptr; }

bool GraphCycles::HasEdge(GraphId x, GraphId y) const {
  const Node* nx = FindNode(rep_, x);
  return nx != nullptr && FindNode(rep_, y) != nullptr &&
         nx->out.contains(static_cast<int32_t>(NodeIndex(y)));
}

void GraphCycles::RemoveEdge(GraphId x, GraphId y) {
  Node* nx = FindNode(rep_, x);
  Node* ny = FindNode(rep_, y);
  if (nx == nullptr || ny == nullptr) return;
  nx->out.erase(static_cast<int32_t>(NodeIndex(y)));
  ny->in.erase(static_cast<int32_t>(NodeIndex(x)));
  // The ranks stay a topological order of the smaller edge set.
}

bool GraphCycles::InsertEdge(GraphId idx, GraphId idy) {
  Rep* r = rep_;
  const int32_t x = static_cast<int32_t>(NodeIndex(idx));
  const int32_t y = static_cast<int32_t>(NodeIndex(idy));
  Node* nx = FindNode(r, idx);
  Node* ny = FindNode(r, idy);
  if (nx == nullptr || ny == nullptr) return true;  // Stale handles: ignore.
  if (nx == ny) return false;                       // A self edge is a cycle.
  if (!nx->out.insert(y)) return true;              // Already present.
  ny->in.insert(x);
  if (nx->rank < ny->rank) return true;  // The order already agrees.

  // Only nodes ranked between y and x can lie on a path y ~> x or need new
  // ranks.
  if (!ForwardSearch(r, y, nx->rank)) {
    nx->out.erase(y);
    ny->in.erase(x);
    for (int32_t d : r->deltaf_) NodeAt(r, d)->visited = false;
    return false;
  }
  BackwardSearch(r, x, ny->rank);
  Reorder(r);
  return true;
}

int GraphCycles::FindPath(GraphId idx, GraphId idy, int max_path_len,
                          GraphId path[]) const {
  Rep* r = rep_;
  if (FindNode(r, idx) == nullptr || FindNode(r, idy) == nullptr) return 0;
  const int32_t x = static_cast<int32_t>(NodeIndex(idx));
  const int32_t y = static_cast<int32_t>(NodeIndex(idy));

  // Depth-first: the stack holds nodes to visit and, for each node on the
  // current path, a -1 marker below its unvisited successors that says when
  // the search leaves it.
  int path_len = 0;
  NodeSet seen;
  r->stack_.clear();
  r->stack_.push_back(x);
  while (!r->stack_.empty()) {
    const int32_t n = r->stack_.back();
    r->stack_.pop_back();
    if (n < 0) {
      path_len--;
      continue;
    }
    if (path_len < max_path_len) {
      path[path_len] = MakeId(n, NodeAt(r, n)->version);
    }
    path_len++;
    r->stack_.push_back(-1);
    if (n == y) return path_len;
    ForEachMember(NodeAt(r, n)->out, [&](int32_t w) {
      if (seen.insert(w)) r->stack_.push_back(w);
    });
  }
  return 0;
}

bool GraphCycles::IsReachable(GraphId x, GraphId y) const {
  return FindPath(x, y, 0, nullptr) > 0;
}

void GraphCycles::UpdateStackTrace(GraphId id, int priority,
                                   int (*get_stack_trace)(void**, int)) {
  Node* n = FindNode(rep_, id);
  if (n == nullptr || n->priority >= priority) return;
  const int depth = (*get_stack_trace)(n->stack, kMaxStackDepth);
  // The count comes from the caller's function; keep it within the frames
  // the node holds so that GetStackTrace never describes more.
  n->nstack = std::min(std::max(depth, 0), kMaxStackDepth);
  n->priority = priority;
}

int GraphCycles::GetStackTrace(GraphId id, void*** ptr) {
  Node* n = FindNode(rep_, id);
  if (n == nullptr) {
    *ptr = nullptr;
    return 0;
  }
  *ptr = n->stack;
  return n->nstack;
}

void GraphCycles::TestOnlyAddNodes(uint32_t n) {
  // Only grows: dropping entries would lose live nodes while the pointer
  // map and the free list still name their indexes.
  const uint32_t old_size = rep_->nodes_.size();
  if (n <= old_size) return;
  rep_->nodes_.resize(n);
  for (uint32_t i = old_size; i < n; i++) rep_->nodes_[i] = nullptr;
}

}  // namespace synchronization_internal
OLVT_NAMESPACE_END
}  // namespace olvt
