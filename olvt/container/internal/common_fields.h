// The header of every hash table and the control bytes it points to: the
// 32-byte CommonFields (capacity, size word, and the control and slot
// pointers or a 16-byte inline slot), the control-byte encoding, 8-byte
// groups matched word-parallel, triangular probing, and the capacity and
// load rules shared by the typed tables and the out-of-line core.
//
//   CommonFields c;               // capacity 0, empty
//   size_t h = ...;               // hash of a key under c.seed()
//   ProbeSeq seq(h, c.capacity());
//   Group g(c.control() + seq.offset());

#ifndef OLVT_CONTAINER_INTERNAL_COMMON_FIELDS_H_
#define OLVT_CONTAINER_INTERNAL_COMMON_FIELDS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "olvt/base/config.h"
#include "olvt/base/internal/endian.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace container_internal {

// One control byte per slot.
using ctrl_t = int8_t;

inline constexpr ctrl_t kEmpty = -128;   // 0x80
inline constexpr ctrl_t kDeleted = -2;   // 0xFE, a tombstone
inline constexpr ctrl_t kSentinel = -1;  // 0xFF, once, at index capacity

inline bool IsFull(ctrl_t c) { return c >= 0; }
inline bool IsEmpty(ctrl_t c) { return c == kEmpty; }
inline bool IsDeleted(ctrl_t c) { return c == kDeleted; }
inline bool IsEmptyOrDeleted(ctrl_t c) { return c < kSentinel; }

// The control pointer handed out for the element of a one-slot table: a
// full byte followed by the sentinel, so that an iterator stepping past it
// stops. kDefaultIterControl is the control byte of a default iterator.
extern const ctrl_t kSooControl[2];
extern const ctrl_t kDefaultIterControl;

// The tag of a hash: its top 7 bits.
inline ctrl_t H2(size_t hash) { return static_cast<ctrl_t>(hash >> 57); }

inline constexpr size_t kGroupWidth = 8;

// The set bits of a group match, one per byte (bit 7 of each byte),
// visited lowest byte first.
class BitMask {
 public:
  explicit BitMask(uint64_t mask) : mask_(mask) {}
  explicit operator bool() const { return mask_ != 0; }
  // Byte position of the lowest match; the mask must not be empty.
  uint32_t LowestBitSet() const {
    return static_cast<uint32_t>(__builtin_ctzll(mask_)) >> 3;
  }
  uint32_t HighestBitSet() const {
    return static_cast<uint32_t>(63 - __builtin_clzll(mask_)) >> 3;
  }
  // Number of bytes below the lowest match, and above the highest.
  uint32_t TrailingZeros() const {
    return static_cast<uint32_t>(__builtin_ctzll(mask_)) >> 3;
  }
  uint32_t LeadingZeros() const {
    return static_cast<uint32_t>(__builtin_clzll(mask_)) >> 3;
  }
  BitMask& operator++() {
    mask_ &= mask_ - 1;
    return *this;
  }
  uint32_t operator*() const { return LowestBitSet(); }
  BitMask begin() const { return *this; }
  BitMask end() const { return BitMask(0); }
  bool operator!=(const BitMask& o) const { return mask_ != o.mask_; }
  uint64_t raw() const { return mask_; }

 private:
  uint64_t mask_;
};

// Eight control bytes read as one little-endian word from any position.
class Group {
 public:
  static constexpr uint64_t kLsbs = 0x0101010101010101ULL;
  static constexpr uint64_t kMsbs = 0x8080808080808080ULL;

  explicit Group(const ctrl_t* pos)
      : ctrl_(base_internal::LittleEndianLoad64(pos)) {}

  // Bytes equal to the tag. The borrow of the subtraction can only mark a
  // byte above a true match, so a false match is always preceded by a true
  // one and costs one key comparison.
  BitMask Match(ctrl_t tag) const {
    const uint64_t x = ctrl_ ^ (kLsbs * static_cast<uint8_t>(tag));
    return BitMask((x - kLsbs) & ~x & kMsbs);
  }
  // 0x80 alone has bit 7 set and bit 1 clear.
  BitMask MaskEmpty() const { return BitMask(ctrl_ & ~(ctrl_ << 6) & kMsbs); }
  // Empty and deleted have bit 7 set and bit 0 clear; the sentinel has both.
  BitMask MaskEmptyOrDeleted() const {
    return BitMask(ctrl_ & ~(ctrl_ << 7) & kMsbs);
  }
  BitMask MaskFull() const { return BitMask(~ctrl_ & kMsbs); }
  // Bytes that are not empty (full, deleted or the sentinel).
  BitMask MaskNonEmpty() const { return BitMask(MaskEmpty().raw() ^ kMsbs); }

 private:
  uint64_t ctrl_;
};

// The probe of a hash in a table of capacity mask: group starts at
// h, h + 8, h + 8 + 16, ... (triangular steps), each taken modulo the
// capacity.
class ProbeSeq {
 public:
  ProbeSeq(size_t hash, size_t mask) : mask_(mask), offset_(hash & mask) {}
  size_t offset() const { return offset_; }
  size_t offset(size_t i) const { return (offset_ + i) & mask_; }
  size_t index() const { return index_; }
  void next() {
    index_ += kGroupWidth;
    offset_ = (offset_ + index_) & mask_;
  }

 private:
  size_t mask_;
  size_t offset_;
  size_t index_ = 0;
};

// Where an insertion goes: the slot index and the probe length that led
// there.
struct FindInfo {
  size_t offset;
  size_t probe_length;
};

