// olvt::Cord, a rope string: a 16-byte value that holds up to 15 bytes
// inline and longer contents as a reference to a tree of shared, immutable
// chunks. Copies, sub-Cords and appends of large pieces share chunks instead
// of copying bytes, so a Cord suits large text built and cut piecewise.
//
//   olvt::Cord cord("Hello, ");
//   cord.Append(big_string);              // shares or copies, by size
//   olvt::Cord tail = cord.Subcord(7, cord.size() - 7);
//   for (std::string_view chunk : tail.Chunks()) Write(chunk);
//
// A Cord value belongs to one thread at a time; distinct Cords sharing
// chunks may be used on different threads freely.

#ifndef OLVT_STRINGS_CORD_H_
#define OLVT_STRINGS_CORD_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "olvt/base/config.h"
#include "olvt/crc/internal/crc_cord_state.h"
#include "olvt/functional/function_ref.h"
#include "olvt/strings/internal/cord_internal.h"
#include "olvt/strings/internal/cord_rep_btree.h"
#include "olvt/strings/internal/cordz_update_tracker.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

class Cord;
class CordTestPeer;

// How Cord::EstimatedMemoryUsage counts nodes shared with other Cords.
enum class CordMemoryAccountingMethod {
  // Every node reached, in full, each time it is reached.
  kTotal,
  // Each node divided among the references that share it.
  kFairShare,
  // Every distinct node once.
  kTotalMorePrecise,
};

// A writable buffer that a caller fills and then appends to a Cord without
// a further copy (Cord::Append(CordAppendBuffer)). Small buffers (up to 15
// bytes) live inside the value itself.
class CordAppendBuffer {
 public:
  // The largest block size and capacity honoured.
  static constexpr size_t kCustomLimit = 64 << 10;

  CordAppendBuffer() noexcept = default;
  CordAppendBuffer(CordAppendBuffer&& rhs) noexcept;
  CordAppendBuffer& operator=(CordAppendBuffer&& rhs) noexcept;
  CordAppendBuffer(const CordAppendBuffer&) = delete;
  CordAppendBuffer& operator=(const CordAppendBuffer&) = delete;
  ~CordAppendBuffer();

  // A buffer able to hold at least `capacity` bytes where that fits one
  // normal chunk; `block_size` > 0 picks chunk sizes up to it.
  static CordAppendBuffer CreateWithDefaultLimit(size_t capacity);
  static CordAppendBuffer CreateWithCustomLimit(size_t block_size,
                                                size_t capacity);

  char* data();
  size_t length() const;
  size_t capacity() const;
  // Writable room after the content.
  std::string_view available() const;
  void SetLength(size_t length);
  void IncreaseLengthBy(size_t n) { SetLength(length() + n); }

 private:
  friend class Cord;
  friend class CordTestPeer;

  explicit CordAppendBuffer(cord_internal::CordRepFlat* flat);
  // Hands the flat over (null for the short form, whose bytes stay here).
  cord_internal::CordRepFlat* ReleaseFlat();
  bool is_short() const { return (bytes_[0] & 1) != 0; }

  static CordAppendBuffer CreateWithCapacity(size_t block_size,
                                             size_t capacity);

  // Byte 0 odd: the short form, byte 0 = length * 2 + 1 and the bytes in 1
  // to 15. Otherwise the first word points at a private flat (whose
  // address is even).
  alignas(8) char bytes_[16] = {1};
};

class Cord {
 private:
  using MethodIdentifier = cord_internal::CordzUpdateTracker::MethodIdentifier;
  template <typename T>
  using EnableIfString =
      std::enable_if_t<std::is_same<T, std::string>::value, int>;

 public:
  // ---- Construction, assignment and destruction.
  constexpr Cord() noexcept {}
  Cord(const Cord& src);
  Cord(Cord&& src) noexcept : contents_(src.contents_) {
    src.contents_.data_ = cord_internal::InlineData();
  }
  explicit Cord(std::string_view src)
      : Cord(src, cord_internal::CordzUpdateTracker::kMethodConstructString) {}
  // Adopts the string's buffer when it holds at least 512 bytes and wastes
  // at most half of its capacity. The moved-string overloads are templates
  // so that text of other types (a literal, a const std::string&) still
  // picks the std::string_view overload unambiguously; the one instance,
  // for std::string, lives in the library.
  template <typename T, EnableIfString<T> = 0>
  explicit Cord(T&& src);

  ~Cord() {
    if (contents_.is_tree()) DestroyCordSlow();
  }

  Cord& operator=(const Cord& x);
  Cord& operator=(Cord&& x) noexcept;
  Cord& operator=(std::string_view src);
  template <typename T, EnableIfString<T> = 0>
  Cord& operator=(T&& src) {
    if (src.size() <= kCopyLimit) return operator=(std::string_view(src));
    return AssignLargeString(static_cast<std::string&&>(src));
  }

