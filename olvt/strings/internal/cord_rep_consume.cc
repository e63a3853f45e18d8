// Hands a node's data to a callback, unwrapping one substring level.

#include "olvt/strings/internal/cord_rep_consume.h"

#include <cstddef>

#include "olvt/strings/internal/cord_internal.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace cord_internal {

void Consume(CordRep* rep, ConsumeFn fn) {
  const size_t length = rep->length;
  size_t offset = 0;
  if (rep->IsSubstring()) {
    CordRepSubstring* const substring = rep->substring();
    offset = substring->start;
    CordRep* const child = substring->child;
    if (CordRep::IsPrivate(substring)) {
      // The substring's reference to its child passes to fn.
      delete substring;
    } else {
      CordRep::Ref(child);
      CordRep::Unref(substring);
    }
    rep = child;
  }
  fn(rep, offset, length);
}

void ReverseConsume(CordRep* rep, ConsumeFn fn) { Consume(rep, fn); }

}  // namespace cord_internal
OLVT_NAMESPACE_END
}  // namespace olvt
