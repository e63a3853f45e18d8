// The B-tree behind the library's ordered containers: values kept sorted in
// nodes of a fixed byte size, so that a lookup scans a few cache lines per
// level instead of chasing one pointer per element as a red-black tree does.
//
// The tree takes its types from a parameter record, map_params:
//
//   using Params = map_params<uint64_t, uint64_t, std::less<uint64_t>,
//                             std::allocator<std::pair<const uint64_t,
//                                                      uint64_t>>,
//                             256, /*IsMulti=*/false>;
//   btree<Params> tree;
//   tree.insert_unique(start, start, mapping_id);
//   auto it = tree.upper_bound(address);  // then --it for the floor
//
// Node layout (for a 16-byte value and a 256-byte target): a 16-byte header
// (parent, position, start, count, max_count), then up to 15 values, then,
// in internal nodes only, up to 16 child pointers. Leaves take 256 bytes,
// internal nodes 384; the root starts as a leaf of 1 value and doubles (2,
// 4, 8) up to the full 15 before it splits. A root's parent pointer points
// at the leftmost leaf (a root leaf at itself), so a node whose parent is a
// leaf is the root, and begin() costs nothing.
//
// Only unique keys are built, and no erase: the containers built on this
// tree insert, look up and iterate.

#ifndef OLVT_CONTAINER_INTERNAL_BTREE_H_
#define OLVT_CONTAINER_INTERNAL_BTREE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "olvt/base/attributes.h"
#include "olvt/base/config.h"
#include "olvt/base/internal/scope_guard.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace container_internal {

// The parameter record of a map: key and mapped types, the key order, the
// allocator, the target byte size of a node, and whether keys may repeat.
template <typename Key, typename Data, typename Compare, typename Alloc,
          int TargetNodeSize, bool IsMulti>
struct map_params {
  using key_type = Key;
  using mapped_type = Data;
  using key_compare = Compare;
  using allocator_type = Alloc;
  using value_type = std::pair<const Key, Data>;
  // The same pair with a mutable key: an insert that must read its
  // arguments before values move stages the value in one, and moves it in.
  using staged_type = std::pair<Key, Data>;
  static constexpr int kTargetNodeSize = TargetNodeSize;
  static constexpr bool kIsMulti = IsMulti;

  static const key_type& key(const value_type& value) { return value.first; }
};

// One node: the header fields below, followed in the same allocation by the
// values and, for internal nodes, the child pointers. Nodes are never
// constructed as C++ objects of their full size; btree lays them out in raw
// storage from the allocator.
template <typename Params>
class btree_node {
 public:
  using params_type = Params;
  using key_type = typename Params::key_type;
  using value_type = typename Params::value_type;
  using key_compare = typename Params::key_compare;
  using allocator_type = typename Params::allocator_type;
  using field_type = uint8_t;

 private:
  // The header as laid out in memory, to measure where the values start.
  struct Header {
    btree_node* parent;
    field_type position, start, count, max_count;
  };

  static constexpr size_t AlignUp(size_t n, size_t a) {
    return (n + a - 1) / a * a;
  }

 public:
  static constexpr size_t kValueSize = sizeof(value_type);
  static constexpr size_t kValuesOffset =
      AlignUp(sizeof(Header), alignof(value_type));
  // As many values as fit the target size after the header, and at least
  // three so that a split leaves a value on each side of the separator.
  static constexpr int kNodeSlots = std::max<int>(
      3,
      static_cast<int>((Params::kTargetNodeSize - kValuesOffset) / kValueSize));
  static_assert(kNodeSlots <= 255, "node counts are 8-bit fields");
  // max_count of an internal node; leaves hold 1 to kNodeSlots.
  static constexpr field_type kInternalNodeMaxCount = 0;
  static constexpr size_t kChildrenOffset =
      AlignUp(kValuesOffset + kValueSize * kNodeSlots, alignof(btree_node*));
  static constexpr size_t kAlignment =
      std::max(alignof(value_type), alignof(btree_node*));

  // The allocation size of a leaf with room for max_count values.
  static constexpr size_t LeafSize(int max_count) {
    return AlignUp(kValuesOffset + kValueSize * max_count, kAlignment);
  }
  // The allocation size of an internal node.
  static constexpr size_t InternalSize() {
    return AlignUp(kChildrenOffset + sizeof(btree_node*) * (kNodeSlots + 1),
                   kAlignment);
  }

