// The nodes of a Cord's tree: the common header with its reference count
// and one-byte tag, the substring and external nodes, node destruction,
// and the 16-byte inline representation of a Cord.
//
// A reference counts 2 in the node's count, so a count of 2 means exactly
// one holder: such a node is "private" and may be changed in place or
// freed without a further atomic step. Shared nodes are immutable.

#ifndef OLVT_STRINGS_INTERNAL_CORD_INTERNAL_H_
#define OLVT_STRINGS_INTERNAL_CORD_INTERNAL_H_

#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace cord_internal {

// Exported for applications; nothing in the library reads it.
extern bool shallow_subcords_enabled;

// The node kinds, stored in CordRep::tag. Tags 6 to 248 are flats whose
// tag also encodes the allocated size (see cord_rep_flat.h). Tags 0, 4
// and 249 to 255 are never given to a node.
enum CordRepKind : uint8_t {
  UNUSED_0 = 0,
  SUBSTRING = 1,
  CRC = 2,
  BTREE = 3,
  UNUSED_4 = 4,
  EXTERNAL = 5,
  FLAT = 6,
  MAX_FLAT_TAG = 248,
};

// The largest number of bytes a Cord holds inline.
constexpr size_t kMaxInlineBytes = 15;

// One holder's share of a node's reference count.
constexpr int32_t kRefIncrement = 2;

struct CordRepSubstring;
struct CordRepCrc;
struct CordRepExternal;
struct CordRepFlat;
class CordRepBtree;
class CordzInfo;

// The header at the start of every node.
struct CordRep {
  CordRep() = default;
  constexpr CordRep(size_t len, uint8_t node_tag)
      : length(len), refcount(kRefIncrement), tag(node_tag), storage{} {}

  // The number of content bytes the node stands for.
  size_t length = 0;
  // The reference count, 2 per holder.
  std::atomic<int32_t> refcount{kRefIncrement};
  // The node kind.
  uint8_t tag = 0;
  // Depends on the tag: a flat's first three content bytes, a B-tree's
  // height, begin and end.
  char storage[3] = {};

  bool IsSubstring() const { return tag == SUBSTRING; }
  bool IsCrc() const { return tag == CRC; }
  bool IsBtree() const { return tag == BTREE; }
  bool IsExternal() const { return tag == EXTERNAL; }
  bool IsFlat() const { return tag >= FLAT && tag <= MAX_FLAT_TAG; }
  // Data edges are the nodes a B-tree leaf may hold.
  bool IsDataEdge() const { return IsFlat() || IsExternal() || IsSubstring(); }

  inline CordRepSubstring* substring();
  inline const CordRepSubstring* substring() const;
  inline CordRepCrc* crc();
  inline const CordRepCrc* crc() const;
  inline CordRepExternal* external();
  inline const CordRepExternal* external() const;
  inline CordRepFlat* flat();
  inline const CordRepFlat* flat() const;
  // Defined in cord_rep_btree.h.
  inline CordRepBtree* btree();
  inline const CordRepBtree* btree() const;

  // Adds a reference (relaxed: the adder already holds one) and returns
  // rep.
  static CordRep* Ref(CordRep* rep) {
    assert(rep != nullptr);
    rep->refcount.fetch_add(kRefIncrement, std::memory_order_relaxed);
    return rep;
  }

  // Drops a reference and destroys the node when it was the last one.
  // A null rep is ignored, so that an empty CRC node's missing child needs
  // no special case.
  static void Unref(CordRep* rep) {
    if (rep != nullptr && DecrementRef(rep)) Destroy(rep);
  }

  // Whether the caller holds the only reference. The acquire load makes
  // every write of the holders that let go visible.
  static bool IsPrivate(const CordRep* rep) {
    return rep->refcount.load(std::memory_order_acquire) == kRefIncrement;
  }

  // Drops a reference without destroying; returns whether it was the last.
  static bool DecrementRef(CordRep* rep) {
    if (IsPrivate(rep)) return true;
    return rep->refcount.fetch_sub(kRefIncrement, std::memory_order_acq_rel) ==
           kRefIncrement;
  }

  // Frees a node whose last reference was dropped, by its tag; a
  // substring also drops its child. An unknown tag is a fatal error.
  static void Destroy(CordRep* rep);
};

// A view of `length` bytes of `child` starting at `start`. The child is
// always a flat or an external node.
struct CordRepSubstring : public CordRep {
  size_t start = 0;
  CordRep* child = nullptr;

