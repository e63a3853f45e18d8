// The Cord B-tree: the node that holds a long Cord's data edges in a
// persistent tree of up to six edges per node, and the operations that
// build, edit, slice, validate and dump such trees.
//
// Trees are persistent. A node whose count says it has one holder
// ("private") may be changed in place when every node above it is private
// too; any other node is copied first. Every editing function consumes the
// caller's reference to its input tree and returns one to its result, so
// an edit never changes what another holder sees.
//
// Leaves (height 0) hold data edges: flats, external nodes and substrings
// of those. Inner nodes hold B-trees one level lower. A tree is at most
// kMaxHeight high, so a path from the root to a leaf has at most kMaxDepth
// nodes.

#ifndef OLVT_STRINGS_INTERNAL_CORD_REP_BTREE_H_
#define OLVT_STRINGS_INTERNAL_CORD_REP_BTREE_H_

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string_view>

#include "olvt/base/attributes.h"
#include "olvt/base/config.h"
#include "olvt/base/span.h"
#include "olvt/strings/internal/cord_internal.h"
#include "olvt/strings/internal/cord_rep_flat.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace cord_internal {

// Switches on or off the recursive validation of every node by shallow
// IsValid() calls as well. Off by default; meant for tests and debugging.
void SetCordBtreeExhaustiveValidation(bool do_exhaustive_validation);
bool IsCordBtreeExhaustiveValidationEnabled();

// The extra capacity that an append of `added` bytes to a tree of
// `tree_length` bytes asks for in its flats: a tenth of the tree less what
// is added, and 0 when the addition is larger (a plain unsigned difference
// would wrap to a huge request).
constexpr size_t AppendExtraCapacity(size_t tree_length, size_t added) {
  return tree_length / 10 > added ? tree_length / 10 - added : 0;
}

class CordRepBtreeNavigator;

class CordRepBtree : public CordRep {
 public:
  // The end of a node an operation works at: the front edge is
  // edges[begin], the back edge edges[end - 1].
  enum EdgeType { kFront, kBack };

  // What editing one node did: changed it in place, replaced it by a
  // changed private copy, or (the node being full) made a new sibling
  // node to be added one level up.
  enum Action { kUpdatedInPlace, kCopiedNode, kSplitOff };

  struct OpResult {
    CordRepBtree* tree;
    Action action;
  };

  // A position inside a node: the edge's index and a byte count in it.
  struct Position {
    size_t index;
    size_t n;
  };

  // A copied prefix or suffix and its height, -1 for a data edge.
  struct CopyResult {
    CordRep* edge;
    int height;
  };

  // The result of ExtractAppendBuffer.
  struct ExtractResult {
    CordRep* tree;
    CordRepFlat* extracted;
  };

  // Edges per node.
  static constexpr size_t kMaxCapacity = 6;
  // Height of the highest tree; a path holds at most kMaxDepth nodes.
  static constexpr int kMaxHeight = 11;
  static constexpr int kMaxDepth = kMaxHeight + 1;

  // A new node over one edge: a leaf over a data edge, or a node one level
  // above a B-tree. Takes over the reference to rep.
  static CordRepBtree* New(CordRep* rep);
  // A new node over two trees of the same height (references taken over).
  static CordRepBtree* New(CordRepBtree* front, CordRepBtree* back);

  // A tree holding rep's data (reference consumed). A B-tree is returned
  // as it is; a data edge becomes the only edge of a new leaf. Never given
  // a CRC node.
  static CordRepBtree* Create(CordRep* rep);

  // Adds rep (consumed) at the back or the front: a data edge as one edge,
  // a B-tree by merging the two trees.
  static CordRepBtree* Append(CordRepBtree* tree, CordRep* rep);
  static CordRepBtree* Prepend(CordRepBtree* tree, CordRep* rep);