  // Header accessors.
  btree_node* parent() const { return parent_; }
  int position() const { return position_; }
  int start() const { return start_; }
  int count() const { return count_; }
  int finish() const { return start_ + count_; }
  int max_count() const { return max_count_; }
  bool is_leaf() const { return max_count_ != kInternalNodeMaxCount; }
  bool is_internal() const { return !is_leaf(); }
  // The root's parent is the leftmost leaf (itself when the root is a leaf).
  bool is_root() const { return parent_->is_leaf(); }

  void set_parent(btree_node* p) { parent_ = p; }
  void set_position(int p) { position_ = static_cast<field_type>(p); }
  void set_count(int c) { count_ = static_cast<field_type>(c); }

  value_type* slot(int i) {
    return reinterpret_cast<value_type*>(reinterpret_cast<char*>(this) +
                                         kValuesOffset) +
           i;
  }
  const value_type* slot(int i) const {
    return const_cast<btree_node*>(this)->slot(i);
  }
  value_type& value(int i) { return *slot(i); }
  const value_type& value(int i) const { return *slot(i); }
  const key_type& key(int i) const { return Params::key(value(i)); }

  btree_node* child(int i) const { return children()[i]; }
  btree_node* start_child() const { return child(start()); }
  // Makes c child i of this node.
  void init_child(int i, btree_node* c) {
    children()[i] = c;
    c->set_position(i);
    c->set_parent(this);
  }

  // The first value position in [0, count) whose key is not less than k
  // (lower) or greater than k (upper), or count.
  int lower_bound(const key_type& k, const key_compare& comp) const {
    int i = start();
    while (i < finish() && comp(key(i), k)) ++i;
    return i;
  }
  int upper_bound(const key_type& k, const key_compare& comp) const {
    int i = start();
    while (i < finish() && !comp(k, key(i))) ++i;
    return i;
  }

  // Lays out a node header in raw storage.
  static btree_node* InitLeaf(void* storage, int position, btree_node* parent,
                              int max_count) {
    btree_node* n = ::new (storage) btree_node;
    n->parent_ = parent;
    n->position_ = static_cast<field_type>(position);
    n->start_ = 0;
    n->count_ = 0;
    n->max_count_ = static_cast<field_type>(max_count);
    return n;
  }
  static btree_node* InitInternal(void* storage, int position,
                                  btree_node* parent) {
    btree_node* n = InitLeaf(storage, position, parent, kNodeSlots);
    n->max_count_ = kInternalNodeMaxCount;
    return n;
  }

  // Constructs a value at position i, shifting the values (and, in an
  // internal node, the children after i) one place right.
  template <typename Alloc, typename... Args>
  void emplace_value(int i, Alloc* alloc, Args&&... args) {
    for (int j = finish(); j > i; --j) transfer(j, j - 1, this, alloc);
    std::allocator_traits<Alloc>::construct(*alloc, slot(i),
                                            std::forward<Args>(args)...);
    if (is_internal()) {
      for (int j = finish(); j > i; --j) init_child(j + 1, child(j));
    }
    set_count(count() + 1);
  }

  // Build a value at position i from *source, moved. The key is const to
  // the tree's users only: moving a pair<const K, V> copies the key, which
  // may throw (a string allocates) halfway through a shift and leave a
  // hole, so the node moves the key as well. Values whose move cannot
  // throw (plain bytes among them, whose shifts compile to block moves)
  // move as they are. The cast writes only the key of an element built in
  // node storage and destroyed next, as std::map's node handles may
  // (node_type::key(), which the standard libraries implement by this
  // cast); a staged value has a mutable key and needs none.
  static constexpr bool kPlainMove =
      std::is_nothrow_move_constructible<value_type>::value;
  template <typename Alloc>
  void emplace_moved(int i, Alloc* alloc, value_type* source) {
    if constexpr (kPlainMove) {
      emplace_value(i, alloc, std::move(*source));
    } else {
      emplace_value(i, alloc, std::move(const_cast<key_type&>(source->first)),
                    std::move(source->second));
    }
  }
  template <typename Alloc>
  void move_construct(int i, Alloc* alloc, value_type* source) {
    if constexpr (kPlainMove) {
      std::allocator_traits<Alloc>::construct(*alloc, slot(i),
                                              std::move(*source));
    } else {
      std::allocator_traits<Alloc>::construct(
          *alloc, slot(i), std::move(const_cast<key_type&>(source->first)),
          std::move(source->second));
    }
  }

