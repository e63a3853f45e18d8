// Hands the data of a node to a callback, unwrapping one substring level.

#ifndef OLVT_STRINGS_INTERNAL_CORD_REP_CONSUME_H_
#define OLVT_STRINGS_INTERNAL_CORD_REP_CONSUME_H_

#include <cstddef>

#include "olvt/base/config.h"
#include "olvt/functional/function_ref.h"
#include "olvt/strings/internal/cord_internal.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace cord_internal {

// The callback receives a data node, the offset of the data in it and the
// data's length, and owns the reference it is given.
using ConsumeFn = FunctionRef<void(CordRep*, size_t, size_t)>;

// Consumes rep (its reference passes on) and calls fn once: with rep
// itself at offset 0, or, for a substring, with its child at the
// substring's start. A private substring is freed on the way.
void Consume(CordRep* rep, ConsumeFn fn);

// The same as Consume; rep's data comes in one call either way.
void ReverseConsume(CordRep* rep, ConsumeFn fn);

}  // namespace cord_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_INTERNAL_CORD_REP_CONSUME_H_
