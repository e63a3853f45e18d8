// The process-wide flag registry: flags enter it at start-up, the parser
// freezes it into a name-sorted vector, and lookups after that bisect the
// vector without a lock. Also the placeholders of retired flag names.
//
// Application code uses olvt/flags/reflection.h; this header is for the
// flag definition macros, the parser and the help output.

#ifndef OLVT_FLAGS_INTERNAL_REGISTRY_H_
#define OLVT_FLAGS_INTERNAL_REGISTRY_H_

#include <functional>
#include <string_view>

#include "olvt/base/config.h"
#include "olvt/flags/commandlineflag.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace flags_internal {

// Enters `flag` into the registry. `filename` is the file the definition
// names (null for retired placeholders). Conflicting registrations of one
// name end the process with exit status 1. Returns true, so that a
// namespace-scope bool can hold the result.
bool RegisterCommandLineFlag(CommandLineFlag& flag, const char* filename);

// Freezes the registry into the sorted vector. Idempotent. Flags registered
// later are still found, through the locked map.
void FinalizeRegistry();

// Calls `visitor` on every registered flag: in name order once finalised
// (then flags registered after finalisation, in hash order). The visitor
// must not register flags or take the registry lock.
void ForEachFlag(std::function<void(CommandLineFlag&)> visitor);

// The room a retired placeholder needs: its table pointer and two pointers.
inline constexpr size_t kRetiredFlagObjSize = 3 * sizeof(void*);
inline constexpr size_t kRetiredFlagObjAlignment = alignof(void*);

// Builds a placeholder for the retired flag `name` of the type whose tag is
// `type_tag` in `buf` (kRetiredFlagObjSize bytes aligned to
// kRetiredFlagObjAlignment, alive for the rest of the process) and
// registers it. Accepting the name keeps old command lines working;
// every access to the placeholder reports "Accessing retired flag".
void Retire(const char* name, const void* type_tag, unsigned char* buf);

}  // namespace flags_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_FLAGS_INTERNAL_REGISTRY_H_