  // Moves value j of src into the empty position i of this node.
  template <typename Alloc>
  void transfer(int i, int j, btree_node* src, Alloc* alloc) {
    move_construct(i, alloc, src->slot(j));
    std::allocator_traits<Alloc>::destroy(*alloc, src->slot(j));
  }
  // Moves n values of src from position j on to position i on, front first
  // (safe for a shift to the left within one node).
  template <typename Alloc>
  void transfer_n(int n, int i, int j, btree_node* src, Alloc* alloc) {
    for (int k = 0; k < n; ++k) transfer(i + k, j + k, src, alloc);
  }
  // The same, back first (safe for a shift to the right within one node).
  template <typename Alloc>
  void transfer_n_backward(int n, int i, int j, btree_node* src, Alloc* alloc) {
    for (int k = n - 1; k >= 0; --k) transfer(i + k, j + k, src, alloc);
  }
  template <typename Alloc>
  void value_destroy_n(int i, int n, Alloc* alloc) {
    for (int k = 0; k < n; ++k) {
      std::allocator_traits<Alloc>::destroy(*alloc, slot(i + k));
    }
  }

  // Moves to_move values from `right` (this node's right sibling) into this
  // node through the parent's separator: the separator comes down to this
  // node's end, the first to_move - 1 values of right follow it, right's
  // value to_move - 1 goes up as the new separator, and right shifts left.
  template <typename Alloc>
  void rebalance_right_to_left(int to_move, btree_node* right, Alloc* alloc) {
    transfer(finish(), position(), parent(), alloc);
    transfer_n(to_move - 1, finish() + 1, right->start(), right, alloc);
    parent()->transfer(position(), right->start() + to_move - 1, right, alloc);
    right->transfer_n(right->count() - to_move, right->start(),
                      right->start() + to_move, right, alloc);
    if (is_internal()) {
      for (int i = 0; i < to_move; ++i) {
        init_child(finish() + i + 1, right->child(i));
      }
      for (int i = 0; i <= right->count() - to_move; ++i) {
        right->init_child(i, right->child(i + to_move));
      }
    }
    set_count(count() + to_move);
    right->set_count(right->count() - to_move);
  }

  // Moves this node's last to_move values into `right` (its right sibling)
  // through the parent's separator.
  template <typename Alloc>
  void rebalance_left_to_right(int to_move, btree_node* right, Alloc* alloc) {
    right->transfer_n_backward(right->count(), right->start() + to_move,
                               right->start(), right, alloc);
    right->transfer(right->start() + to_move - 1, position(), parent(), alloc);
    right->transfer_n(to_move - 1, right->start(), finish() - (to_move - 1),
                      this, alloc);
    parent()->transfer(position(), finish() - to_move, this, alloc);
    if (is_internal()) {
      for (int i = right->count() + 1; i > 0; --i) {
        right->init_child(i - 1 + to_move, right->child(i - 1));
      }
      for (int i = 1; i <= to_move; ++i) {
        right->init_child(i - 1, child(finish() - to_move + i));
      }
    }
    set_count(count() - to_move);
    right->set_count(right->count() + to_move);
  }

  // Splits this full node into itself and the empty node `dest` (its new
  // right sibling), moving the separator up into the parent. The split leans
  // toward the insertion: inserting at the end leaves dest empty, at the
  // front leaves this node empty, elsewhere halves the values.
  template <typename Alloc>
  void split(int insert_position, btree_node* dest, Alloc* alloc) {
    if (is_internal()) {
      split_as<true>(insert_position, dest, alloc);
    } else {
      split_as<false>(insert_position, dest, alloc);
    }
  }

  // split for a node known to be internal (or a leaf): a leaf's split then
  // has no path that touches child pointers, which a leaf has no room for.
  template <bool kInternal, typename Alloc>
  void split_as(int insert_position, btree_node* dest, Alloc* alloc) {
    int dest_count;
    if (insert_position == start()) {
      dest_count = count() - 1;
    } else if (insert_position == kNodeSlots) {
      dest_count = 0;
    } else {
      dest_count = count() / 2;
    }
    set_count(count() - dest_count);
    dest->transfer_n(dest_count, dest->start(), finish(), this, alloc);
    dest->set_count(dest_count);
    // This node's new last value separates it from dest.
    set_count(count() - 1);
    parent()->emplace_moved(position(), alloc, slot(finish()));
    value_destroy_n(finish(), 1, alloc);
    parent()->init_child(position() + 1, dest);
    if constexpr (kInternal) {
      for (int i = dest->start(); i <= dest->finish(); ++i) {
        dest->init_child(i, child(finish() + i + 1));
      }
    }
  }

