// Demangles Rust symbol names of the v0 scheme ("_R...") into a caller's
// bounded buffer, for signal handlers and stack dumps: no allocation, no
// recursion on the machine stack, fixed limits on all work.

#ifndef OLVT_DEBUGGING_INTERNAL_DEMANGLE_RUST_H_
#define OLVT_DEBUGGING_INTERNAL_DEMANGLE_RUST_H_

#include <cstddef>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace debugging_internal {

// Writes the readable form of `mangled` to `out` and returns true, or
// returns false when `mangled` is not a well-formed v0 symbol, exceeds a
// limit or does not fit. Generic arguments of paths print as "::<>",
// function-pointer types as "fn...", tuples of four or more elements as
// their first three and ", ...". Whenever out_size > 0 the output is a
// NUL-terminated text, possibly partial after a failure. `out` must not
// overlap `mangled` (as for Demangle).
//
//   char buf[256];
//   if (DemangleRustSymbolEncoding("_RNvC7mycrate3foo", buf, sizeof buf)) {
//     // buf holds "mycrate::foo"
//   }
bool DemangleRustSymbolEncoding(const char* mangled, char* out,
                                size_t out_size);

}  // namespace debugging_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_DEBUGGING_INTERNAL_DEMANGLE_RUST_H_
