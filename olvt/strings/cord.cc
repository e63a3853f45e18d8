// The Cord front end: construction, assignment, appending and prepending,
// cutting, flattening, append buffers and the checksum state (reading and
// comparison are in cord_reading.cc). Every edit follows the same steps: an
// empty checksum node is dropped first, a checksum node is stripped before the
// contents change, a new tree goes through the sampling countdown, and an edit
// of a sampled Cord holds its record's lock.

#include "olvt/strings/cord.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include "olvt/base/attributes.h"
#include "olvt/base/internal/overlap.h"
#include "olvt/base/internal/raw_logging.h"
#include "olvt/base/internal/scope_guard.h"
#include "olvt/base/log_severity.h"
#include "olvt/strings/internal/cord_analysis.h"
#include "olvt/strings/internal/cord_rep_btree.h"
#include "olvt/strings/internal/cord_rep_crc.h"
#include "olvt/strings/internal/cord_rep_flat.h"
#include "olvt/strings/internal/cordz_functions.h"
#include "olvt/strings/internal/cordz_info.h"
#include "olvt/strings/internal/cordz_update_scope.h"
#include "olvt/strings/internal/cordz_update_tracker.h"
#include "olvt/strings/str_cat.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

using cord_internal::CordRep;
using cord_internal::CordRepBtree;
using cord_internal::CordRepCrc;
using cord_internal::CordRepExternal;
using cord_internal::CordRepFlat;
using cord_internal::CordRepSubstring;
using cord_internal::CordzInfo;
using cord_internal::CordzUpdateScope;
using cord_internal::CordzUpdateTracker;
using cord_internal::InlineData;
using cord_internal::kMaxFlatLength;
using cord_internal::kMaxFlatSize;
using cord_internal::kMaxInlineBytes;

namespace {

// Where the failed cut checks say they come from.
constexpr char kCordFile[] = "olvt/strings/cord";
constexpr int kRemovePrefixLine = 672;
constexpr int kRemoveSuffixLine = 703;
constexpr int kLengthToTagLine = 1566;

// The smallest moved string adopted instead of copied.
constexpr size_t kMinAdoptSize = 512;

[[noreturn]] void FailCut(int line, const char* what, size_t n, size_t size) {
  raw_log_internal::internal_log_function(
      LogSeverity::kFatal, kCordFile, line,
      StrCat("Check n <= size() failed: ", "Requested ", what, " size ", n,
             " exceeds Cord's size ", size));
  // An installed hook may return; the cut must not go on.
  std::abort();
}

CordRepFlat* NewFlat(std::string_view data) {
  CordRepFlat* const flat = CordRepFlat::New(data.size());
  if (!data.empty()) std::memcpy(flat->Data(), data.data(), data.size());
  flat->length = data.size();
  return flat;
}

// Holds a reference an edit has taken until the edit hands it on
// (release()); a throw before that drops it. The path that hands it on
// pays nothing: after release() the destructor's drop of null folds away.
class RefHolder {
 public:
  explicit RefHolder(CordRep* rep) : rep_(rep) {}
  RefHolder(const RefHolder&) = delete;
  RefHolder& operator=(const RefHolder&) = delete;
  ~RefHolder() { CordRep::Unref(rep_); }

  CordRep* get() const { return rep_; }
  CordRep* release() {
    CordRep* const rep = rep_;
    rep_ = nullptr;
    return rep;
  }

 private:
  CordRep* rep_;
};

// A tree holding a copy of data: null when empty, one exact flat up to the
// largest flat, else a leaf over a full flat and the rest appended.
CordRep* NewTree(std::string_view data) {
  if (data.empty()) return nullptr;
  if (data.size() <= kMaxFlatLength) return NewFlat(data);
  RefHolder first(NewFlat(data.substr(0, kMaxFlatLength)));
  RefHolder leaf(CordRepBtree::Create(first.get()));
  first.release();
  CordRep* const tree =
      CordRepBtree::Append(leaf.get()->btree(), data.substr(kMaxFlatLength), 0);
  leaf.release();
  return tree;
}

// An external node owning a moved string, in one allocation.
struct StringReleaser {
  CordRepExternal rep;
  std::string data;
};

// The node is the holder's first member, so its address is the holder's.
void ReleaseString(CordRepExternal* rep) {
  delete reinterpret_cast<StringReleaser*>(rep);
}

// The tree of a moved string: its buffer adopted when it holds at least 512
// bytes and at least half its capacity (truncating), else a copy. The
// string is left as it was when this throws; the caller clears it once the
// tree is in place (FinishMove), or gives it back (UndoMove).
CordRep* CordRepFromString(std::string&& src) {
  assert(src.size() > kMaxInlineBytes);
  if (src.size() < kMinAdoptSize || src.size() < src.capacity() / 2) {
    return NewTree(src);
  }
  auto* const holder = new StringReleaser{CordRepExternal(), std::move(src)};
  cord_internal::InitializeCordRepExternal(holder->data, &holder->rep);
  holder->rep.releaser_invoker = &ReleaseString;
  return &holder->rep;
}

void FinishMove(std::string& src) { src.clear(); }

// Frees the tree of a moved string whose edit failed, moving an adopted
// buffer back into the string.
void UndoMove(CordRep* rep, std::string& src) {
  if (rep->IsExternal() &&
      rep->external()->releaser_invoker == &ReleaseString) {
    src = std::move(reinterpret_cast<StringReleaser*>(rep)->data);
  }
  CordRep::Unref(rep);
}

// The child of a checksum node, consuming the reference to rep; any other
// node is returned as it is. A private checksum node is freed on the spot.
CordRep* RemoveCrcNode(CordRep* rep) {
  if (!rep->IsCrc()) return rep;
  CordRepCrc* const crc = rep->crc();
  CordRep* const child = crc->child;
  if (CordRep::IsPrivate(crc)) {
    crc->child = nullptr;
    CordRepCrc::Destroy(crc);
  } else {
    if (child != nullptr) CordRep::Ref(child);
    CordRep::Unref(crc);
  }
  return child;
}

// Stores a new root of an edited tree Cord, or makes it empty for null;
// the scope's record learns the new root (and ends when it is null).
void SetTreeOrEmpty(InlineData& data, CordRep* rep,
                    const CordzUpdateScope& scope) {
  if (rep == nullptr) {
    data = InlineData();
  } else {
    data.set_tree(rep);
  }
  scope.SetCordRep(rep);
}

// The root of a tree Cord about to be edited, its checksum node dropped
// first: the Cord holds the child from then on, so an edit that fails
// later leaves it valid, with its contents and without the checksum.
OLVT_ATTRIBUTE_NOINLINE CordRep* StripCrcNodeSlow(
    InlineData& data, const CordzUpdateScope& scope) {
  CordRep* const child = RemoveCrcNode(data.as_tree());
  assert(child != nullptr);
  SetTreeOrEmpty(data, child, scope);
  return child;
}

inline CordRep* StripCrcNode(InlineData& data, const CordzUpdateScope& scope) {
  CordRep* const root = data.as_tree();
  if (OLVT_PREDICT_TRUE(!root->IsCrc())) return root;
  return StripCrcNodeSlow(data, scope);
}

// An edit of a Cord's root (which the Cord keeps holding until the edit is
// committed) as a B-tree: a data edge gets a leaf of its own, which takes
// over the Cord's reference. Unless the edit took the tree (Commit()), the
// leaf goes with the guard and the reference goes back to the Cord. A class
// of its own rather than the scope guard, as it builds and holds the leaf
// that it may have to give back.
class BtreeOfRoot {
 public:
  explicit BtreeOfRoot(CordRep* root)
      : wrapped_(!root->IsBtree()),
        tree_(wrapped_ ? CordRepBtree::Create(root) : root->btree()) {}
  BtreeOfRoot(const BtreeOfRoot&) = delete;
  BtreeOfRoot& operator=(const BtreeOfRoot&) = delete;
  ~BtreeOfRoot() {
    if (wrapped_) CordRepBtree::Delete(tree_);
  }
  CordRepBtree* get() const { return tree_; }
  void Commit() { wrapped_ = false; }