  // Frees the subtree at `node` after destroying its values. A leaf and an
  // internal node without values (whose children were moved out) go at
  // once; a larger subtree goes in post-order without recursion: the leaves
  // left to right, each internal node after its last child, ending on the
  // return to the starting node's parent.
  template <typename Alloc>
  static void clear_and_delete(btree_node* node, Alloc* alloc);

 private:
  btree_node** children() const {
    return reinterpret_cast<btree_node**>(
        reinterpret_cast<char*>(const_cast<btree_node*>(this)) +
        kChildrenOffset);
  }

  template <typename Alloc>
  static void Free(btree_node* node, Alloc* alloc) {
    node->value_destroy_n(node->start(), node->count(), alloc);
    const size_t size =
        node->is_leaf() ? LeafSize(node->max_count()) : InternalSize();
    DeallocateNode(node, size, alloc);
  }

 public:
  // Raw storage for nodes, from the allocator rebound to aligned blocks.
  struct alignas(kAlignment) Block {
    unsigned char bytes[kAlignment];
  };
  template <typename Alloc>
  static void* AllocateNode(size_t size, Alloc* alloc) {
    using BlockAlloc =
        typename std::allocator_traits<Alloc>::template rebind_alloc<Block>;
    BlockAlloc blocks(*alloc);
    return std::allocator_traits<BlockAlloc>::allocate(blocks,
                                                       size / sizeof(Block));
  }
  template <typename Alloc>
  static void DeallocateNode(btree_node* node, size_t size, Alloc* alloc) {
    using BlockAlloc =
        typename std::allocator_traits<Alloc>::template rebind_alloc<Block>;
    BlockAlloc blocks(*alloc);
    std::allocator_traits<BlockAlloc>::deallocate(
        blocks, reinterpret_cast<Block*>(node), size / sizeof(Block));
  }

  // The header fields, in this order; the values follow at kValuesOffset.
  btree_node* parent_;
  field_type position_;
  field_type start_;
  field_type count_;
  field_type max_count_;
};

template <typename Params>
template <typename Alloc>
void btree_node<Params>::clear_and_delete(btree_node* node, Alloc* alloc) {
  if (node->is_leaf() || node->count() == 0) {
    Free(node, alloc);
    return;
  }
  btree_node* const stop = node->parent();
  while (node->is_internal()) node = node->start_child();
  int pos = node->position();
  btree_node* parent = node->parent();
  for (;;) {
    // Free the children of `parent` from pos on, descending to the leftmost
    // leaf of any internal child first.
    do {
      node = parent->child(pos);
      if (node->is_internal()) {
        while (node->is_internal()) node = node->start_child();
        pos = node->position();
        parent = node->parent();
      }
      Free(node, alloc);
      ++pos;
    } while (pos <= parent->finish());
    // All children of `parent` are gone: free it, and keep climbing while
    // the node just freed was its parent's last child.
    do {
      node = parent;
      pos = node->position();
      parent = node->parent();
      Free(node, alloc);
      if (parent == stop) return;
      ++pos;
    } while (pos > parent->finish());
  }
}

// An iterator: a node and a value position in it. Moving within a leaf is
// inline; crossing nodes goes through increment_slow and decrement_slow.
template <typename Node, typename Reference, typename Pointer>
class btree_iterator {
 public:
  using iterator_category = std::bidirectional_iterator_tag;
  using value_type = typename Node::value_type;
  using difference_type = std::ptrdiff_t;
  using reference = Reference;
  using pointer = Pointer;

  btree_iterator() = default;
  btree_iterator(Node* node, int position) : node_(node), position_(position) {}
  // The const iterator from the mutable one.
  template <typename R, typename P,
            std::enable_if_t<!std::is_same<R, Reference>::value, int> = 0>
  btree_iterator(const btree_iterator<Node, R, P>& other)  // NOLINT
      : node_(other.node_), position_(other.position_) {}