// The growth of an empty table of capacity c: 7/8 of it, except that
// capacity 7 holds 6.
inline size_t GrowthForCapacity(size_t capacity) {
  return capacity == 7 ? 6 : capacity - capacity / 8;
}

// The smallest 2^k - 1 not below n (1 for 0).
inline size_t RoundUpCapacity(size_t n) {
  return n == 0 ? 1 : ~size_t{0} >> __builtin_clzll(n);
}

// The smallest 2^k - 1 whose growth holds `size` elements.
inline size_t CapacityForSize(size_t size) {
  if (size <= 1) return 1;
  size_t c = 3;
  while (GrowthForCapacity(c) < size) c = 2 * c + 1;
  return c;
}

inline bool IsValidCapacity(size_t n) { return ((n + 1) & n) == 0 && n > 0; }

// Size-word layout: bits 17-63 size, bit 16 sampled, bits 0-15 seed.
inline constexpr size_t kSizeShift = 17;
inline constexpr size_t kSampledBit = size_t{1} << 16;
inline constexpr size_t kSeedMask = 0xFFFF;
// The size word of a one-element inline table: size 1, seed 0.
inline constexpr size_t kSooSizeOne = size_t{1} << kSizeShift;

// Growth-word layout: bits 0-62 growth left, bit 63 has-deleted.
inline constexpr uint64_t kHasDeletedBit = uint64_t{1} << 63;

// The header of every table. An all-zero header is an empty table with no
// storage; tables whose policy keeps an inline slot start at capacity 1,
// where that slot lives in the last 16 bytes.
class CommonFields {
 public:
  CommonFields() = default;
  // An empty table at the given capacity (0, or 1 for an inline slot).
  explicit CommonFields(size_t capacity) : capacity_(capacity) {}

  size_t capacity() const { return capacity_; }
  void set_capacity(size_t c) { capacity_ = c; }

  size_t size_word() const { return size_word_; }
  void set_size_word(size_t w) { size_word_ = w; }
  size_t size() const { return size_word_ >> kSizeShift; }
  bool empty() const { return size() == 0; }
  void increment_size(size_t n = 1) { size_word_ += n << kSizeShift; }
  void decrement_size() { size_word_ -= size_t{1} << kSizeShift; }
  void set_size(size_t n) {
    size_word_ = (size_word_ & (kSampledBit | kSeedMask)) | (n << kSizeShift);
  }
  bool sampled() const { return (size_word_ & kSampledBit) != 0; }
  // The 16 seed bits, and the seed as the start state of a hash: the bits
  // read sign-extended to 64.
  size_t seed_bits() const { return size_word_ & kSeedMask; }
  size_t seed() const {
    return static_cast<size_t>(
        static_cast<int64_t>(static_cast<int16_t>(seed_bits())));
  }
  void set_seed_bits(size_t seed) {
    size_word_ = (size_word_ & ~kSeedMask) | (seed & kSeedMask);
  }

  ctrl_t* control() const {
    ctrl_t* p;
    std::memcpy(&p, storage_, sizeof(p));
    return p;
  }
  void set_control(ctrl_t* p) { std::memcpy(storage_, &p, sizeof(p)); }
  void* slot_array() const {
    void* p;
    std::memcpy(&p, storage_ + 8, sizeof(p));
    return p;
  }
  void set_slots(void* p) { std::memcpy(storage_ + 8, &p, sizeof(p)); }

  // The inline slot (capacity 1, inline-slot policy).
  void* soo_data() { return storage_; }
  const void* soo_data() const { return storage_; }

  // The growth word, 8 bytes before the control bytes. Never read at
  // capacity 1, where it may be unwritten.
  uint64_t growth_word() const {
    uint64_t g;
    std::memcpy(&g, control() - 8, sizeof(g));
    return g;
  }
  void set_growth_word(uint64_t g) {
    std::memcpy(control() - 8, &g, sizeof(g));
  }
  size_t growth_left() const { return growth_word() & ~kHasDeletedBit; }
  bool has_deleted() const { return (growth_word() & kHasDeletedBit) != 0; }

  // Constructs an element; a place for reentrancy checks, which this
  // build does not make.
  template <typename F>
  void RunWithReentrancyGuard(F f) {
    f();
  }

 private:
  size_t capacity_ = 0;
  size_t size_word_ = 0;
  alignas(8) unsigned char storage_[16] = {};
};

static_assert(sizeof(CommonFields) == 32, "the table header is four words");

// The backing array of capacity c: growth word, c + 8 control bytes,
// padding, c slots. One-slot arrays have no control bytes.
inline size_t SlotOffset(size_t capacity, size_t slot_align) {
  const size_t ctrl_end = capacity < 2 ? 8 : 8 + capacity + kGroupWidth;
  return (ctrl_end + slot_align - 1) & ~(slot_align - 1);
}
inline size_t AllocSize(size_t capacity, size_t slot_size, size_t slot_align) {
  return SlotOffset(capacity, slot_align) + capacity * slot_size;
}

// Writes control byte i and its clone, so that a group read at any index
// below the capacity sees the table wrap around.
inline void SetCtrl(ctrl_t* ctrl, size_t capacity, size_t i, ctrl_t h) {
  ctrl[i] = h;
  ctrl[((i - (kGroupWidth - 1)) & capacity) + (capacity & (kGroupWidth - 1))] =
      h;
}

}  // namespace container_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_CONTAINER_INTERNAL_COMMON_FIELDS_H_