  // The n bytes at pos of rep, consuming the reference to rep: null for
  // n == 0, rep itself for all of it, else a new substring. A substring rep
  // is unwrapped (its child taken, the offsets added), so that no
  // substring ever wraps another. rep is a flat, an external node or a
  // substring of one of those. The node is allocated before any count
  // changes: when that fails, rep is still the caller's, unchanged.
  static inline CordRep* Substring(CordRep* rep, size_t pos, size_t n);

  // The same as a new reference, leaving the caller's reference to rep
  // alone; a failed allocation takes no reference.
  static inline CordRep* SubstringOf(CordRep* rep, size_t pos, size_t n);

 private:
  // A substring node over the n bytes at pos of rep, which must be shorter
  // than rep; the new node holds a new reference to rep's data node.
  static inline CordRepSubstring* NewOver(CordRep* rep, size_t pos, size_t n);
};

// Called with the node when the last reference to an external node goes;
// it destroys the releaser and frees the whole allocation.
using ExternalReleaserInvoker = void (*)(CordRepExternal*);

// Bytes owned elsewhere, released through releaser_invoker. The releaser
// object, if any, follows the node in the same allocation.
struct CordRepExternal : public CordRep {
  const char* base = nullptr;
  ExternalReleaserInvoker releaser_invoker = nullptr;
};

inline CordRepSubstring* CordRep::substring() {
  assert(IsSubstring());
  return static_cast<CordRepSubstring*>(this);
}
inline const CordRepSubstring* CordRep::substring() const {
  assert(IsSubstring());
  return static_cast<const CordRepSubstring*>(this);
}

inline CordRepSubstring* CordRepSubstring::NewOver(CordRep* rep, size_t pos,
                                                   size_t n) {
  assert(rep != nullptr && n > 0 && n < rep->length && pos <= rep->length - n);
  CordRepSubstring* const substring = new CordRepSubstring;
  if (rep->IsSubstring()) {
    pos += rep->substring()->start;
    rep = rep->substring()->child;
  }
  assert(rep->IsFlat() || rep->IsExternal());
  substring->length = n;
  substring->tag = SUBSTRING;
  substring->start = pos;
  substring->child = CordRep::Ref(rep);
  return substring;
}

inline CordRep* CordRepSubstring::Substring(CordRep* rep, size_t pos,
                                            size_t n) {
  assert(rep != nullptr && pos + n <= rep->length);
  if (n == 0) {
    CordRep::Unref(rep);
    return nullptr;
  }
  if (n == rep->length) return rep;
  CordRepSubstring* const substring = NewOver(rep, pos, n);
  CordRep::Unref(rep);
  return substring;
}

inline CordRep* CordRepSubstring::SubstringOf(CordRep* rep, size_t pos,
                                              size_t n) {
  assert(rep != nullptr && pos + n <= rep->length);
  if (n == 0) return nullptr;
  if (n == rep->length) return CordRep::Ref(rep);
  return NewOver(rep, pos, n);
}

inline CordRepExternal* CordRep::external() {
  assert(IsExternal());
  return static_cast<CordRepExternal*>(this);
}
inline const CordRepExternal* CordRep::external() const {
  assert(IsExternal());
  return static_cast<const CordRepExternal*>(this);
}

static_assert(sizeof(CordRep) == 16, "the node header is 16 bytes");
static_assert(offsetof(CordRep, storage) == 13,
              "flat content starts right after the tag byte");
static_assert(sizeof(CordRepSubstring) == 32, "a substring is 32 bytes");
static_assert(sizeof(CordRepExternal) == 32, "an external node is 32 bytes");

// Reports a node with an unexpected tag at FATAL severity, as
// "Unexpected node type: <tag>", and ends the process.
[[noreturn]] void LogFatalNodeType(CordRep* rep);

// The whole state of a Cord, 16 bytes. Bit 0 of byte 0 tells the forms
// apart. Inline form (bit clear): byte 0 is twice the size (0 to 15), the
// content follows from byte 1 and every byte after it is zero, so the
// empty Cord is sixteen zero bytes. Tree form (bit set): the first word is
// the sampling word (1, or the address of the Cord's sampling record plus
// 1), the second the root node.
class InlineData {
 public:
  // The sampling word of an unsampled tree.
  static constexpr uintptr_t kNotSampled = 1;