  reference operator*() const { return node_->value(position_); }
  pointer operator->() const { return &node_->value(position_); }

  btree_iterator& operator++() {
    increment();
    return *this;
  }
  btree_iterator operator++(int) {
    btree_iterator old = *this;
    increment();
    return old;
  }
  btree_iterator& operator--() {
    decrement();
    return *this;
  }
  btree_iterator operator--(int) {
    btree_iterator old = *this;
    decrement();
    return old;
  }

  template <typename R, typename P>
  bool operator==(const btree_iterator<Node, R, P>& other) const {
    return node_ == other.node_ && position_ == other.position_;
  }
  template <typename R, typename P>
  bool operator!=(const btree_iterator<Node, R, P>& other) const {
    return !(*this == other);
  }

  Node* node() const { return node_; }
  int position() const { return position_; }

 private:
  template <typename, typename, typename>
  friend class btree_iterator;
  template <typename>
  friend class btree;

  void increment() {
    if (node_->is_leaf() && ++position_ < node_->finish()) return;
    increment_slow();
  }
  void decrement() {
    if (node_->is_leaf() && --position_ >= node_->start()) return;
    decrement_slow();
  }

  // From past a leaf's end, climb to the first ancestor with a value at the
  // position; past the last value the iterator stays at end(). From an
  // internal value, descend to the leftmost leaf of the next child.
  void increment_slow() {
    if (node_->is_leaf()) {
      const btree_iterator save = *this;
      while (position_ == node_->finish() && !node_->is_root()) {
        position_ = node_->position();
        node_ = node_->parent();
      }
      if (position_ == node_->finish()) *this = save;
      return;
    }
    node_ = node_->child(position_ + 1);
    while (node_->is_internal()) node_ = node_->start_child();
    position_ = node_->start();
  }

  // From before a leaf's start, climb while the position is negative; at
  // the first element the iterator stays where it was. From an internal
  // value, descend to the last value of the rightmost leaf of its child.
  void decrement_slow() {
    if (node_->is_leaf()) {
      const btree_iterator save(node_, position_ + 1);
      while (position_ < node_->start() && !node_->is_root()) {
        position_ = node_->position() - 1;
        node_ = node_->parent();
      }
      if (position_ < node_->start()) *this = save;
      return;
    }
    node_ = node_->child(position_);
    while (node_->is_internal()) node_ = node_->child(node_->finish());
    position_ = node_->finish() - 1;
  }

  Node* node_ = nullptr;
  int position_ = 0;
};

// The tree: a root pointer, the rightmost leaf and the size. The empty tree
// points both at one shared static empty leaf.
template <typename Params>
class btree {
 public:
  using params_type = Params;
  using node_type = btree_node<Params>;
  using key_type = typename Params::key_type;
  using value_type = typename Params::value_type;
  using key_compare = typename Params::key_compare;
  using allocator_type = typename Params::allocator_type;
  using size_type = size_t;
  using iterator = btree_iterator<node_type, value_type&, value_type*>;
  using const_iterator =
      btree_iterator<node_type, const value_type&, const value_type*>;

  static_assert(!Params::kIsMulti, "only unique keys are built");
  static constexpr int kNodeSlots = node_type::kNodeSlots;

  btree() : btree(key_compare(), allocator_type()) {}
  btree(const key_compare& comp, const allocator_type& alloc)
      : root_(EmptyNode()), rightmost_(comp, alloc, EmptyNode()) {}
  btree(const btree& other) : btree(other.key_comp(), other.allocator()) {
    for (const value_type& v : other) insert_unique(Params::key(v), v);
  }
  btree(btree&& other) noexcept
      : root_(other.root_),
        rightmost_(std::move(other.rightmost_)),
        size_(other.size_) {
    other.root_ = EmptyNode();
    other.rightmost_.node = EmptyNode();
    other.size_ = 0;
  }
  // Copies first, then swaps: a copy that throws leaves this tree as it
  // was. (A by-value noexcept assignment would make the implicit copy
  // assignment of a class holding a tree noexcept, and a throwing copy
  // inside it would end the process.)
  btree& operator=(const btree& other) {
    if (this != &other) {
      btree copy(other);
      swap(copy);
    }
    return *this;
  }
  btree& operator=(btree&& other) noexcept {
    if (this != &other) {
      btree taken(std::move(other));
      swap(taken);
    }
    return *this;
  }
  ~btree() { clear(); }