  // Copies data into new flats added at the back or the front. The flat
  // receiving the last part of the data is sized for it plus `extra`
  // bytes of spare room, capped at a 4 KiB flat.
  static CordRepBtree* Append(CordRepBtree* tree, std::string_view data,
                              size_t extra = 0);
  static CordRepBtree* Prepend(CordRepBtree* tree, std::string_view data,
                               size_t extra = 0);

  // Joins two trees, left's data before right's.
  static CordRepBtree* MergeTrees(CordRepBtree* left, CordRepBtree* right);

  // Repacks every data edge of tree (consumed) into a fresh tree whose
  // nodes are full except along the right spine.
  static CordRepBtree* Rebuild(CordRepBtree* tree);

  // Drops the last n bytes of tree (consumed). The result may be a single
  // data edge, or null when nothing is left.
  static CordRep* RemoveSuffix(CordRepBtree* tree, size_t n);
  // Whether RemoveSuffix(tree, n) would allocate (a copy of a shared node
  // or a substring): it may then throw with the tree partly consumed.
  static bool RemoveSuffixAllocates(const CordRepBtree* tree, size_t n);

  // A new reference to a tree or data edge holding the n bytes from
  // offset (n <= length - offset); null for n == 0. The tree itself is
  // not changed.
  CordRep* SubTree(size_t offset, size_t n);

  // The first n bytes (0 < n <= length) as a new reference. With folding,
  // a prefix inside one edge is returned as that edge (or a substring of
  // it) with its own height.
  CopyResult CopyPrefix(size_t n, bool allow_folding = true);
  // The bytes from offset (offset < length) to the end as a new
  // reference; a suffix inside one back edge folds to that edge.
  CopyResult CopySuffix(size_t offset);

  // Writable room of up to `size` bytes at the end of the last flat, when
  // the whole path to it is private and the flat has room; the tree's
  // lengths already count the bytes handed out. Empty otherwise. The
  // caller has found the root private.
  inline Span<char> GetAppendBuffer(size_t size);

  // Detaches the last flat when the whole path to it is private and it
  // has at least extra_capacity bytes of spare room. The tree left behind
  // may be a single data edge or null. Without such a flat the result is
  // {tree, null}.
  static ExtractResult ExtractAppendBuffer(CordRepBtree* tree,
                                           size_t extra_capacity);

  // Whether the tree is one leaf with one edge, and that edge's data.
  bool IsFlat(std::string_view* fragment) const;
  // Whether the n bytes at offset lie in one data edge, and those bytes.
  bool IsFlat(size_t offset, size_t n, std::string_view* fragment) const;

  // The byte at offset (< length).
  char GetCharacter(size_t offset) const;

  // Checks the invariants of tree, logging the first broken one at ERROR
  // severity. Children are checked too unless `shallow` is set and
  // exhaustive validation is off.
  static bool IsValid(const CordRepBtree* tree, bool shallow = false);

  // Writes a description of rep's tree, one node a line, with up to 60
  // bytes of each data edge when include_contents is set.
  static void Dump(const CordRep* rep, std::string_view label,
                   bool include_contents, std::ostream& stream);
  static void Dump(const CordRep* rep, std::string_view label,
                   std::ostream& stream);
  static void Dump(const CordRep* rep, std::ostream& stream);

  // Frees a tree whose last reference was dropped, dropping one reference
  // of each edge.
  static void Destroy(CordRepBtree* tree);

  // Frees the node alone, leaving its edges' references to the caller.
  static void Delete(CordRepBtree* tree) { delete tree; }

  // Whether rep may be an edge of a leaf.
  static bool IsDataEdge(const CordRep* rep) {
    if (rep->IsFlat() || rep->IsExternal()) return true;
    if (!rep->IsSubstring()) return false;
    const CordRep* child = static_cast<const CordRepSubstring*>(rep)->child;
    return child->IsFlat() || child->IsExternal();
  }

  // The bytes of a data edge.
  static std::string_view EdgeData(const CordRep* edge);