 private:
  bool wrapped_;
  CordRepBtree* tree_;
};

// Takes back the last n bytes placed in the room of the last flat of
// root, whose path to that flat is private.
void TakeBackTail(CordRep* root, size_t n) {
  if (n == 0) return;
  CordRep* node = root;
  while (node->IsBtree()) {
    node->length -= n;
    node = node->btree()->Edge(CordRepBtree::kBack);
  }
  node->length -= n;
}

void UntrackIfSampled(InlineData& data) {
  if (data.is_profiled()) data.cordz_info()->Untrack();
}

// Puts src in front of the n inline bytes at data when src lies among those
// very bytes: it is copied out before they shift. Kept out of line so that
// the common prepend carries no buffer for it.
OLVT_ATTRIBUTE_NOINLINE void PrependOwnInlineBytes(char* data, size_t n,
                                                   std::string_view src) {
  char copy[kMaxInlineBytes];
  std::memcpy(copy, src.data(), src.size());
  std::memmove(data + src.size(), data, n);
  std::memcpy(data, copy, src.size());
}

}  // namespace

// ---- InlineRep.

void Cord::InlineRep::EmplaceTree(CordRep* rep, MethodIdentifier method) {
  assert(rep != nullptr);
  data_.make_tree(rep);
  const int64_t stride = cord_internal::cordz_should_profile();
  if (OLVT_PREDICT_FALSE(stride > 0)) {
    CordzInfo::TrackCord(data_, method, stride);
  }
}

CordRepFlat* Cord::InlineRep::MakeFlatWithInlineBytes() const {
  assert(!is_tree());
  const size_t size = data_.inline_size();
  CordRepFlat* const flat = CordRepFlat::New(size);
  std::memcpy(flat->Data(), data_.as_chars(), kMaxInlineBytes);
  flat->length = size;
  return flat;
}

void Cord::InlineRep::MaybeRemoveEmptyCrcNode() {
  if (!is_tree() || data_.as_tree()->length != 0) return;
  CordRep* const rep = data_.as_tree();
  UntrackIfSampled(data_);
  data_ = InlineData();
  CordRep::Unref(rep);
}

void Cord::InlineRep::UnrefTree() {
  if (!is_tree()) return;
  UntrackIfSampled(data_);
  CordRep::Unref(data_.as_tree());
}

namespace {

// Copies n bytes. Appends are mostly short: 8 to 16 bytes move as two
// overlapping words rather than through a call to memcpy.
inline void SmallCopy(char* dst, const char* src, size_t n) {
  if (n >= 8 && n <= 16) {
    uint64_t a, b;
    std::memcpy(&a, src, 8);
    std::memcpy(&b, src + n - 8, 8);
    std::memcpy(dst, &a, 8);
    std::memcpy(dst + n - 8, &b, 8);
    return;
  }
  if (n != 0) std::memcpy(dst, src, n);
}

// The common append: an unsampled Cord whose root is a private B-tree or
// flat takes as much of src as the room of its private last flat holds,
// with no record to lock and no checksum node to strip (a root of either
// kind is neither). Returns the bytes placed.
size_t AppendToTailFlat(InlineData& data, std::string_view src) {
  if (!data.is_unsampled_tree()) return 0;
  CordRep* const root = data.as_tree();
  // A root of length 0 is dropped before any append.
  if (root->length == 0 || !CordRep::IsPrivate(root)) return 0;
  if (root->IsBtree()) {
    const Span<char> room = root->btree()->GetAppendBuffer(src.size());
    SmallCopy(room.data(), src.data(), room.size());
    return room.size();
  }
  if (!root->IsFlat()) return 0;
  CordRepFlat* const flat = root->flat();
  const size_t n = std::min(src.size(), flat->Capacity() - flat->length);
  SmallCopy(flat->Data() + flat->length, src.data(), n);
  flat->length += n;
  return n;
}

}  // namespace