  void swap(btree& other) noexcept {
    using std::swap;
    swap(root_, other.root_);
    swap(rightmost_, other.rightmost_);
    swap(size_, other.size_);
  }

  iterator begin() { return iterator(leftmost(), leftmost()->start()); }
  const_iterator begin() const {
    return const_iterator(leftmost(), leftmost()->start());
  }
  iterator end() { return iterator(rightmost(), rightmost()->finish()); }
  const_iterator end() const {
    return const_iterator(rightmost(), rightmost()->finish());
  }

  size_type size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Inserts the value built from args unless `key` is present; returns the
  // element with that key and whether it was inserted. The value's key must
  // equal `key`.
  template <typename... Args>
  std::pair<iterator, bool> insert_unique(const key_type& key, Args&&... args);

  // Inserts the value built from args before `iter`, keeping the order
  // (the caller guarantees it), and returns its position. The arguments
  // may refer to values of this tree.
  template <typename... Args>
  iterator internal_emplace(iterator iter, Args&&... args);

  iterator lower_bound(const key_type& key) {
    return internal_end(internal_lower_bound(key));
  }
  const_iterator lower_bound(const key_type& key) const {
    return const_cast<btree*>(this)->lower_bound(key);
  }
  iterator upper_bound(const key_type& key) {
    return internal_end(internal_upper_bound(key));
  }
  const_iterator upper_bound(const key_type& key) const {
    return const_cast<btree*>(this)->upper_bound(key);
  }
  iterator find(const key_type& key) {
    const iterator it = internal_lower_bound(key);
    if (it.node_ == nullptr || comp()(key, Params::key(*it))) return end();
    return it;
  }
  const_iterator find(const key_type& key) const {
    return const_cast<btree*>(this)->find(key);
  }

  // Frees every node; the tree becomes empty.
  void clear() {
    if (size_ != 0) node_type::clear_and_delete(root_, mutable_allocator());
    root_ = EmptyNode();
    rightmost_.node = EmptyNode();
    size_ = 0;
  }

  // The first element with a key greater than `key`, or an iterator with a
  // null node when there is none.
  iterator internal_upper_bound(const key_type& key) {
    iterator it(root_, 0);
    for (;;) {
      it.position_ = it.node_->upper_bound(key, comp());
      if (it.node_->is_leaf()) break;
      it.node_ = it.node_->child(it.position_);
    }
    return internal_last(it);
  }
  // The first element with a key not less than `key`, or a null node.
  iterator internal_lower_bound(const key_type& key) {
    return internal_last(internal_locate(key));
  }

  // Makes room in the iterator's full node by moving values to a sibling or
  // by splitting it, and points the iterator at the insertion position in
  // whichever node now holds it.
  void rebalance_or_split(iterator* iter);

  // The structure, for inspection and checks.
  node_type* root() const { return root_; }
  node_type* rightmost() const { return rightmost_.node; }
  node_type* leftmost() const { return root_->parent(); }
  key_compare key_comp() const { return rightmost_; }
  allocator_type allocator() const { return rightmost_; }

  // The shared empty leaf: no values, its parent itself.
  static node_type* EmptyNode() {
    // A leaf (max_count 1, not the internal mark 0) that is never written.
    static node_type empty_node = {&empty_node, 0, 0, 0, 1};
    return &empty_node;
  }

 private:
  // The rightmost leaf beside the comparator and allocator, which take no
  // room when they are empty classes.
  struct RightmostAndParams : key_compare, allocator_type {
    RightmostAndParams(const key_compare& c, const allocator_type& a,
                       node_type* n)
        : key_compare(c), allocator_type(a), node(n) {}
    node_type* node;
  };

  const key_compare& comp() const { return rightmost_; }
  allocator_type* mutable_allocator() { return &rightmost_; }

  node_type* new_leaf_node(int position, node_type* parent, int max_count) {
    void* p = node_type::AllocateNode(node_type::LeafSize(max_count),
                                      mutable_allocator());
    return node_type::InitLeaf(p, position, parent, max_count);
  }
  node_type* new_internal_node(int position, node_type* parent) {
    void* p =
        node_type::AllocateNode(node_type::InternalSize(), mutable_allocator());
    return node_type::InitInternal(p, position, parent);
  }

  // Inserts into the empty tree. Out of line: it runs once per tree.
  template <typename... Args>
  OLVT_ATTRIBUTE_NOINLINE iterator insert_first(Args&&... args);