  int height() const { return static_cast<uint8_t>(storage[0]); }
  size_t begin() const { return static_cast<uint8_t>(storage[1]); }
  size_t back() const { return end() - 1; }
  size_t end() const { return static_cast<uint8_t>(storage[2]); }
  size_t size() const { return end() - begin(); }
  size_t capacity() const { return kMaxCapacity; }

  CordRep* Edge(size_t index) const {
    assert(index >= begin() && index < end());
    return edges_[index];
  }
  CordRep* Edge(EdgeType edge_type) const {
    return edges_[edge_type == kFront ? begin() : back()];
  }
  Span<CordRep* const> Edges() const { return Edges(begin(), end()); }
  Span<CordRep* const> Edges(size_t from, size_t to) const {
    assert(from <= to && to <= end());
    return Span<CordRep* const>(edges_ + from, to - from);
  }

  // Edge lookups within this node; see the definitions.
  Position IndexOf(size_t offset) const;
  Position IndexBefore(Position front, size_t n) const;
  Position IndexBeyond(size_t offset) const;
  // The edge holding the last byte of the first `length` bytes, and the
  // bytes of it those include.
  Position IndexOfLength(size_t length) const;

 private:
  friend class CordRepBtreeNavigator;
  friend struct PathEnds;
  friend struct RebuildOps;
  friend struct SuffixOps;
  template <EdgeType>
  friend struct StackOperations;

  CordRepBtree() = default;
  ~CordRepBtree() = default;

  // An empty node of the given height.
  static CordRepBtree* NewNode(int height);

  void set_height(int height) { storage[0] = static_cast<char>(height); }
  void set_begin(size_t begin) { storage[1] = static_cast<char>(begin); }
  void set_end(size_t end) { storage[2] = static_cast<char>(end); }

  // Slides the live edges to begin at 0, or to end at kMaxCapacity.
  void AlignBegin();
  void AlignEnd();

  // Adds edge at the given end; the node must have room.
  template <EdgeType edge_type>
  void Add(CordRep* edge);
  // Adds edges, in order, at the given end.
  template <EdgeType edge_type>
  void Add(Span<CordRep* const> edges);

  // This node (owned) or a copy referencing every live edge.
  OpResult ToOpResult(bool owned);
  // A copy of the node with a new reference on every live edge.
  CordRepBtree* Copy() const;
  // A copy of edges [begin, end) or [begin, end()) with new references and
  // the given length.
  CordRepBtree* CopyBeginTo(size_t end, size_t new_length) const;
  CordRepBtree* CopyToEndFrom(size_t begin, size_t new_length) const;

  template <EdgeType edge_type>
  OpResult AddEdge(bool owned, CordRep* edge, size_t delta);
  template <EdgeType edge_type>
  OpResult SetEdge(bool owned, CordRep* edge, size_t delta);

  // Copies data into new flats at the given end while the node has room;
  // returns the data not placed.
  template <EdgeType edge_type>
  std::string_view AddData(std::string_view data, size_t extra);
  // A new leaf holding as much of data as six flats hold.
  template <EdgeType edge_type>
  static CordRepBtree* NewLeaf(std::string_view data, size_t extra);

  template <EdgeType edge_type>
  static CordRepBtree* AddCordRep(CordRepBtree* tree, CordRep* rep);
  template <EdgeType edge_type>
  static CordRepBtree* AddData(CordRepBtree* tree, std::string_view data,
                               size_t extra);
  template <EdgeType edge_type>
  static CordRepBtree* Merge(CordRepBtree* dst, CordRepBtree* src);

  static CordRepBtree* CreateSlow(CordRep* rep);
  static CordRepBtree* AppendSlow(CordRepBtree* tree, CordRep* rep);
  static CordRepBtree* PrependSlow(CordRepBtree* tree, CordRep* rep);

  // The walk of GetAppendBuffer, for any height.
  inline Span<char> GetAppendBufferImpl(size_t size);
  Span<char> GetAppendBufferSlow(size_t size);