  void swap(Cord& other) noexcept {
    const cord_internal::InlineData tmp = contents_.data_;
    contents_.data_ = other.contents_.data_;
    other.contents_.data_ = tmp;
  }
  friend void swap(Cord& a, Cord& b) noexcept { a.swap(b); }

  // Makes the Cord empty, dropping its checksum state.
  void Clear();

  // ---- Appending and prepending. Pieces of up to 511 bytes are copied,
  // larger ones shared. Appending a Cord to itself doubles its contents.
  void Append(const Cord& src);
  void Append(Cord&& src);
  void Append(std::string_view src);
  template <typename T, EnableIfString<T> = 0>
  void Append(T&& src);
  void Append(CordAppendBuffer buffer);

  void Prepend(const Cord& src);
  void Prepend(std::string_view src);
  template <typename T, EnableIfString<T> = 0>
  void Prepend(T&& src);

  // ---- Cutting. RemovePrefix and RemoveSuffix end the process when n
  // exceeds the size.
  void RemovePrefix(size_t n);
  void RemoveSuffix(size_t n);
  // The new_size bytes at pos, both clamped to the Cord.
  Cord Subcord(size_t pos, size_t new_size) const;

  // ---- Size and memory.
  size_t size() const { return contents_.size(); }
  bool empty() const { return size() == 0; }
  size_t EstimatedMemoryUsage(CordMemoryAccountingMethod accounting_method =
                                  CordMemoryAccountingMethod::kTotal) const;

  // ---- Reading.
  class ChunkIterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = std::string_view;
    using difference_type = ptrdiff_t;
    using pointer = const value_type*;
    using reference = value_type;

    ChunkIterator() = default;

    ChunkIterator& operator++();
    ChunkIterator operator++(int) {
      ChunkIterator tmp(*this);
      operator++();
      return tmp;
    }
    bool operator==(const ChunkIterator& other) const {
      return bytes_remaining_ == other.bytes_remaining_;
    }
    bool operator!=(const ChunkIterator& other) const {
      return !(*this == other);
    }
    reference operator*() const { return current_chunk_; }
    pointer operator->() const { return &current_chunk_; }

   private:
    friend class Cord;
    friend class CharIterator;
    friend class CordTestPeer;

    explicit ChunkIterator(const Cord* cord);
    void InitTree(cord_internal::CordRep* tree);
    void AdvanceBytes(size_t n);
    ChunkIterator& AdvanceBytesBtree(size_t n);
    Cord AdvanceAndReadBytes(size_t n);