  // Makes room for one value at the iterator's leaf position when the leaf
  // is full: a small root leaf doubles, any other leaf is rebalanced or
  // split. The iterator follows the position.
  void make_room(iterator* iter);

  // Splits the iterator's full node, whose parent has room, into storage
  // already allocated for the new node (or new storage when null).
  void SplitInto(node_type* node, void* storage, iterator* iter);

  // Descends from the root to a leaf, taking in each node the child at the
  // first key not less than `key`.
  iterator internal_locate(const key_type& key) {
    iterator it(root_, 0);
    for (;;) {
      it.position_ = it.node_->lower_bound(key, comp());
      if (it.node_->is_leaf()) return it;
      it.node_ = it.node_->child(it.position_);
    }
  }

  // From a position past a node's values, climbs to the first ancestor
  // with a value at the position; a null node when none has.
  static iterator internal_last(iterator it) {
    while (it.position_ == it.node_->finish()) {
      it.position_ = it.node_->position();
      it.node_ = it.node_->parent();
      if (it.node_->is_leaf()) {
        it.node_ = nullptr;
        break;
      }
    }
    return it;
  }

  iterator internal_end(iterator it) {
    return it.node_ != nullptr ? it : end();
  }

  node_type* root_;
  RightmostAndParams rightmost_;
  size_type size_ = 0;
};

template <typename P>
template <typename... Args>
std::pair<typename btree<P>::iterator, bool> btree<P>::insert_unique(
    const key_type& key, Args&&... args) {
  if (size_ == 0) return {insert_first(std::forward<Args>(args)...), true};
  const iterator leaf_position = internal_locate(key);
  const iterator last = internal_last(leaf_position);
  if (last.node_ != nullptr && !comp()(key, P::key(*last))) {
    return {last, false};
  }
  return {internal_emplace(leaf_position, std::forward<Args>(args)...), true};
}

template <typename P>
template <typename... Args>
typename btree<P>::iterator btree<P>::insert_first(Args&&... args) {
  // The first root is a leaf of one value, its own parent; it goes again
  // when the value's constructor throws.
  node_type* leaf = new_leaf_node(0, nullptr, 1);
  leaf->set_parent(leaf);
  base_internal::UndoUnlessCommitted free_leaf(
      [&] { node_type::clear_and_delete(leaf, mutable_allocator()); });
  std::allocator_traits<allocator_type>::construct(
      *mutable_allocator(), leaf->slot(0), std::forward<Args>(args)...);
  leaf->set_count(1);
  free_leaf.Commit();
  root_ = leaf;
  rightmost_.node = leaf;
  ++size_;
  return iterator(leaf, 0);
}

template <typename P>
template <typename... Args>
typename btree<P>::iterator btree<P>::internal_emplace(iterator iter,
                                                       Args&&... args) {
  if (iter.node_->is_internal()) {
    // Insert after the predecessor, which is in a leaf.
    --iter;
    ++iter.position_;
  }
  if (iter.node_->count() == iter.node_->max_count() ||
      iter.position_ != iter.node_->finish()) {
    // Making room moves values: within the leaf, to other nodes, or out of
    // a root leaf that is then freed. An argument that refers to one of
    // them is read first, into the value, before anything moves.
    typename P::staged_type staged(std::forward<Args>(args)...);
    make_room(&iter);
    iter.node_->emplace_value(iter.position_, mutable_allocator(),
                              std::move(staged.first),
                              std::move(staged.second));
  } else {
    iter.node_->emplace_value(iter.position_, mutable_allocator(),
                              std::forward<Args>(args)...);
  }
  ++size_;
  return iter;
}

template <typename P>
void btree<P>::make_room(iterator* iter) {
  const int max_count = iter->node_->max_count();
  if (iter->node_->count() != max_count) return;
  if (max_count >= kNodeSlots) {
    rebalance_or_split(iter);
    return;
  }
  // Only a root leaf is smaller than full: it doubles, up to full size.
  node_type* old_root = iter->node_;
  node_type* grown =
      new_leaf_node(0, nullptr, std::min(kNodeSlots, 2 * max_count));
  grown->set_parent(grown);
  grown->transfer_n(old_root->count(), grown->start(), old_root->start(),
                    old_root, mutable_allocator());
  grown->set_count(old_root->count());
  old_root->set_count(0);  // its values now live in `grown`
  node_type::clear_and_delete(old_root, mutable_allocator());
  root_ = grown;
  rightmost_.node = grown;
  iter->node_ = grown;
}