void Cord::InlineRep::AppendArray(std::string_view src,
                                  MethodIdentifier method) {
  if (src.empty()) return;
  const size_t placed = AppendToTailFlat(data_, src);
  if (OLVT_PREDICT_TRUE(placed == src.size())) return;
  // The rest goes the general way, which finds the last flat full.
  AppendArraySlowPath({src.data() + placed, src.size() - placed}, method,
                      placed);
}

void Cord::InlineRep::AppendArraySlowPath(std::string_view src,
                                          MethodIdentifier method,
                                          size_t placed) {
  MaybeRemoveEmptyCrcNode();
  if (!is_tree()) {
    assert(placed == 0);
    AppendArrayToInlined(src, method);
    return;
  }
  CordzUpdateScope scope(cordz_info(), method);
  CordRep* const rep = StripCrcNode(data_, scope);
  size_t appended = 0;
  if (rep->IsBtree() && CordRep::IsPrivate(rep)) {
    const Span<char> room = rep->btree()->GetAppendBuffer(src.size());
    if (!room.empty()) std::memcpy(room.data(), src.data(), room.size());
    appended = room.size();
  } else if (rep->IsFlat() && CordRep::IsPrivate(rep)) {
    CordRepFlat* const flat = rep->flat();
    appended = std::min(src.size(), flat->Capacity() - flat->length);
    if (appended != 0) {
      std::memcpy(flat->Data() + flat->length, src.data(), appended);
    }
    flat->length += appended;
  }
  if (appended == src.size()) {
    SetTreeOrEmpty(data_, rep, scope);
    return;
  }
  src.remove_prefix(appended);
  // The bytes placed in the last flat's room count only once the rest is
  // in: a failure takes them back, so the append happens whole or not.
  base_internal::UndoUnlessCommitted take_back(
      [rep, n = placed + appended] { TakeBackTail(rep, n); });
  BtreeOfRoot root(rep);
  const size_t extra =
      cord_internal::AppendExtraCapacity(rep->length, src.size());
  CordRepBtree* const tree = CordRepBtree::Append(root.get(), src, extra);
  root.Commit();
  take_back.Commit();
  SetTreeOrEmpty(data_, tree, scope);
}

void Cord::InlineRep::AppendArrayToInlined(std::string_view src,
                                           MethodIdentifier method) {
  const size_t inline_size = data_.inline_size();
  if (inline_size + src.size() <= kMaxInlineBytes) {
    std::memcpy(data_.as_chars() + inline_size, src.data(), src.size());
    data_.set_inline_size(inline_size + src.size());
    return;
  }
  CordRepFlat* const flat =
      CordRepFlat::NewImpl<kMaxFlatSize>(inline_size + src.size());
  std::memcpy(flat->Data(), data_.as_chars(), inline_size);
  const size_t appended = std::min(src.size(), flat->Capacity() - inline_size);
  std::memcpy(flat->Data() + inline_size, src.data(), appended);
  flat->length = inline_size + appended;
  if (appended == src.size()) {
    EmplaceTree(flat, method);
    return;
  }
  src.remove_prefix(appended);
  // Nothing is the Cord's before EmplaceTree: a failure frees it all.
  RefHolder first(flat);
  RefHolder leaf(CordRepBtree::Create(flat));
  first.release();
  const size_t extra =
      cord_internal::AppendExtraCapacity(flat->length, src.size());
  CordRepBtree* const tree =
      CordRepBtree::Append(leaf.get()->btree(), src, extra);
  leaf.release();
  EmplaceTree(tree, method);
}

void Cord::InlineRep::AppendTree(CordRep* tree, MethodIdentifier method) {
  assert(tree != nullptr && !tree->IsCrc());
  MaybeRemoveEmptyCrcNode();
  if (is_tree()) {
    AppendTreeToTree(tree, method);
  } else {
    AppendTreeToInlined(tree, method);
  }
}

void Cord::InlineRep::PrependTree(CordRep* tree, MethodIdentifier method) {
  assert(tree != nullptr && !tree->IsCrc());
  MaybeRemoveEmptyCrcNode();
  if (is_tree()) {
    PrependTreeToTree(tree, method);
  } else {
    PrependTreeToInlined(tree, method);
  }
}

namespace {

// A new B-tree over a flat of the n inline bytes at data.
CordRepBtree* NewLeafOfBytes(const char* data, size_t n) {
  RefHolder flat(NewFlat({data, n}));
  CordRepBtree* const leaf = CordRepBtree::Create(flat.get());
  flat.release();
  return leaf;
}

}  // namespace

void Cord::InlineRep::AppendTreeToInlined(CordRep* tree,
                                          MethodIdentifier method) {
  if (!data_.is_empty()) {
    RefHolder front(NewLeafOfBytes(data_.as_chars(), data_.inline_size()));
    tree = CordRepBtree::Append(front.get()->btree(), tree);
    front.release();
  }
  EmplaceTree(tree, method);
}

void Cord::InlineRep::PrependTreeToInlined(CordRep* tree,
                                           MethodIdentifier method) {
  if (!data_.is_empty()) {
    RefHolder back(NewLeafOfBytes(data_.as_chars(), data_.inline_size()));
    tree = CordRepBtree::Prepend(back.get()->btree(), tree);
    back.release();
  }
  EmplaceTree(tree, method);
}

void Cord::InlineRep::AppendTreeToTree(CordRep* tree, MethodIdentifier method) {
  CordzUpdateScope scope(cordz_info(), method);
  BtreeOfRoot root(StripCrcNode(data_, scope));
  CordRep* const result = CordRepBtree::Append(root.get(), tree);
  root.Commit();
  SetTreeOrEmpty(data_, result, scope);
}

