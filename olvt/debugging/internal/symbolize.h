// The symbolizer's extension points: symbol decorators and file-mapping
// hints. On this platform the symbolizer finds nothing, so none of them
// takes effect; each reports that with its result.
//
//   int ticket = InstallSymbolDecorator(MyDecorator, nullptr);
//   if (ticket < 0) { /* no decorator will run */ }

#ifndef OLVT_DEBUGGING_INTERNAL_SYMBOLIZE_H_
#define OLVT_DEBUGGING_INTERNAL_SYMBOLIZE_H_

#include <cstddef>
#include <cstdint>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace debugging_internal {

// What a symbol decorator is shown about one symbolized address: the
// address, the load bias of its object, the object's open file, the symbol
// text so far (which it may extend in place), a scratch buffer, and the
// argument given at installation.
struct SymbolDecoratorArgs {
  const void* pc;
  ptrdiff_t relocation;
  int fd;
  char* symbol_buf;
  size_t symbol_buf_size;
  char* tmp_buf;
  size_t tmp_buf_size;
  void* arg;
};
using SymbolDecorator = void (*)(const SymbolDecoratorArgs*);

// Registers a decorator; returns its ticket, or -1 when it is not
// installed (always, on this platform).
int InstallSymbolDecorator(SymbolDecorator decorator, void* arg);

// Remove one decorator by ticket, or all of them; false when nothing was
// removed (always, on this platform).
bool RemoveSymbolDecorator(int ticket);
bool RemoveAllSymbolDecorators();

// Tells the symbolizer that [start, end) maps `filename` from `offset`;
// false when the hint is not recorded (always, on this platform).
bool RegisterFileMappingHint(const void* start, const void* end,
                             uint64_t offset, const char* filename);

// Looks up a recorded hint covering *start; false, and the outputs left
// alone, when there is none (always, on this platform).
bool GetFileMappingHint(const void** start, const void** end, uint64_t* offset,
                        const char** filename);

}  // namespace debugging_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_DEBUGGING_INTERNAL_SYMBOLIZE_H_
