// CrcCordState: the record of prefix CRCs that a Cord carries with its
// checksum, shared copy-on-write between the Cords that hold it.
//
//   olvt::crc_internal::CrcCordState state;
//   state.mutable_rep()->prefix_crc.emplace_back(data.size(),
//                                                olvt::ComputeCrc32c(data));
//   olvt::crc32c_t whole = state.Checksum();
//
// The prefix list holds the CRCs of ascending prefixes of the data, the last
// covering all of it. When a prefix is cut off the front, it is noted as the
// removed prefix instead of rewriting every entry: each stored entry still
// includes it, and the readers below take it out.

#ifndef OLVT_CRC_INTERNAL_CRC_CORD_STATE_H_
#define OLVT_CRC_INTERNAL_CRC_CORD_STATE_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>

#include "olvt/base/config.h"
#include "olvt/crc/crc32c.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace crc_internal {

class CrcCordState {
 public:
  // The CRC of the first `length` bytes.
  struct PrefixCrc {
    PrefixCrc() = default;
    PrefixCrc(size_t length_arg, crc32c_t crc_arg)
        : length(length_arg), crc(crc_arg) {}

    size_t length = 0;
    crc32c_t crc = crc32c_t{0};

    friend bool operator==(const PrefixCrc& a, const PrefixCrc& b) {
      return a.length == b.length && a.crc == b.crc;
    }
    friend bool operator!=(const PrefixCrc& a, const PrefixCrc& b) {
      return !(a == b);
    }
  };

  // The contents: the removed prefix (length 0 when none) and the prefix
  // list, each entry of which includes the removed prefix.
  struct Rep {
    PrefixCrc removed_prefix;
    std::deque<PrefixCrc> prefix_crc;
  };

  // An empty state of its own: no entries, no removed prefix.
  CrcCordState();
  // Copies share the representation; moves leave the source on the
  // shared empty representation.
  CrcCordState(const CrcCordState& other);
  CrcCordState(CrcCordState&& other) noexcept;
  CrcCordState& operator=(const CrcCordState& other);
  CrcCordState& operator=(CrcCordState&& other) noexcept;
  ~CrcCordState();

  const Rep& rep() const { return refcounted_rep_->rep; }

  // The contents for writing: this state's own when no other state shares
  // them, otherwise a private copy that replaces this state's share.
  Rep* mutable_rep();

  // The CRC of the whole data (the last entry without the removed prefix),
  // or crc32c_t{0} when there is no entry.
  crc32c_t Checksum() const;

  // True when no removed prefix is pending.
  bool IsNormalized() const { return rep().removed_prefix.length == 0; }

  // Takes the removed prefix out of every entry and clears it.
  void Normalize();

  // The number of entries in the prefix list.
  size_t NumChunks() const { return rep().prefix_crc.size(); }

  // Entry n (below NumChunks()) without the removed prefix.
  PrefixCrc NormalizedPrefixCrcAtNthChunk(size_t n) const;

  // Makes the state no longer match any data: an empty state gets the entry
  // {0, crc32c_t{1}}, otherwise every entry's CRC is scrambled.
  void Poison();

 private:
  struct RefcountedRep {
    std::atomic<int32_t> count{1};
    Rep rep;
  };

  // The process-wide empty representation, with one more reference.
  static RefcountedRep* RefSharedEmptyRep();

  static void Ref(RefcountedRep* r) {
    r->count.fetch_add(1, std::memory_order_relaxed);
  }
  static void Unref(RefcountedRep* r);

  RefcountedRep* refcounted_rep_;
};

}  // namespace crc_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_CRC_INTERNAL_CRC_CORD_STATE_H_