void Cord::InlineRep::PrependTreeToTree(CordRep* tree,
                                        MethodIdentifier method) {
  CordzUpdateScope scope(cordz_info(), method);
  BtreeOfRoot root(StripCrcNode(data_, scope));
  CordRep* const result = CordRepBtree::Prepend(root.get(), tree);
  root.Commit();
  SetTreeOrEmpty(data_, result, scope);
}

void Cord::InlineRep::AssignSlow(const InlineRep& src) {
  assert(&src != this);
  assert(is_tree() || src.is_tree());
  if (!is_tree()) {
    data_.make_tree(CordRep::Ref(src.data_.as_tree()));
    CordzInfo::MaybeTrackCord(data_, src.data_,
                              CordzUpdateTracker::kMethodAssignCord);
    return;
  }
  CordRep* const old = data_.as_tree();
  if (src.is_tree()) {
    data_.set_tree(CordRep::Ref(src.data_.as_tree()));
    CordzInfo::MaybeTrackCord(data_, src.data_,
                              CordzUpdateTracker::kMethodAssignCord);
  } else {
    UntrackIfSampled(data_);
    data_ = src.data_;
  }
  CordRep::Unref(old);
}

// ---- Construction, assignment, destruction.

Cord::Cord(std::string_view src, MethodIdentifier method) {
  if (src.size() <= kMaxInlineBytes) {
    contents_.data_.set_inline_data(src.data(), src.size());
  } else {
    contents_.EmplaceTree(NewTree(src), method);
  }
}

template <typename T, Cord::EnableIfString<T>>
Cord::Cord(T&& src) {
  if (src.size() <= kMaxInlineBytes) {
    contents_.data_.set_inline_data(src.data(), src.size());
  } else {
    contents_.EmplaceTree(CordRepFromString(std::move(src)),
                          CordzUpdateTracker::kMethodConstructString);
    FinishMove(src);
  }
}

template Cord::Cord(std::string&& src);

Cord::Cord(const Cord& src) : contents_(src.contents_) {
  if (!contents_.is_tree()) return;
  CordRep::Ref(contents_.data_.as_tree());
  contents_.data_.clear_cordz_info();
  CordzInfo::MaybeTrackCord(contents_.data_, src.contents_.data_,
                            CordzUpdateTracker::kMethodCopyConstruct);
}

Cord& Cord::operator=(const Cord& x) {
  // Self-assignment must not re-track a sampled Cord against its own,
  // about to be freed, record.
  if (&x == this) return *this;
  if (!contents_.is_tree() && !x.contents_.is_tree()) {
    contents_.data_ = x.contents_.data_;
  } else {
    contents_.AssignSlow(x.contents_);
  }
  return *this;
}

Cord& Cord::operator=(Cord&& x) noexcept {
  if (&x == this) return *this;
  InlineRep old = contents_;
  contents_ = x.contents_;
  x.contents_.data_ = InlineData();
  old.UnrefTree();
  return *this;
}

Cord& Cord::operator=(std::string_view src) {
  constexpr MethodIdentifier kMethod = CordzUpdateTracker::kMethodAssignString;
  CordRep* const tree = contents_.tree();
  if (src.size() <= kMaxInlineBytes) {
    if (tree != nullptr) {
      UntrackIfSampled(contents_.data_);
      contents_.data_.set_inline_data(src.data(), src.size());
      CordRep::Unref(tree);
      return *this;
    }
    // src may lie inside the inline bytes themselves, which
    // set_inline_data allows.
    contents_.data_.set_inline_data(src.data(), src.size());
    return *this;
  }
  if (tree == nullptr) {
    contents_.EmplaceTree(NewTree(src), kMethod);
    return *this;
  }
  CordzUpdateScope scope(contents_.cordz_info(), kMethod);
  if (tree->IsFlat() && CordRep::IsPrivate(tree) &&
      tree->flat()->Capacity() >= src.size()) {
    // src may lie inside the flat itself.
    std::memmove(tree->flat()->Data(), src.data(), src.size());
    tree->length = src.size();
    return *this;
  }
  SetTreeOrEmpty(contents_.data_, NewTree(src), scope);
  CordRep::Unref(tree);
  return *this;
}

Cord& Cord::AssignLargeString(std::string&& src) {
  constexpr MethodIdentifier kMethod = CordzUpdateTracker::kMethodAssignString;
  CordRep* const rep = CordRepFromString(std::move(src));
  FinishMove(src);
  CordRep* const tree = contents_.tree();
  if (tree == nullptr) {
    contents_.EmplaceTree(rep, kMethod);
    return *this;
  }
  CordzUpdateScope scope(contents_.cordz_info(), kMethod);
  SetTreeOrEmpty(contents_.data_, rep, scope);
  CordRep::Unref(tree);
  return *this;
}

void Cord::Clear() {
  if (CordRep* const tree = contents_.tree()) {
    UntrackIfSampled(contents_.data_);
    contents_.data_ = InlineData();
    CordRep::Unref(tree);
  } else {
    contents_.data_ = InlineData();
  }
}

void Cord::DestroyCordSlow() { contents_.UnrefTree(); }

// ---- Appending and prepending.

void Cord::Append(std::string_view src) {
  // The room of the last flat first, without the call to AppendArray,
  // which would try it again before the general path.
  const size_t placed = AppendToTailFlat(contents_.data_, src);
  if (OLVT_PREDICT_TRUE(placed == src.size())) return;
  contents_.AppendArraySlowPath({src.data() + placed, src.size() - placed},
                                CordzUpdateTracker::kMethodAppendString,
                                placed);
}