    std::string_view current_chunk_;
    cord_internal::CordRep* current_leaf_ = nullptr;
    size_t bytes_remaining_ = 0;
    cord_internal::CordRepBtreeReader btree_reader_;
  };

  ChunkIterator chunk_begin() const { return ChunkIterator(this); }
  ChunkIterator chunk_end() const { return ChunkIterator(); }

  class ChunkRange {
   public:
    explicit ChunkRange(const Cord* cord) : cord_(cord) {}
    ChunkIterator begin() const { return cord_->chunk_begin(); }
    ChunkIterator end() const { return cord_->chunk_end(); }

   private:
    const Cord* cord_;
  };
  // for (std::string_view chunk : cord.Chunks()) ...; never an empty chunk.
  ChunkRange Chunks() const { return ChunkRange(this); }

  class CharIterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CharIterator() = default;

    CharIterator& operator++() {
      chunk_iterator_.AdvanceBytes(1);
      return *this;
    }
    CharIterator operator++(int) {
      CharIterator tmp(*this);
      operator++();
      return tmp;
    }
    bool operator==(const CharIterator& other) const {
      return chunk_iterator_ == other.chunk_iterator_;
    }
    bool operator!=(const CharIterator& other) const {
      return !(*this == other);
    }
    reference operator*() const { return *chunk_iterator_->data(); }
    pointer operator->() const { return chunk_iterator_->data(); }

   private:
    friend class Cord;
    friend class CordTestPeer;
    explicit CharIterator(const Cord* cord);
    ChunkIterator chunk_iterator_;
  };

  CharIterator char_begin() const { return CharIterator(this); }
  CharIterator char_end() const { return CharIterator(); }

  class CharRange {
   public:
    explicit CharRange(const Cord* cord) : cord_(cord) {}
    CharIterator begin() const { return cord_->char_begin(); }
    CharIterator end() const { return cord_->char_end(); }

   private:
    const Cord* cord_;
  };
  CharRange Chars() const { return CharRange(this); }

  // The next n_bytes as a Cord, moving *it past them. Requires n_bytes to
  // be at most the number of bytes from *it to the end: nothing is
  // clamped, asking for more is undefined behaviour (the returned Cord can
  // crash when used), and only debug builds assert it.
  static Cord AdvanceAndRead(CharIterator* it, size_t n_bytes) {
    return it->chunk_iterator_.AdvanceAndReadBytes(n_bytes);
  }
  // Moves *it n_bytes forward, with AdvanceAndRead's precondition: n_bytes
  // is at most the number of bytes from *it to the end, else undefined.
  static void Advance(CharIterator* it, size_t n_bytes) {
    it->chunk_iterator_.AdvanceBytes(n_bytes);
  }
  // The rest of the chunk *it stands in.
  static std::string_view ChunkRemaining(const CharIterator& it) {
    return *it.chunk_iterator_;
  }

  // Calls callback with each chunk in order.
  void ForEachChunk(FunctionRef<void(std::string_view)> callback) const;

  // The byte at i (< size()).
  char operator[](size_t i) const;

  // The contents when they are one contiguous run of bytes.
  std::optional<std::string_view> TryFlat() const;
  // Makes the contents one contiguous run and returns it; drops the
  // checksum state.
  std::string_view Flatten();

  explicit operator std::string() const;

  // ---- Searching and comparing.
  CharIterator Find(std::string_view needle) const;
  CharIterator Find(const Cord& needle) const;
  bool Contains(std::string_view needle) const;
  bool Contains(const Cord& needle) const;
  bool StartsWith(std::string_view prefix) const;
  bool StartsWith(const Cord& prefix) const;
  bool EndsWith(std::string_view suffix) const;
  bool EndsWith(const Cord& suffix) const;

  // -1, 0 or 1 as the contents sort before, with or after rhs, bytewise.
  int Compare(std::string_view rhs) const;
  int Compare(const Cord& rhs) const { return CompareImpl(rhs); }

  friend bool operator==(const Cord& lhs, const Cord& rhs);
  friend bool operator==(const Cord& lhs, std::string_view rhs);

  // ---- Checksum state. Any later edit of the contents drops it.
  void SetExpectedChecksum(uint32_t crc);
  std::optional<uint32_t> ExpectedChecksum() const;
  void SetCrcCordState(crc_internal::CrcCordState state);
  const crc_internal::CrcCordState* MaybeGetCrcCordState() const;

  // ---- Append buffers: take the Cord's last chunk as a buffer when it has
  // at least min_capacity bytes of room, else a new buffer.
  CordAppendBuffer GetAppendBuffer(size_t capacity, size_t min_capacity = 16);
  CordAppendBuffer GetCustomAppendBuffer(size_t block_size, size_t capacity,
                                         size_t min_capacity = 16);

 private:
  friend class CordTestPeer;
  friend void CopyCordToString(const Cord& src, std::string* dst);
  friend void AppendCordToString(const Cord& src, std::string* dst);
  template <typename Result, typename RHS>
  friend Result GenericCompare(const Cord& lhs, const RHS& rhs,
                               size_t size_to_compare);

  // Pieces of at most this many bytes are copied rather than shared.
  static constexpr size_t kCopyLimit = 511;

  class InlineRep {
   public:
    constexpr InlineRep() = default;
    InlineRep(const InlineRep&) = default;
    InlineRep& operator=(const InlineRep&) = default;

    bool is_tree() const { return data_.is_tree(); }
    size_t size() const {
      return is_tree() ? data_.as_tree()->length : data_.inline_size();
    }
    cord_internal::CordRep* tree() const {
      return is_tree() ? data_.as_tree() : nullptr;
    }
    cord_internal::CordzInfo* cordz_info() const {
      return data_.is_profiled() ? data_.cordz_info() : nullptr;
    }
    bool IsSame(const InlineRep& other) const {
      return std::memcmp(data_.bytes(), other.data_.bytes(), 16) == 0;
    }

    void AppendArray(std::string_view src, MethodIdentifier method);
    // AppendArray once the room of an unsampled Cord's last flat has taken
    // the first `placed` bytes, which a failure takes back.
    void AppendArraySlowPath(std::string_view src, MethodIdentifier method,
                             size_t placed);
    // Add a tree (a new reference), which is consumed unless they throw.
    void AppendTree(cord_internal::CordRep* tree, MethodIdentifier method);
    void PrependTree(cord_internal::CordRep* tree, MethodIdentifier method);
    void AssignSlow(const InlineRep& src);
    void UnrefTree();
    // Drops an empty checksum node, leaving an empty Cord.
    void MaybeRemoveEmptyCrcNode();
    // Makes the Cord a new (committed) tree over rep.
    void EmplaceTree(cord_internal::CordRep* rep, MethodIdentifier method);
    // A flat holding the inline bytes.
    cord_internal::CordRepFlat* MakeFlatWithInlineBytes() const;

    cord_internal::InlineData data_;

   private:
    void AppendArrayToInlined(std::string_view src, MethodIdentifier method);
    void AppendTreeToInlined(cord_internal::CordRep* tree,
                             MethodIdentifier method);
    void AppendTreeToTree(cord_internal::CordRep* tree,
                          MethodIdentifier method);
    void PrependTreeToInlined(cord_internal::CordRep* tree,
                              MethodIdentifier method);
    void PrependTreeToTree(cord_internal::CordRep* tree,
                           MethodIdentifier method);
  };

  Cord(std::string_view src, MethodIdentifier method);
  Cord& AssignLargeString(std::string&& src);
  void DestroyCordSlow();
  template <typename C>
  void AppendImpl(C&& src);
  void PrependArray(std::string_view src, MethodIdentifier method);
  void AppendPrecise(std::string_view src, MethodIdentifier method);
  void PrependPrecise(std::string_view src, MethodIdentifier method);

  static bool GetFlatAux(cord_internal::CordRep* rep,
                         std::string_view* fragment);
  static void ForEachChunkAux(cord_internal::CordRep* rep,
                              FunctionRef<void(std::string_view)> callback);
  void CopyToArraySlowPath(char* dst) const;
  CharIterator FindImpl(CharIterator it, std::string_view needle) const;
  int CompareImpl(const Cord& rhs) const;
  bool EqualsImpl(std::string_view rhs, size_t size_to_compare) const;
  bool EqualsImpl(const Cord& rhs, size_t size_to_compare) const;
  int CompareSlowPath(std::string_view rhs, size_t compared_size,
                      size_t size_to_compare) const;
  int CompareSlowPath(const Cord& rhs, size_t compared_size,
                      size_t size_to_compare) const;
  std::string_view FlattenSlowPath();
  CordAppendBuffer GetAppendBufferSlowPath(size_t block_size, size_t capacity,
                                           size_t min_capacity);

  InlineRep contents_;
};

