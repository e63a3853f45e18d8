// The symbolizer interface on a platform without symbolization: every
// lookup and registration reports failure and changes nothing.

#include "olvt/debugging/symbolize.h"

#include <cstdint>

#include "olvt/debugging/internal/symbolize.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

void InitializeSymbolizer(const char*) {}

bool Symbolize(const void*, char*, int) { return false; }

namespace debugging_internal {

int InstallSymbolDecorator(SymbolDecorator, void*) { return -1; }

bool RemoveSymbolDecorator(int) { return false; }

bool RemoveAllSymbolDecorators() { return false; }

bool RegisterFileMappingHint(const void*, const void*, uint64_t, const char*) {
  return false;
}

bool GetFileMappingHint(const void**, const void**, uint64_t*, const char**) {
  return false;
}

}  // namespace debugging_internal
OLVT_NAMESPACE_END
}  // namespace olvt
