// The symbolizer interface: turns a program address into a symbol name.
//
// Symbolization is not available on this platform: the interface exists so
// that callers link and behave correctly, and every lookup reports failure.
//
//   olvt::InitializeSymbolizer(argv[0]);
//   char name[256];
//   if (!olvt::Symbolize(pc, name, sizeof(name))) { /* print the address */ }

#ifndef OLVT_DEBUGGING_SYMBOLIZE_H_
#define OLVT_DEBUGGING_SYMBOLIZE_H_

#include "olvt/base/config.h"
#include "olvt/debugging/internal/symbolize.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

// Prepares symbolization for the program started as `argv0`. Does nothing
// on this platform.
void InitializeSymbolizer(const char* argv0);

// Writes the NUL-terminated symbol containing `pc` into `out` (of
// `out_size` bytes) and returns true on success. On this platform it
// always returns false and leaves `out` untouched.
bool Symbolize(const void* pc, char* out, int out_size);

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_DEBUGGING_SYMBOLIZE_H_