template <typename T, Cord::EnableIfString<T>>
void Cord::Append(T&& src) {
  if (src.size() > kCopyLimit) {
    CordRep* const rep = CordRepFromString(std::move(src));
    base_internal::UndoUnlessCommitted undo(
        [rep, &src] { UndoMove(rep, src); });
    contents_.AppendTree(rep, CordzUpdateTracker::kMethodAppendString);
    undo.Commit();
    FinishMove(src);
  } else {
    contents_.AppendArray(src, CordzUpdateTracker::kMethodAppendString);
  }
}

template void Cord::Append(std::string&& src);

template <typename C>
void Cord::AppendImpl(C&& src) {
  constexpr MethodIdentifier kMethod = CordzUpdateTracker::kMethodAppendCord;
  constexpr bool kMoved = !std::is_lvalue_reference<C>::value;
  contents_.MaybeRemoveEmptyCrcNode();
  if (src.empty()) return;

  // A moved Cord without a checksum node hands over its own reference
  // once the append has succeeded; otherwise the append takes a new one,
  // which a failure drops. Either way src is unchanged by a failure.
  auto add_root = [&src](auto add) {
    CordRep* const root = src.contents_.data_.as_tree();
    const bool hand_over = kMoved && !root->IsCrc();
    CordRep* const rep =
        hand_over ? root : CordRep::Ref(cord_internal::SkipCrcNode(root));
    RefHolder taken(hand_over ? nullptr : rep);
    // A sampled record reads the root it tracks, which the add may free.
    if constexpr (kMoved) {
      UntrackIfSampled(src.contents_.data_);
      src.contents_.data_.clear_cordz_info();
    }
    add(rep);
    taken.release();
    if constexpr (kMoved) {
      src.contents_.data_ = InlineData();
      if (!hand_over) CordRep::Unref(root);
    }
  };

  if (empty()) {
    if (src.contents_.is_tree()) {
      add_root([this](CordRep* rep) { contents_.EmplaceTree(rep, kMethod); });
    } else {
      contents_.data_ = src.contents_.data_;
    }
    return;
  }
  if (src.size() <= kCopyLimit) {
    if (!src.contents_.is_tree()) {
      contents_.AppendArray(
          {src.contents_.data_.as_chars(), src.contents_.data_.inline_size()},
          kMethod);
      return;
    }
    const CordRep* const src_tree = src.contents_.data_.as_tree();
    if (src_tree->IsFlat()) {
      contents_.AppendArray({src_tree->flat()->Data(), src_tree->length},
                            kMethod);
      return;
    }
    // Gathered first, so that the bytes go in by one append (whole or not
    // at all) and a Cord appended to itself reads all of itself first.
    char bytes[kCopyLimit];
    size_t n = 0;
    for (std::string_view chunk : src.Chunks()) {
      std::memcpy(bytes + n, chunk.data(), chunk.size());
      n += chunk.size();
    }
    contents_.AppendArray({bytes, n}, CordzUpdateTracker::kMethodAppendString);
    return;
  }
  add_root([this](CordRep* rep) { contents_.AppendTree(rep, kMethod); });
}

void Cord::Append(const Cord& src) { AppendImpl(src); }

void Cord::Append(Cord&& src) {
  // Moving from itself would empty the Cord before the append: treat it as
  // a copy, so the contents end up twice.
  if (&src == this) {
    AppendImpl(static_cast<const Cord&>(src));
    return;
  }
  AppendImpl(std::move(src));
}

void Cord::Prepend(const Cord& src) {
  contents_.MaybeRemoveEmptyCrcNode();
  if (src.empty()) return;
  if (!src.contents_.is_tree()) {
    PrependArray(
        {src.contents_.data_.as_chars(), src.contents_.data_.inline_size()},
        CordzUpdateTracker::kMethodPrependString);
    return;
  }
  RefHolder rep(
      CordRep::Ref(cord_internal::SkipCrcNode(src.contents_.data_.as_tree())));
  contents_.PrependTree(rep.get(), CordzUpdateTracker::kMethodPrependCord);
  rep.release();
}

void Cord::Prepend(std::string_view src) {
  PrependArray(src, CordzUpdateTracker::kMethodPrependString);
}

template <typename T, Cord::EnableIfString<T>>
void Cord::Prepend(T&& src) {
  if (src.size() > kCopyLimit) {
    CordRep* const rep = CordRepFromString(std::move(src));
    base_internal::UndoUnlessCommitted undo(
        [rep, &src] { UndoMove(rep, src); });
    contents_.PrependTree(rep, CordzUpdateTracker::kMethodPrependString);
    undo.Commit();
    FinishMove(src);
  } else {
    PrependArray(src, CordzUpdateTracker::kMethodPrependString);
  }
}

template void Cord::Prepend(std::string&& src);

void Cord::PrependArray(std::string_view src, MethodIdentifier method) {
  contents_.MaybeRemoveEmptyCrcNode();
  if (src.empty()) return;
  if (!contents_.is_tree()) {
    const size_t inline_size = contents_.data_.inline_size();
    if (src.size() <= kMaxInlineBytes - inline_size) {
      char* const data = contents_.data_.as_chars();
      if (OLVT_PREDICT_FALSE(
              base_internal::ViewOverlaps(src, data, kMaxInlineBytes))) {
        // A view of the very bytes about to shift (the Cord itself, or a
        // piece of it).
        PrependOwnInlineBytes(data, inline_size, src);
      } else {
        std::memmove(data + src.size(), data, inline_size);
        std::memcpy(data, src.data(), src.size());
      }
      contents_.data_.set_inline_size(inline_size + src.size());
      return;
    }
  }
  RefHolder tree(NewTree(src));
  contents_.PrependTree(tree.get(), method);
  tree.release();
}