  constexpr InlineData() : bytes_{} {}
  explicit InlineData(CordRep* tree) : bytes_{} { make_tree(tree); }

  bool is_tree() const { return (bytes_[0] & 1) != 0; }
  bool is_empty() const { return bytes_[0] == 0; }

  // Inline form.
  size_t inline_size() const {
    assert(!is_tree());
    return static_cast<unsigned char>(bytes_[0]) >> 1;
  }
  const char* as_chars() const {
    assert(!is_tree());
    return bytes_ + 1;
  }
  char* as_chars() {
    assert(!is_tree());
    return bytes_ + 1;
  }
  // Records a size of n bytes (n <= 15) without touching the content.
  void set_inline_size(size_t n) {
    assert(n <= kMaxInlineBytes);
    bytes_[0] = static_cast<char>(n << 1);
  }
  // Makes this the inline form of the n bytes at data (n <= 15), zeroing
  // the bytes after them. data may lie inside this very value (a Cord
  // assigned a piece of itself): every source byte is loaded before the
  // value is stored whole. Two overlapping loads cover any n up to 15, so a
  // short assignment calls neither memmove nor memset.
  void set_inline_data(const char* data, size_t n) {
    assert(n <= kMaxInlineBytes);
    char out[16] = {};
    out[0] = static_cast<char>(n << 1);
    if (n >= 8) {
      uint64_t head, tail;
      std::memcpy(&head, data, 8);
      std::memcpy(&tail, data + n - 8, 8);
      std::memcpy(out + 1, &head, 8);
      std::memcpy(out + 1 + n - 8, &tail, 8);
    } else if (n >= 4) {
      uint32_t head, tail;
      std::memcpy(&head, data, 4);
      std::memcpy(&tail, data + n - 4, 4);
      std::memcpy(out + 1, &head, 4);
      std::memcpy(out + 1 + n - 4, &tail, 4);
    } else if (n != 0) {
      const char first = data[0], middle = data[n / 2], last = data[n - 1];
      out[1] = first;
      out[1 + n / 2] = middle;
      out[n] = last;
    }
    std::memcpy(bytes_, out, sizeof(bytes_));
  }

  // Tree form.
  CordRep* as_tree() const {
    assert(is_tree());
    CordRep* rep;
    std::memcpy(&rep, bytes_ + kTreeOffset, sizeof(rep));
    return rep;
  }
  uintptr_t sampling_word() const {
    assert(is_tree());
    uintptr_t word;
    std::memcpy(&word, bytes_, sizeof(word));
    return word;
  }
  bool is_profiled() const {
    return is_tree() && sampling_word() != kNotSampled;
  }
  // A tree that is not sampled: one test of the first word, which is odd
  // only in tree form.
  bool is_unsampled_tree() const {
    uintptr_t word;
    std::memcpy(&word, bytes_, sizeof(word));
    return word == kNotSampled;
  }
  CordzInfo* cordz_info() const {
    assert(is_profiled());
    return reinterpret_cast<CordzInfo*>(sampling_word() - 1);
  }
  // Makes this an unsampled tree over rep.
  void make_tree(CordRep* rep) {
    set_sampling_word(kNotSampled);
    set_tree(rep);
  }
  // Replaces the root, keeping the sampling word.
  void set_tree(CordRep* rep) {
    assert(is_tree());
    std::memcpy(bytes_ + kTreeOffset, &rep, sizeof(rep));
  }
  void set_cordz_info(CordzInfo* info) {
    set_sampling_word(reinterpret_cast<uintptr_t>(info) + 1);
  }
  void clear_cordz_info() { set_sampling_word(kNotSampled); }

  // The 16 bytes, for tests and copies.
  const char* bytes() const { return bytes_; }

 private:
  static constexpr size_t kTreeOffset = 8;

  void set_sampling_word(uintptr_t word) {
    std::memcpy(bytes_, &word, sizeof(word));
  }

  char bytes_[16];
};

static_assert(sizeof(InlineData) == 16, "a Cord is 16 bytes");
static_assert(sizeof(uintptr_t) == 8 && sizeof(CordRep*) == 8,
              "the tree form holds two 8-byte words");
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
// The tree form's marker bit is bit 0 of the first word, which is bit 0 of
// byte 0 only on a little-endian machine.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the inline representation assumes a little-endian machine");
#endif

}  // namespace cord_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_INTERNAL_CORD_INTERNAL_H_
