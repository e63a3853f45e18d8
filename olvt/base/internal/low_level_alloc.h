// LowLevelAlloc: a first-fit arena allocator for code that must not call
// malloc: code inside the mutex machinery, inside signal handlers, or code
// that malloc itself might reach.
//
//   LowLevelAlloc::Arena* arena =
//       LowLevelAlloc::NewArena(LowLevelAlloc::kSignalSafeArena);
//   void* p = LowLevelAlloc::AllocWithArena(128, arena);
//   LowLevelAlloc::Free(p);                   // the arena comes from p's
//   header LowLevelAlloc::DeleteArena(arena);        // true: nothing was left
//   in it
//
// Memory comes from anonymous mappings made in regions of 16 pages (more
// for a larger request). Each arena keeps its free blocks in one
// address-ordered skiplist and merges neighbours on free; mapped memory goes
// back to the system only when the arena is deleted. A signal-safe arena
// blocks every signal of the calling thread while it works and maps memory
// through raw system calls, so a signal handler may use it even while the
// thread it interrupted was inside it. Every misuse (a double or foreign
// free, deleting a default arena) and every failed system call is fatal;
// the allocator never returns null for a non-zero request.
//
// Each block starts with a 32-byte header {size, magic, arena, reserved}
// and the caller's memory follows it, so blocks are 32-byte aligned.
//
// Start-up work: loading the library registers, with pthread_atfork,
// handlers that hold the static arenas' locks (or, before the arenas are
// made, their one-time word) across fork(), so that a forked child can
// allocate, and so create its first thread identity, whatever other
// threads were doing.

#ifndef OLVT_BASE_INTERNAL_LOW_LEVEL_ALLOC_H_
#define OLVT_BASE_INTERNAL_LOW_LEVEL_ALLOC_H_

#include <cstddef>
#include <cstdint>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {

class LowLevelAlloc {
 public:
  // An arena: its lock, free list and flags. Defined by the allocator; its
  // record lives in another arena (see NewArena).
  struct Arena;

  // Flags of NewArena.
  enum : uint32_t {
    // Allocation through the hooked path; the default arena has it.
    kHookedArena = 0x0001,
    // Blocks all signals while the arena's lock is held and maps memory
    // with raw system calls: usable from signal handlers.
    kSignalSafeArena = 0x0002,
  };

  // `request` bytes from the default arena; nullptr for 0.
  static void* Alloc(size_t request);
  // `request` bytes from `arena`, which must not be null; nullptr for 0.
  static void* AllocWithArena(size_t request, Arena* arena);
  // Returns a block to the arena named in its header; null is ignored.
  static void Free(void* p);

  // A new, empty arena with the given flags.
  static Arena* NewArena(uint32_t flags);
  // Unmaps all of the arena's memory and frees its record, returning true;
  // returns false (and changes nothing) while any block is still allocated.
  // Deleting the default arena is fatal.
  static bool DeleteArena(Arena* arena);
  // The process's default arena (flags kHookedArena), created on first use.
  static Arena* DefaultArena();

  LowLevelAlloc() = delete;
};

// Test support, so that a test can hold a thread at a chosen point while
// another forks. `in_create` runs in the thread making the static arenas,
// once they are built and before they are published; `in_alloc` in every
// allocation, with its arena's lock held; `in_fork_prepare` at the start of
// the fork prepare handler, before it waits for the static arenas or their
// locks. Null
// (the default) turns a hook off.
void SetLowLevelAllocHooksForTesting(void (*in_create)(), void (*in_alloc)(),
                                     void (*in_fork_prepare)());

// The process-wide signal-safe arena; null until InitSigSafeArena has run.
LowLevelAlloc::Arena* SigSafeArena();

// Creates the process-wide signal-safe arena unless it exists. Racing
// callers agree on one arena.
void InitSigSafeArena();

}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_BASE_INTERNAL_LOW_LEVEL_ALLOC_H_