void Cord::AppendPrecise(std::string_view src, MethodIdentifier method) {
  assert(src.size() <= kMaxFlatLength);
  if (!contents_.is_tree() &&
      src.size() <= kMaxInlineBytes - contents_.data_.inline_size()) {
    contents_.AppendArray(src, method);
    return;
  }
  if (src.empty()) return;
  RefHolder flat(NewFlat(src));
  contents_.AppendTree(flat.get(), method);
  flat.release();
}

void Cord::PrependPrecise(std::string_view src, MethodIdentifier method) {
  assert(src.size() <= kMaxFlatLength);
  if (!contents_.is_tree() &&
      src.size() <= kMaxInlineBytes - contents_.data_.inline_size()) {
    PrependArray(src, method);
    return;
  }
  if (src.empty()) return;
  RefHolder flat(NewFlat(src));
  contents_.PrependTree(flat.get(), method);
  flat.release();
}

// ---- Size and memory.

size_t Cord::EstimatedMemoryUsage(
    CordMemoryAccountingMethod accounting_method) const {
  size_t total = sizeof(Cord);
  const CordRep* const tree = contents_.tree();
  if (tree == nullptr) return total;
  switch (accounting_method) {
    case CordMemoryAccountingMethod::kTotal:
      return total + cord_internal::GetEstimatedMemoryUsage(tree);
    case CordMemoryAccountingMethod::kFairShare:
      return total + cord_internal::GetEstimatedFairShareMemoryUsage(tree);
    case CordMemoryAccountingMethod::kTotalMorePrecise:
      return total + cord_internal::GetMorePreciseMemoryUsage(tree);
  }
  return total;
}

// ---- Cutting.

void Cord::RemovePrefix(size_t n) {
  if (n > size()) FailCut(kRemovePrefixLine, "prefix", n, size());
  contents_.MaybeRemoveEmptyCrcNode();
  CordRep* tree = contents_.tree();
  if (tree == nullptr) {
    const size_t new_size = contents_.data_.inline_size() - n;
    char* const data = contents_.data_.as_chars();
    std::memmove(data, data + n, new_size);
    std::memset(data + new_size, 0, kMaxInlineBytes - new_size);
    contents_.data_.set_inline_size(new_size);
    return;
  }
  CordzUpdateScope scope(contents_.cordz_info(),
                         CordzUpdateTracker::kMethodRemovePrefix);
  // The Cord holds the root until the cut is made: SubTree and Substring
  // leave it alone when they throw.
  tree = StripCrcNode(contents_.data_, scope);
  if (n >= tree->length) {
    CordRep::Unref(tree);
    tree = nullptr;
  } else if (tree->IsBtree()) {
    CordRep* const old = tree;
    tree = tree->btree()->SubTree(n, tree->length - n);
    CordRep::Unref(old);
  } else if (tree->IsSubstring() && CordRep::IsPrivate(tree)) {
    tree->substring()->start += n;
    tree->length -= n;
  } else {
    tree = CordRepSubstring::Substring(tree, n, tree->length - n);
  }
  SetTreeOrEmpty(contents_.data_, tree, scope);
}

void Cord::RemoveSuffix(size_t n) {
  if (n > size()) FailCut(kRemoveSuffixLine, "suffix", n, size());
  contents_.MaybeRemoveEmptyCrcNode();
  CordRep* tree = contents_.tree();
  if (tree == nullptr) {
    const size_t new_size = contents_.data_.inline_size() - n;
    std::memset(contents_.data_.as_chars() + new_size, 0, n);
    contents_.data_.set_inline_size(new_size);
    return;
  }
  CordzUpdateScope scope(contents_.cordz_info(),
                         CordzUpdateTracker::kMethodRemoveSuffix);
  tree = StripCrcNode(contents_.data_, scope);
  if (n >= tree->length) {
    CordRep::Unref(tree);
    tree = nullptr;
  } else if (tree->IsBtree()) {
    if (CordRepBtree::RemoveSuffixAllocates(tree->btree(), n)) {
      // RemoveSuffix would free nodes before allocating; a copy of the
      // kept bytes allocates first and lets go of the tree after.
      CordRep* const old = tree;
      tree = tree->btree()->SubTree(0, tree->length - n);
      CordRep::Unref(old);
    } else {
      tree = CordRepBtree::RemoveSuffix(tree->btree(), n);
    }
  } else if (!tree->IsExternal() && CordRep::IsPrivate(tree)) {
    tree->length -= n;
  } else {
    tree = CordRepSubstring::Substring(tree, 0, tree->length - n);
  }
  SetTreeOrEmpty(contents_.data_, tree, scope);
}

Cord Cord::Subcord(size_t pos, size_t new_size) const {
  Cord sub;
  const size_t length = size();
  if (pos > length) pos = length;
  if (new_size > length - pos) new_size = length - pos;
  if (new_size == 0) return sub;
  CordRep* tree = contents_.tree();
  if (tree == nullptr) {
    sub.contents_.data_.set_inline_data(contents_.data_.as_chars() + pos,
                                        new_size);
    return sub;
  }
  if (new_size <= kMaxInlineBytes) {
    char* out = sub.contents_.data_.as_chars();
    CharIterator it = char_begin();
    Advance(&it, pos);
    size_t left = new_size;
    while (left > 0) {
      const std::string_view chunk = ChunkRemaining(it);
      const size_t n = std::min(left, chunk.size());
      std::memcpy(out, chunk.data(), n);
      out += n;
      left -= n;
      Advance(&it, n);
    }
    sub.contents_.data_.set_inline_size(new_size);
    return sub;
  }
  tree = cord_internal::SkipCrcNode(tree);
  if (tree->IsBtree()) {
    tree = tree->btree()->SubTree(pos, new_size);
  } else {
    tree = CordRepSubstring::SubstringOf(tree, pos, new_size);
  }
  sub.contents_.data_.make_tree(tree);
  CordzInfo::MaybeTrackCord(sub.contents_.data_, contents_.data_,
                            CordzUpdateTracker::kMethodSubcord);
  return sub;
}

