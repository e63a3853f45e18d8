// Demangles C++ symbol names of the Itanium ABI ("_Z...") into a short
// readable form in a caller's bounded buffer, without allocating and with
// bounded work, so that stack dumps and signal handlers can use it; Rust v0
// names ("_R...") are handed to the Rust demangler.

#ifndef OLVT_DEBUGGING_INTERNAL_DEMANGLE_H_
#define OLVT_DEBUGGING_INTERNAL_DEMANGLE_H_

#include <cstddef>
#include <string>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace debugging_internal {

// Writes a simplified name for `mangled` to `out` and returns true when it
// is a well-formed name that fits, NUL included. The name is not a full
// declaration: template arguments print as "<>", parameter lists as "()",
// template parameters and substitutions as "?", literal values not at all,
// and a '.' suffix (a clone suffix such as ".cold") is dropped while an '@'
// version suffix is kept. Whenever out_size > 0 the output is a
// NUL-terminated text, possibly partial after a failure. As with strcpy,
// `out` must not overlap `mangled`: the name is read while it is written,
// and nothing is allocated to hold a copy.
//
//   char buf[256];
//   if (Demangle("_ZNSt6vectorIiE9push_backERKi", buf, sizeof buf)) {
//     // buf holds "std::vector<>::push_back()"
//   }
bool Demangle(const char* mangled, char* out, size_t out_size);

// The full demangling of `mangled` by the C++ runtime, or `mangled` itself
// when the runtime cannot demangle it; the empty string for null. Allocates:
// not for signal handlers.
//
//   std::string name = DemangleString("_ZN3foo3barEv");  // "foo::bar()"
std::string DemangleString(const char* mangled);

}  // namespace debugging_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_DEBUGGING_INTERNAL_DEMANGLE_H_
