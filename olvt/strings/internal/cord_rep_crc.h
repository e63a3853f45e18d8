// The CRC node: the root of a Cord's tree that carries the Cord's checksum
// state over its one child.

#ifndef OLVT_STRINGS_INTERNAL_CORD_REP_CRC_H_
#define OLVT_STRINGS_INTERNAL_CORD_REP_CRC_H_

#include <cassert>

#include "olvt/base/config.h"
#include "olvt/crc/internal/crc_cord_state.h"
#include "olvt/strings/internal/cord_internal.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace cord_internal {

// Its length is its child's length, or 0 when it has no child. It only
// ever sits at the root of a tree.
struct CordRepCrc : public CordRep {
  CordRep* child = nullptr;
  crc_internal::CrcCordState checksum_state;

  // Wraps child (its reference is consumed; it may be null) in a CRC node
  // holding state. A private CRC node given as child takes the state in
  // place and is returned; a shared one is unwrapped to its own child.
  // When the allocation fails, child is still the caller's, unchanged.
  static CordRepCrc* New(CordRep* child, crc_internal::CrcCordState state);

  // Drops the child, if any, and frees the node.
  static void Destroy(CordRepCrc* node);
};

static_assert(sizeof(CordRepCrc) == 32, "a CRC node is 32 bytes");

inline CordRepCrc* CordRep::crc() {
  assert(IsCrc());
  return static_cast<CordRepCrc*>(this);
}
inline const CordRepCrc* CordRep::crc() const {
  assert(IsCrc());
  return static_cast<const CordRepCrc*>(this);
}

// The child of rep when rep is a CRC node, else rep.
inline CordRep* SkipCrcNode(CordRep* rep) {
  assert(rep != nullptr);
  return rep->IsCrc() ? rep->crc()->child : rep;
}
inline const CordRep* SkipCrcNode(const CordRep* rep) {
  assert(rep != nullptr);
  return rep->IsCrc() ? rep->crc()->child : rep;
}

}  // namespace cord_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_INTERNAL_CORD_REP_CRC_H_