// ---- Flattening.

namespace {

void ReleaseArray(CordRepExternal* rep) {
  delete[] const_cast<char*>(rep->base);
  delete rep;
}

}  // namespace

std::string_view Cord::Flatten() {
  CordRep* const tree = contents_.tree();
  if (tree == nullptr) {
    return {contents_.data_.as_chars(), contents_.data_.inline_size()};
  }
  std::string_view fragment;
  if (GetFlatAux(tree, &fragment)) return fragment;
  return FlattenSlowPath();
}

std::string_view Cord::FlattenSlowPath() {
  assert(contents_.is_tree());
  const size_t total = size();
  CordRep* rep;
  char* data;
  if (total <= kMaxFlatLength) {
    CordRepFlat* const flat = CordRepFlat::New(total);
    flat->length = total;
    data = flat->Data();
    rep = flat;
  } else {
    std::unique_ptr<char[]> bytes(new char[total]);
    auto* const external = new CordRepExternal;
    data = bytes.release();
    cord_internal::InitializeCordRepExternal({data, total}, external);
    external->releaser_invoker = &ReleaseArray;
    rep = external;
  }
  CopyToArraySlowPath(data);
  CordzUpdateScope scope(contents_.cordz_info(),
                         CordzUpdateTracker::kMethodFlatten);
  CordRep* const old = contents_.data_.as_tree();
  SetTreeOrEmpty(contents_.data_, rep, scope);
  CordRep::Unref(old);
  return {data, total};
}

// ---- Checksum state.

void Cord::SetCrcCordState(crc_internal::CrcCordState state) {
  constexpr MethodIdentifier kMethod = CordzUpdateTracker::kMethodSetChecksum;
  CordRep* rep = contents_.tree();
  if (rep != nullptr && rep->length != 0) {
    CordzUpdateScope scope(contents_.cordz_info(), kMethod);
    rep = CordRepCrc::New(rep, std::move(state));
    SetTreeOrEmpty(contents_.data_, rep, scope);
    return;
  }
  // An empty Cord, or one with only a checksum: a new childless node.
  contents_.MaybeRemoveEmptyCrcNode();
  RefHolder child(contents_.data_.is_empty()
                      ? nullptr
                      : contents_.MakeFlatWithInlineBytes());
  CordRep* const crc = CordRepCrc::New(child.get(), std::move(state));
  child.release();
  contents_.EmplaceTree(crc, kMethod);
}

void Cord::SetExpectedChecksum(uint32_t crc) {
  crc_internal::CrcCordState state;
  state.mutable_rep()->prefix_crc.push_back(
      crc_internal::CrcCordState::PrefixCrc(size(), crc32c_t{crc}));
  SetCrcCordState(std::move(state));
}

const crc_internal::CrcCordState* Cord::MaybeGetCrcCordState() const {
  const CordRep* const tree = contents_.tree();
  if (tree == nullptr || !tree->IsCrc()) return nullptr;
  return &tree->crc()->checksum_state;
}

std::optional<uint32_t> Cord::ExpectedChecksum() const {
  const crc_internal::CrcCordState* const state = MaybeGetCrcCordState();
  if (state == nullptr) return std::nullopt;
  return static_cast<uint32_t>(state->Checksum());
}

// ---- Append buffers.

CordAppendBuffer::CordAppendBuffer(CordRepFlat* flat) {
  std::memcpy(bytes_, &flat, sizeof(flat));
}

CordAppendBuffer::CordAppendBuffer(CordAppendBuffer&& rhs) noexcept {
  std::memcpy(bytes_, rhs.bytes_, sizeof(bytes_));
  std::memset(rhs.bytes_, 0, sizeof(rhs.bytes_));
  rhs.bytes_[0] = 1;
}

CordAppendBuffer& CordAppendBuffer::operator=(CordAppendBuffer&& rhs) noexcept {
  if (this != &rhs) {
    CordRepFlat* const old = ReleaseFlat();
    if (old != nullptr) CordRepFlat::Delete(old);
    std::memcpy(bytes_, rhs.bytes_, sizeof(bytes_));
    std::memset(rhs.bytes_, 0, sizeof(rhs.bytes_));
    rhs.bytes_[0] = 1;
  }
  return *this;
}

CordAppendBuffer::~CordAppendBuffer() {
  CordRepFlat* const flat = ReleaseFlat();
  if (flat != nullptr) CordRepFlat::Delete(flat);
}

CordRepFlat* CordAppendBuffer::ReleaseFlat() {
  if (is_short()) return nullptr;
  CordRepFlat* flat;
  std::memcpy(&flat, bytes_, sizeof(flat));
  std::memset(bytes_, 0, sizeof(bytes_));
  bytes_[0] = 1;
  return flat;
}

char* CordAppendBuffer::data() {
  if (is_short()) return bytes_ + 1;
  CordRepFlat* flat;
  std::memcpy(&flat, bytes_, sizeof(flat));
  return flat->Data();
}

size_t CordAppendBuffer::length() const {
  if (is_short()) return static_cast<unsigned char>(bytes_[0]) >> 1;
  CordRepFlat* flat;
  std::memcpy(&flat, bytes_, sizeof(flat));
  return flat->length;
}

size_t CordAppendBuffer::capacity() const {
  if (is_short()) return kMaxInlineBytes;
  CordRepFlat* flat;
  std::memcpy(&flat, bytes_, sizeof(flat));
  return flat->Capacity();
}

std::string_view CordAppendBuffer::available() const {
  const char* base;
  if (is_short()) {
    base = bytes_ + 1;
  } else {
    CordRepFlat* flat;
    std::memcpy(&flat, bytes_, sizeof(flat));
    base = flat->Data();
  }
  return {base + length(), capacity() - length()};
}