template <typename P>
void btree<P>::rebalance_or_split(iterator* iter) {
  node_type*& node = iter->node_;
  int& insert_position = iter->position_;
  node_type* parent = node->parent();

  if (node != root_) {
    if (node->position() > parent->start()) {
      // Move values to the left sibling; inserting at the very end moves as
      // many as fit, elsewhere half of the room.
      node_type* left = parent->child(node->position() - 1);
      if (left->count() < kNodeSlots) {
        int to_move = (kNodeSlots - left->count()) /
                      (1 + (insert_position < kNodeSlots ? 1 : 0));
        to_move = std::max(1, to_move);
        if (insert_position - to_move >= node->start() ||
            left->count() + to_move < kNodeSlots) {
          left->rebalance_right_to_left(to_move, node, mutable_allocator());
          insert_position -= to_move;
          if (insert_position < node->start()) {
            insert_position = insert_position + left->count() + 1;
            node = left;
          }
          return;
        }
      }
    }
    if (node->position() < parent->finish()) {
      // Move values to the right sibling; inserting at the very front moves
      // as many as fit, elsewhere half of the room.
      node_type* right = parent->child(node->position() + 1);
      if (right->count() < kNodeSlots) {
        int to_move = (kNodeSlots - right->count()) /
                      (1 + (insert_position > node->start() ? 1 : 0));
        to_move = std::max(1, to_move);
        if (insert_position <= node->finish() - to_move ||
            right->count() + to_move < kNodeSlots) {
          node->rebalance_left_to_right(to_move, right, mutable_allocator());
          if (insert_position > node->finish()) {
            insert_position = insert_position - node->count() - 1;
            node = right;
          }
          return;
        }
      }
    }
    // Neither sibling has room: make room in the parent for the separator
    // that the split below moves up, then re-read the parent, which that
    // may have changed.
    if (parent->count() == kNodeSlots) {
      iterator parent_iter(parent, node->position());
      rebalance_or_split(&parent_iter);
      parent = node->parent();
    }
  } else {
    // The root cannot rebalance: it becomes child 0 of a new internal root,
    // which inherits its parent pointer (the leftmost leaf). Both new nodes
    // are allocated before either is linked, so that a failing allocation
    // leaves the tree as it was.
    const size_t split_size = node->is_leaf() ? node_type::LeafSize(kNodeSlots)
                                              : node_type::InternalSize();
    void* root_storage =
        node_type::AllocateNode(node_type::InternalSize(), mutable_allocator());
    base_internal::UndoUnlessCommitted free_root([&] {
      node_type::DeallocateNode(static_cast<node_type*>(root_storage),
                                node_type::InternalSize(), mutable_allocator());
    });
    void* split_storage =
        node_type::AllocateNode(split_size, mutable_allocator());
    free_root.Commit();
    node_type* new_root = node_type::InitInternal(root_storage, 0, parent);
    parent = new_root;
    parent->init_child(parent->start(), node);
    root_ = parent;
    SplitInto(node, split_storage, iter);
    return;
  }
  SplitInto(node, nullptr, iter);
}

template <typename P>
void btree<P>::SplitInto(node_type* node, void* storage, iterator* iter) {
  int& insert_position = iter->position_;
  node_type* parent = node->parent();
  node_type* split_node;
  if (node->is_leaf()) {
    split_node = storage != nullptr
                     ? node_type::InitLeaf(storage, node->position() + 1,
                                           parent, kNodeSlots)
                     : new_leaf_node(node->position() + 1, parent, kNodeSlots);
    node->template split_as<false>(insert_position, split_node,
                                   mutable_allocator());
    if (rightmost_.node == node) rightmost_.node = split_node;
  } else {
    split_node =
        storage != nullptr
            ? node_type::InitInternal(storage, node->position() + 1, parent)
            : new_internal_node(node->position() + 1, parent);
    node->template split_as<true>(insert_position, split_node,
                                  mutable_allocator());
  }
  if (insert_position > node->finish()) {
    insert_position = insert_position - node->count() - 1;
    iter->node_ = split_node;
  }
}

}  // namespace container_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_CONTAINER_INTERNAL_BTREE_H_
