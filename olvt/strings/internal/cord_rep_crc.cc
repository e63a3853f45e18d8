// The CRC node: wrapping a tree with a checksum state, and freeing it.

#include "olvt/strings/internal/cord_rep_crc.h"

#include <cassert>
#include <utility>

#include "olvt/crc/internal/crc_cord_state.h"
#include "olvt/strings/internal/cord_internal.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace cord_internal {

CordRepCrc* CordRepCrc::New(CordRep* child, crc_internal::CrcCordState state) {
  if (child != nullptr && child->IsCrc() && IsPrivate(child)) {
    CordRepCrc* const crc = child->crc();
    crc->checksum_state = std::move(state);
    return crc;
  }
  // Allocated before any count changes, so that a failure leaves child
  // with the caller as it was.
  CordRepCrc* const node = new CordRepCrc;
  if (child != nullptr && child->IsCrc()) {
    // Shared: keep its child (an empty CRC node has none) and let go of
    // the node, which its other holders still see with its own state.
    CordRep* const inner = child->crc()->child;
    if (inner != nullptr) Ref(inner);
    Unref(child);
    child = inner;
  }
  node->length = child == nullptr ? 0 : child->length;
  node->tag = CRC;
  node->child = child;
  node->checksum_state = std::move(state);
  return node;
}

void CordRepCrc::Destroy(CordRepCrc* node) {
  Unref(node->child);
  delete node;
}

}  // namespace cord_internal
OLVT_NAMESPACE_END
}  // namespace olvt