void CordAppendBuffer::SetLength(size_t length) {
  assert(length <= capacity());
  if (is_short()) {
    bytes_[0] = static_cast<char>((length << 1) | 1);
    return;
  }
  CordRepFlat* flat;
  std::memcpy(&flat, bytes_, sizeof(flat));
  flat->length = length;
}

CordAppendBuffer CordAppendBuffer::CreateWithDefaultLimit(size_t capacity) {
  return CreateWithCapacity(0, capacity);
}

CordAppendBuffer CordAppendBuffer::CreateWithCustomLimit(size_t block_size,
                                                         size_t capacity) {
  return CreateWithCapacity(block_size, capacity);
}

CordAppendBuffer CordAppendBuffer::CreateWithCapacity(size_t block_size,
                                                      size_t capacity) {
  using cord_internal::kFlatOverhead;
  if (block_size == 0) {
    if (capacity <= kMaxInlineBytes) return CordAppendBuffer();
    return CordAppendBuffer(CordRepFlat::NewImpl<kMaxFlatSize>(capacity));
  }
  const size_t c = std::min(capacity, kCustomLimit);
  const size_t b = std::min(block_size, kCustomLimit);
  size_t allocation;
  if (c + kFlatOverhead >= b) {
    allocation = b;
  } else if (c <= kMaxFlatLength) {
    allocation = c + kFlatOverhead;
  } else if ((c & (c - 1)) == 0) {
    allocation = c;
  } else {
    // A power of two close above the request is worth its slack (the
    // header plus at most 128 bytes); otherwise the one below it.
    size_t p = 1;
    while (p <= c) p <<= 1;
    const size_t slack = p - c;
    allocation =
        slack >= kFlatOverhead && slack <= kFlatOverhead + 128 ? p : p >> 1;
  }
  // Allocations below the header give the smallest flat, never a wrapped
  // request.
  return CordAppendBuffer(CordRepFlat::NewForAllocation(allocation));
}

CordAppendBuffer Cord::GetAppendBuffer(size_t capacity, size_t min_capacity) {
  return GetAppendBufferSlowPath(0, capacity, min_capacity);
}

CordAppendBuffer Cord::GetCustomAppendBuffer(size_t block_size, size_t capacity,
                                             size_t min_capacity) {
  return GetAppendBufferSlowPath(block_size, capacity, min_capacity);
}

CordAppendBuffer Cord::GetAppendBufferSlowPath(size_t block_size,
                                               size_t capacity,
                                               size_t min_capacity) {
  if (CordRep* const tree = contents_.tree()) {
    CordzUpdateScope scope(contents_.cordz_info(),
                           CordzUpdateTracker::kMethodAppendBuffer);
    if (tree->IsBtree()) {
      const CordRepBtree::ExtractResult result =
          CordRepBtree::ExtractAppendBuffer(tree->btree(), min_capacity);
      if (result.extracted != nullptr) {
        SetTreeOrEmpty(contents_.data_, result.tree, scope);
        return CordAppendBuffer(result.extracted);
      }
    } else if (tree->IsFlat() && CordRep::IsPrivate(tree) &&
               tree->flat()->Capacity() - tree->length >= min_capacity) {
      SetTreeOrEmpty(contents_.data_, nullptr, scope);
      return CordAppendBuffer(tree->flat());
    }
    return CordAppendBuffer::CreateWithCapacity(block_size, capacity);
  }
  const size_t inline_size = contents_.data_.inline_size();
  capacity = capacity > std::numeric_limits<size_t>::max() - inline_size
                 ? std::numeric_limits<size_t>::max()
                 : capacity + inline_size;
  CordAppendBuffer buffer =
      CordAppendBuffer::CreateWithCapacity(block_size, capacity);
  std::memcpy(buffer.data(), contents_.data_.as_chars(), inline_size);
  buffer.SetLength(inline_size);
  contents_.data_ = InlineData();
  return buffer;
}

void Cord::Append(CordAppendBuffer buffer) {
  constexpr MethodIdentifier kMethod = CordzUpdateTracker::kMethodAppendBuffer;
  if (buffer.length() == 0) return;
  if (buffer.is_short()) {
    contents_.AppendArray({buffer.data(), buffer.length()}, kMethod);
    return;
  }
  RefHolder flat(buffer.ReleaseFlat());
  contents_.AppendTree(flat.get(), kMethod);
  flat.release();
}

// ---- Node helpers and test accessors.

namespace cord_internal {

void InitializeCordRepExternal(std::string_view data, CordRepExternal* rep) {
  assert(rep != nullptr);
  rep->length = data.size();
  rep->tag = EXTERNAL;
  rep->base = data.data();
}

}  // namespace cord_internal

namespace strings_internal {

size_t CordTestAccess::FlatOverhead() { return cord_internal::kFlatOverhead; }

size_t CordTestAccess::MaxFlatLength() { return kMaxFlatLength; }

size_t CordTestAccess::FlatTagToLength(uint8_t tag) {
  return cord_internal::TagToLength(tag);
}

uint8_t CordTestAccess::LengthToTag(size_t n) {
  if (n > kMaxFlatLength) {
    raw_log_internal::internal_log_function(
        LogSeverity::kFatal, kCordFile, kLengthToTagLine,
        StrCat("Check s <= kMaxFlatLength failed: ", "Invalid length ", n));
    // An installed hook may return; there is no tag to give.
    std::abort();
  }
  // Rounds down to a class boundary: a tag for describing a length, never
  // for allocating one.
  const size_t size = n + cord_internal::kFlatOverhead;
  return static_cast<uint8_t>(n < 500 ? size / 8 + 2 : size / 64 + 58);
}

size_t CordTestAccess::SizeofCordRepExternal() {
  return sizeof(CordRepExternal);
}

size_t CordTestAccess::SizeofCordRepSubstring() {
  return sizeof(CordRepSubstring);
}

}  // namespace strings_internal

OLVT_NAMESPACE_END
}  // namespace olvt