// Copies the contents into *dst, replacing what it held.
void CopyCordToString(const Cord& src, std::string* dst);
// Appends the contents to *dst.
void AppendCordToString(const Cord& src, std::string* dst);

std::ostream& operator<<(std::ostream& out, const Cord& cord);

inline bool operator==(const Cord& lhs, const Cord& rhs) {
  if (lhs.contents_.IsSame(rhs.contents_)) return true;
  const size_t size = lhs.size();
  return size == rhs.size() && lhs.EqualsImpl(rhs, size);
}
inline bool operator==(const Cord& lhs, std::string_view rhs) {
  const size_t size = lhs.size();
  return size == rhs.size() && lhs.EqualsImpl(rhs, size);
}
inline bool operator==(std::string_view lhs, const Cord& rhs) {
  return rhs == lhs;
}
inline bool operator!=(const Cord& lhs, const Cord& rhs) {
  return !(lhs == rhs);
}
inline bool operator!=(const Cord& lhs, std::string_view rhs) {
  return !(lhs == rhs);
}
inline bool operator!=(std::string_view lhs, const Cord& rhs) {
  return !(rhs == lhs);
}
inline bool operator<(const Cord& lhs, const Cord& rhs) {
  return lhs.Compare(rhs) < 0;
}
inline bool operator>(const Cord& lhs, const Cord& rhs) {
  return lhs.Compare(rhs) > 0;
}
inline bool operator<=(const Cord& lhs, const Cord& rhs) {
  return lhs.Compare(rhs) <= 0;
}
inline bool operator>=(const Cord& lhs, const Cord& rhs) {
  return lhs.Compare(rhs) >= 0;
}
inline bool operator<(const Cord& lhs, std::string_view rhs) {
  return lhs.Compare(rhs) < 0;
}
inline bool operator>(const Cord& lhs, std::string_view rhs) {
  return lhs.Compare(rhs) > 0;
}

// ---- Internals.

namespace cord_internal {

// Fills in an external node over data whose count the caller has set:
// length, tag and base. The caller also sets the release function.
void InitializeCordRepExternal(std::string_view data, CordRepExternal* rep);

}  // namespace cord_internal

namespace strings_internal {

// The node layout facts that tests of code built over Cords check.
class CordTestAccess {
 public:
  // The bytes of a flat before its content.
  static size_t FlatOverhead();
  // The capacity of the largest normal flat.
  static size_t MaxFlatLength();
  // The capacity of a flat with the given tag (6 to 248).
  static size_t FlatTagToLength(uint8_t tag);
  // The tag of the flat class that n bytes round down to; n above the
  // largest normal flat's capacity ends the process.
  static uint8_t LengthToTag(size_t n);
  static size_t SizeofCordRepExternal();
  static size_t SizeofCordRepSubstring();
};

}  // namespace strings_internal

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_CORD_H_