  CordRep* edges_[kMaxCapacity];
};

static_assert(sizeof(CordRepBtree) == 64, "a B-tree node is 64 bytes");

inline CordRepBtree* CordRep::btree() {
  assert(IsBtree());
  return static_cast<CordRepBtree*>(this);
}
inline const CordRepBtree* CordRep::btree() const {
  assert(IsBtree());
  return static_cast<const CordRepBtree*>(this);
}

inline Span<char> CordRepBtree::GetAppendBufferImpl(size_t size) {
  assert(IsPrivate(this));
  // One walk down the back edges: each node, found private, counts the
  // bytes before it is known that the last flat takes them all, so the
  // common append touches every node once. A shortfall (a shared edge, a
  // last edge that is no private flat, less room than asked for) is taken
  // back by a second walk over the nodes changed; lengths are unsigned, so
  // the sum and the take-back are exact even where the sum wraps.
  CordRepBtree* node = this;
  node->length += size;
  CordRep* edge = node->Edge(kBack);
  for (int h = height(); h > 0 && IsPrivate(edge); --h) {
    node = edge->btree();
    node->length += size;
    edge = node->Edge(kBack);
  }
  size_t delta = 0;
  if (node->height() == 0 && edge->IsFlat() && IsPrivate(edge)) {
    const size_t spare = edge->flat()->Capacity() - edge->length;
    delta = size < spare ? size : spare;
  }
  if (OLVT_PREDICT_FALSE(delta != size)) {
    for (CordRepBtree* n = this;; n = n->Edge(kBack)->btree()) {
      n->length -= size - delta;
      if (n == node) break;
    }
    if (delta == 0) return {};
  }
  CordRepFlat* const flat = edge->flat();
  Span<char> buffer(flat->Data() + flat->length, delta);
  flat->length += delta;
  return buffer;
}

inline Span<char> CordRepBtree::GetAppendBuffer(size_t size) {
  // Trees of up to four levels walk inline; deeper ones take the same walk
  // out of line, which keeps the inline copy in each caller small.
  if (height() > 3) return GetAppendBufferSlow(size);
  return GetAppendBufferImpl(size);
}

// Walks a tree edge by edge: the current data edge is the edge index[0] of
// the leaf node[0], and node[height] is the root. Holds no references; the
// tree must outlive it.
class CordRepBtreeNavigator {
 public:
  // A data edge and an offset inside it.
  struct Position {
    CordRep* edge;
    size_t n;
  };

  // A tree (or data edge) read from the tree, and the offset inside the
  // navigator's new current edge where the read ended.
  struct ReadResult {
    CordRep* tree;
    size_t n;
  };

  // Whether the navigator has been set up on a tree.
  explicit operator bool() const { return height_ >= 0; }

  // The root of the tree navigated.
  CordRepBtree* btree() const {
    return height_ >= 0 ? node_[height_] : nullptr;
  }

  // The current data edge.
  CordRep* Current() const {
    assert(height_ >= 0);
    return node_[0]->Edge(index_[0]);
  }

  // Sets up on tree at its first data edge, and returns that edge.
  inline CordRep* InitFirst(CordRepBtree* tree);
  // Sets up on tree at the data edge holding offset.
  inline Position InitOffset(CordRepBtree* tree, size_t offset);
  // Moves to the next data edge; null after the last.
  inline CordRep* Next();

  // Moves n bytes forward from the start of the current edge; returns the
  // edge reached and the offset in it, or {null, bytes left over} when the
  // tree ends first.
  Position Skip(size_t n);

  // Reads n bytes starting edge_offset bytes into the current edge as a
  // new reference, leaving the navigator on the edge where the read ended.
  // Returns {null, bytes missing} when the tree ends first.
  ReadResult Read(size_t edge_offset, size_t n);

  void Reset() { height_ = -1; }

 private:
  CordRep* NextUp();

