// The flat node: content bytes stored right after the node header, in an
// allocation whose size class is encoded in the tag.
//
// Size classes: 32 to 512 bytes in steps of 8 (tags 6 to 66), 513 to 8192
// in steps of 64 (tags 67 to 186), above 8192 to 262144 in steps of 4096
// (tags 187 to 248). The capacity is the allocated size less the 13-byte
// overhead of the header before the content.

#ifndef OLVT_STRINGS_INTERNAL_CORD_REP_FLAT_H_
#define OLVT_STRINGS_INTERNAL_CORD_REP_FLAT_H_

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <new>

#include "olvt/base/config.h"
#include "olvt/strings/internal/cord_internal.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace cord_internal {

// The bytes of a flat before its content: length, count and tag.
constexpr size_t kFlatOverhead = offsetof(CordRep, storage);

// The smallest flat allocation and its capacity.
constexpr size_t kMinFlatSize = 32;
constexpr size_t kMinFlatLength = kMinFlatSize - kFlatOverhead;

// The cap of normal flats, 4 KiB, and of the append buffer's flats,
// 256 KiB, with their capacities.
constexpr size_t kMaxFlatSize = 4096;
constexpr size_t kMaxFlatLength = kMaxFlatSize - kFlatOverhead;
constexpr size_t kMaxLargeFlatSize = 256 * 1024;
constexpr size_t kMaxLargeFlatLength = kMaxLargeFlatSize - kFlatOverhead;

// Largest sizes of the 8-byte and 64-byte classes.
constexpr size_t kMaxSmallStepSize = 512;
constexpr size_t kMaxMediumStepSize = 8192;

// The tag of an allocated size that is already a class size.
constexpr uint8_t AllocatedSizeToTagUnchecked(size_t size) {
  return static_cast<uint8_t>(size <= kMaxSmallStepSize    ? size / 8 + 2
                              : size <= kMaxMediumStepSize ? size / 64 + 58
                                                           : size / 4096 + 184);
}

// The allocated size of a flat tag (6 to 248).
constexpr size_t TagToAllocatedSize(uint8_t tag) {
  return tag < 67    ? size_t{tag} * 8 - 16
         : tag < 187 ? size_t{tag} * 64 - 3712
                     : size_t{tag} * 4096 - 753664;
}

// The capacity of a flat tag.
constexpr size_t TagToLength(uint8_t tag) {
  return TagToAllocatedSize(tag) - kFlatOverhead;
}

// Rounds a wanted allocation up to its size class.
constexpr size_t RoundUpForTag(size_t size) {
  const size_t step = size <= kMaxSmallStepSize    ? 8
                      : size <= kMaxMediumStepSize ? 64
                                                   : 4096;
  return (size + step - 1) / step * step;
}

static_assert(AllocatedSizeToTagUnchecked(kMinFlatSize) == FLAT, "");
static_assert(AllocatedSizeToTagUnchecked(kMaxLargeFlatSize) == MAX_FLAT_TAG,
              "");
static_assert(TagToAllocatedSize(MAX_FLAT_TAG) == kMaxLargeFlatSize, "");

struct CordRepFlat : public CordRep {
  // A new flat able to hold len bytes, up to what an allocation of at most
  // max_flat_size holds; length 0, one reference. The caller copies the
  // bytes in and sets the length.
  template <size_t max_flat_size>
  static CordRepFlat* NewImpl(size_t len) {
    static_assert(
        max_flat_size >= kMinFlatSize && max_flat_size <= kMaxLargeFlatSize,
        "flat cap out of range");
    const size_t size =
        len <= kMinFlatLength
            ? kMinFlatSize
            : RoundUpForTag(std::min(len, max_flat_size - kFlatOverhead) +
                            kFlatOverhead);
    void* const memory = ::operator new(size);
    CordRepFlat* const rep = new (memory) CordRepFlat();
    rep->length = 0;
    rep->tag = AllocatedSizeToTagUnchecked(size);
    return rep;
  }

  // A normal flat, at most 4 KiB.
  static CordRepFlat* New(size_t len) { return NewImpl<kMaxFlatSize>(len); }

  // A large flat for a wanted allocation of `allocation` bytes, overhead
  // included. Allocations below the overhead ask for no content (the
  // smallest flat) instead of wrapping to the largest one.
  static CordRepFlat* NewForAllocation(size_t allocation) {
    return NewImpl<kMaxLargeFlatSize>(
        allocation > kFlatOverhead ? allocation - kFlatOverhead : 0);
  }

  // Frees a flat; its tag gives the allocated size.
  static void Delete(CordRep* rep) {
    assert(rep->IsFlat());
    static_cast<CordRepFlat*>(rep)->~CordRepFlat();
    ::operator delete(static_cast<void*>(rep));
  }

  // Computed from the node's address rather than from `storage`, since the
  // content runs past the three bytes the header declares.
  char* Data() { return reinterpret_cast<char*>(this) + kFlatOverhead; }
  const char* Data() const {
    return reinterpret_cast<const char*>(this) + kFlatOverhead;
  }

  size_t AllocatedSize() const { return TagToAllocatedSize(tag); }
  size_t Capacity() const { return TagToLength(tag); }
};

inline CordRepFlat* CordRep::flat() {
  assert(IsFlat());
  return static_cast<CordRepFlat*>(this);
}
inline const CordRepFlat* CordRep::flat() const {
  assert(IsFlat());
  return static_cast<const CordRepFlat*>(this);
}

}  // namespace cord_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_INTERNAL_CORD_REP_FLAT_H_
