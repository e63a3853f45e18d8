// The copy-on-write prefix-CRC record of a Cord's checksum.

#include "olvt/crc/internal/crc_cord_state.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "olvt/crc/crc32c.h"
#include "olvt/crc/internal/crc.h"

namespace olvt {
// Each state holds one counted reference to a representation that other states may hold too.
// Copying adds a reference, moving hands it over, and writers here go through mutable_rep(), which
// first detaches the state from other holders. Checksum() and NormalizedPrefixCrcAtNthChunk() take
// the removed prefix out of an entry as they read it, while Normalize() stores the same result
// back and so ends the need for it.
OLVT_NAMESPACE_BEGIN
namespace crc_internal {

CrcCordState::RefcountedRep* CrcCordState::RefSharedEmptyRep() {
  // Created with its own reference, which is never dropped, so it is never
  // freed and never written (every holder sees a count above 1).
  static RefcountedRep* const empty = new RefcountedRep;
  Ref(empty);
  return empty;
}

void CrcCordState::Unref(RefcountedRep* r) {
  if (r->count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete r;
}

CrcCordState::CrcCordState() : refcounted_rep_(new RefcountedRep) {}

CrcCordState::CrcCordState(const CrcCordState& other)
    : refcounted_rep_(other.refcounted_rep_) {
  Ref(refcounted_rep_);
}

CrcCordState::CrcCordState(CrcCordState&& other) noexcept
    : refcounted_rep_(other.refcounted_rep_) {
  // The source can't be left null, because rep() and the destructor dereference the pointer
  // unchecked.
  other.refcounted_rep_ = RefSharedEmptyRep();
}

CrcCordState& CrcCordState::operator=(const CrcCordState& other) {
  if (this != &other) {
    // Dropping first can't free a representation that both sides share, because other still holds
    // its own reference.
    Unref(refcounted_rep_);
    refcounted_rep_ = other.refcounted_rep_;
    Ref(refcounted_rep_);
  }
  return *this;
}

CrcCordState& CrcCordState::operator=(CrcCordState&& other) noexcept {
  if (this != &other) {
    Unref(refcounted_rep_);
    refcounted_rep_ = other.refcounted_rep_;
    other.refcounted_rep_ = RefSharedEmptyRep();
  }
  return *this;
}

CrcCordState::~CrcCordState() { Unref(refcounted_rep_); }

CrcCordState::Rep* CrcCordState::mutable_rep() {
  // The acquire load pairs with the release in Unref(): a count of 1 means former holders have
  // finished reading before this one writes in place.
  if (refcounted_rep_->count.load(std::memory_order_acquire) != 1) {
    RefcountedRep* copy = new RefcountedRep;
    copy->rep = refcounted_rep_->rep;
    Unref(refcounted_rep_);
    refcounted_rep_ = copy;
  }
  return &refcounted_rep_->rep;
}

crc32c_t CrcCordState::Checksum() const {
  const Rep& r = rep();
  if (r.prefix_crc.empty()) return crc32c_t{0};
  const PrefixCrc& last = r.prefix_crc.back();
  if (r.removed_prefix.length == 0) return last.crc;
  return RemoveCrc32cPrefix(r.removed_prefix.crc, last.crc,
                            last.length - r.removed_prefix.length);
}

CrcCordState::PrefixCrc CrcCordState::NormalizedPrefixCrcAtNthChunk(
    size_t n) const {
  const Rep& r = rep();
  const PrefixCrc& entry = r.prefix_crc[n];
  if (r.removed_prefix.length == 0) return entry;
  // An entry must be at least as long as the removed prefix or this wraps around; 250 bytes with
  // 40 removed give 210.
  const size_t length = entry.length - r.removed_prefix.length;
  return PrefixCrc(length,
                   RemoveCrc32cPrefix(r.removed_prefix.crc, entry.crc, length));
}

void CrcCordState::Normalize() {
  if (IsNormalized() || rep().prefix_crc.empty()) return;
  Rep* r = mutable_rep();
  for (PrefixCrc& entry : r->prefix_crc) {
    const size_t length = entry.length - r->removed_prefix.length;
    entry.crc = RemoveCrc32cPrefix(r->removed_prefix.crc, entry.crc, length);
    entry.length = length;
  }
  // Cleared last, since the loop corrects each entry with it.
  r->removed_prefix = PrefixCrc();
}

void CrcCordState::Poison() {
  Rep* r = mutable_rep();
  if (r->prefix_crc.empty()) {
    // Zero bytes have CRC 0, so a CRC of 1 at length 0 matches no data.
    r->prefix_crc.emplace_back(0, crc32c_t{1});
    return;
  }
  for (PrefixCrc& entry : r->prefix_crc) {
    entry.crc = crc32c_t{ScrambleCrcRegister(static_cast<uint32_t>(entry.crc))};
  }
}

}  // namespace crc_internal
OLVT_NAMESPACE_END
}  // namespace olvt