  int height_ = -1;
  uint8_t index_[CordRepBtree::kMaxDepth];
  CordRepBtree* node_[CordRepBtree::kMaxDepth];
};

inline CordRep* CordRepBtreeNavigator::InitFirst(CordRepBtree* tree) {
  int height = height_ = tree->height();
  size_t index = tree->begin();
  node_[height] = tree;
  index_[height] = static_cast<uint8_t>(index);
  while (--height >= 0) {
    tree = tree->Edge(index)->btree();
    node_[height] = tree;
    index = tree->begin();
    index_[height] = static_cast<uint8_t>(index);
  }
  return node_[0]->Edge(index);
}

inline CordRepBtreeNavigator::Position CordRepBtreeNavigator::InitOffset(
    CordRepBtree* tree, size_t offset) {
  assert(offset < tree->length);
  int height = height_ = tree->height();
  while (true) {
    const CordRepBtree::Position pos = tree->IndexOf(offset);
    node_[height] = tree;
    index_[height] = static_cast<uint8_t>(pos.index);
    offset = pos.n;
    if (height-- == 0) return {tree->Edge(pos.index), offset};
    tree = tree->Edge(pos.index)->btree();
  }
}

inline CordRep* CordRepBtreeNavigator::Next() {
  CordRepBtree* const leaf = node_[0];
  if (index_[0] + 1u == leaf->end()) return NextUp();
  return leaf->Edge(++index_[0]);
}

// Reads a tree chunk by chunk, and reads sub-trees of it, for the Cord's
// chunk iterator. `remaining` counts the bytes after the current chunk.
class CordRepBtreeReader {
 public:
  using ReadResult = CordRepBtreeNavigator::ReadResult;

  explicit operator bool() const { return static_cast<bool>(navigator_); }
  CordRepBtree* btree() const { return navigator_.btree(); }
  // The current data edge.
  CordRep* node() const { return navigator_.Current(); }
  size_t remaining() const { return remaining_; }
  void Reset() { navigator_.Reset(); }

  // Sets up on tree; returns the first chunk.
  inline std::string_view Init(CordRepBtree* tree);
  // Returns the next chunk; remaining() must be above 0.
  inline std::string_view Next();
  // Moves to the data edge holding offset (< the tree's length), descending
  // afresh from the root; returns the chunk from offset to the edge's end.
  inline std::string_view Seek(size_t offset);

  // Reads n bytes as a new reference into `tree`, starting chunk_size
  // bytes before the end of the current edge (chunk_size being the unread
  // rest of the current chunk, 0 when it was used up). Returns the unread
  // part of the chunk where the read ended, empty at the end of the tree.
  std::string_view Read(size_t n, size_t chunk_size, CordRep*& tree);

 private:
  size_t remaining_ = 0;
  CordRepBtreeNavigator navigator_;
};

inline std::string_view CordRepBtreeReader::Init(CordRepBtree* tree) {
  assert(tree != nullptr);
  const CordRep* const edge = navigator_.InitFirst(tree);
  remaining_ = tree->length - edge->length;
  return CordRepBtree::EdgeData(edge);
}

inline std::string_view CordRepBtreeReader::Next() {
  assert(remaining_ > 0);
  const CordRep* const edge = navigator_.Next();
  assert(edge != nullptr);
  remaining_ -= edge->length;
  return CordRepBtree::EdgeData(edge);
}

inline std::string_view CordRepBtreeReader::Seek(size_t offset) {
  CordRepBtree* const tree = navigator_.btree();
  assert(tree != nullptr && offset < tree->length);
  const CordRepBtreeNavigator::Position pos =
      navigator_.InitOffset(tree, offset);
  const std::string_view chunk = CordRepBtree::EdgeData(pos.edge).substr(pos.n);
  remaining_ = tree->length - offset - chunk.size();
  return chunk;
}

}  // namespace cord_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_INTERNAL_CORD_REP_BTREE_H_
