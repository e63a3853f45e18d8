// The arena allocator: address-ordered skiplists of free blocks over
// anonymous mappings, first fit, splitting and merging, the arenas'
// lifecycle, and the static arenas held across fork().

#include "olvt/base/internal/low_level_alloc.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

#include "olvt/base/attributes.h"
#include "olvt/base/internal/call_once.h"
#include "olvt/base/internal/errno_saver.h"
#include "olvt/base/internal/raw_logging.h"
#include "olvt/base/internal/scheduling_mode.h"
#include "olvt/base/internal/spinlock.h"
#include "olvt/base/internal/spinlock_wait.h"
#include "olvt/base/internal/test_hook.h"
#include "olvt/base/thread_annotations.h"

#ifndef PR_SET_VMA
#define PR_SET_VMA 0x53564d41
#endif
#ifndef PR_SET_VMA_ANON_NAME
#define PR_SET_VMA_ANON_NAME 0
#endif

// A FATAL raw log "Check <condition_text> failed: <message>" unless `ok`.
// The condition is spelled out separately so that the report keeps the
// allocator's texts while the test itself compares addresses as integers.
#define OLVT_LLA_CHECK(ok, condition_text, message)                        \
  do {                                                                     \
    if (OLVT_PREDICT_FALSE(!(ok))) {                                       \
      OLVT_RAW_LOG(FATAL, "Check %s failed: %s", condition_text, message); \
    }                                                                      \
  } while (0)

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {
namespace {

// The head has this many next pointers; a block carries at most one fewer.
constexpr int kMaxLevel = 30;

// Magic words: the kind XOR the header's address, so a header copied
// elsewhere or left behind by a merge does not pass for a live one.
constexpr uintptr_t kMagicAllocated = 0x4C833E95;
constexpr uintptr_t kMagicUnallocated = ~kMagicAllocated;

// Regions are mapped in multiples of this many pages.
constexpr size_t kRegionPages = 16;

// The name given to every mapped region.
constexpr char kMappingName[] = "olvt";

// Signal-safe arenas map and unmap through raw system calls, which no C
// library lock or interposer can stand in the way of. ThreadSanitizer,
// though, learns of mappings only through the C library's mmap and munmap:
// with raw calls it keeps the access history of unmapped memory and
// reports races between a region's old and new owners. Its own versions
// of the two are safe in signal handlers, so its builds use them.
#if defined(__SANITIZE_THREAD__)
constexpr bool kRawMappingCalls = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kRawMappingCalls = false;
#else
constexpr bool kRawMappingCalls = true;
#endif
#else
constexpr bool kRawMappingCalls = true;
#endif

// A block: the header, then (while free) the skiplist links, which share
// their memory with the caller's data while the block is allocated.
struct AllocList {
  struct Header {
    uintptr_t size;  // whole block, header included; a multiple of 32
    uintptr_t magic;
    LowLevelAlloc::Arena* arena;
    void* reserved;  // brings the header to 32 bytes
  } header;
  int levels;
  AllocList* next[kMaxLevel];
};

static_assert(sizeof(AllocList::Header) == 32, "the header takes 32 bytes");
static_assert(offsetof(AllocList, levels) == 32, "levels follow the header");
static_assert(offsetof(AllocList, next) == 40, "links start at offset 40");

uintptr_t Magic(uintptr_t kind, const AllocList::Header* header) {
  return kind ^ reinterpret_cast<uintptr_t>(header);
}

uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

AllocList* BlockOfUserPointer(void* v) {
  return reinterpret_cast<AllocList*>(static_cast<char*>(v) -
                                      sizeof(AllocList::Header));
}

size_t CheckedAdd(size_t a, size_t b) {
  const size_t sum = a + b;
  OLVT_RAW_CHECK(sum >= a, "LowLevelAlloc arithmetic overflow");
  return sum;
}

// `addr` rounded up to a multiple of `align`, a power of two.
size_t RoundUp(size_t addr, size_t align) {
  return CheckedAdd(addr, align - 1) & ~(align - 1);
}

// A number of draws of a linear congruential generator (the constants of
// the C standard's example rand()) until bit 30 is set: 1 with probability
// 1/2, 2 with 1/4, and so on, the level distribution of a skiplist.
int RandomLevels(uint32_t* state) {
  uint32_t r = *state;
  int draws = 1;
  while ((((r = r * 1103515245u + 12345u) >> 30) & 1) == 0) ++draws;
  *state = r;
  return draws;
}

// The skiplist levels a block of `size` bytes gets: one per halving of
// size above `base` (so large blocks reach the levels that large requests
// search), plus a random height when `random` is given, bounded by the
// links the block has room for.
int BlockLevels(size_t size, size_t base, uint32_t* random) {
  int level = 0;
  for (size_t s = size; s > base; s >>= 1) ++level;
  level += random != nullptr ? RandomLevels(random) : 1;
  const size_t room = (size - offsetof(AllocList, next)) / sizeof(AllocList*);
  if (static_cast<size_t>(level) > room) level = static_cast<int>(room);
  if (level > kMaxLevel - 1) level = kMaxLevel - 1;
  OLVT_RAW_CHECK(level >= 1, "block not big enough for even one level");
  return level;
}

// Finds the blocks that precede `e` at each level of the list and returns
// the level-0 successor of the last of them (the first block not below e).
AllocList* SkiplistSearch(AllocList* head, AllocList* e, AllocList** prev) {
  AllocList* p = head;
  for (int level = head->levels - 1; level >= 0; --level) {
    for (AllocList* n; (n = p->next[level]) != nullptr && Addr(n) < Addr(e);
         p = n) {
    }
    prev[level] = p;
  }
  return head->levels == 0 ? nullptr : prev[0]->next[0];
}

void SkiplistInsert(AllocList* head, AllocList* e, AllocList** prev) {
  SkiplistSearch(head, e, prev);
  for (; head->levels < e->levels; ++head->levels) {
    prev[head->levels] = head;
  }
  for (int i = 0; i != e->levels; ++i) {
    e->next[i] = prev[i]->next[i];
    prev[i]->next[i] = e;
  }
}

void SkiplistDelete(AllocList* head, AllocList* e, AllocList** prev) {
  AllocList* found = SkiplistSearch(head, e, prev);
  OLVT_RAW_CHECK(e == found, "element not in freelist");
  for (int i = 0; i != e->levels && prev[i]->next[i] == e; ++i) {
    prev[i]->next[i] = e->next[i];
  }
  while (head->levels > 0 && head->next[head->levels - 1] == nullptr) {
    --head->levels;
  }
}

}  // namespace

struct LowLevelAlloc::Arena {
  explicit Arena(uint32_t flags_value);

  SpinLock mu;
  // The list head: a block record of size 0 that is never handed out.
  AllocList freelist OLVT_GUARDED_BY(mu);
  // Blocks handed out and not yet freed.
  int32_t allocation_count OLVT_GUARDED_BY(mu);
  const uint32_t flags;
  const size_t pagesize;
  // Every block size is a multiple of this, the size of a header...
  const size_t round_up;
  // ...and at least this, so that a free block holds its links.
  const size_t min_size;
  // State of the generator of random skiplist heights.
  uint32_t random OLVT_GUARDED_BY(mu);
};

LowLevelAlloc::Arena::Arena(uint32_t flags_value)
    : mu(kSchedKernelOnly),
      allocation_count(0),
      flags(flags_value),
      pagesize(static_cast<size_t>(sysconf(_SC_PAGESIZE))),
      round_up(sizeof(AllocList::Header)),
      min_size(2 * round_up),
      random(0) {
  std::memset(&freelist, 0, sizeof(freelist));
  freelist.header.size = 0;
  freelist.header.magic = Magic(kMagicUnallocated, &freelist.header);
  freelist.header.arena = this;
  freelist.levels = 0;
}

namespace {

using Arena = LowLevelAlloc::Arena;

// The three static arenas, constructed in place on first use so that they
// exist before (and after) any static constructor runs.
alignas(Arena) unsigned char default_arena_storage[sizeof(Arena)];
alignas(Arena) unsigned char unhooked_arena_storage[sizeof(Arena)];
alignas(Arena) unsigned char unhooked_sig_safe_arena_storage[sizeof(Arena)];

std::atomic<uint32_t> create_globals_once;
std::atomic<Arena*> sig_safe_arena{nullptr};

std::atomic<void (*)()> create_hook{nullptr};
std::atomic<void (*)()> alloc_hook{nullptr};
std::atomic<void (*)()> fork_prepare_hook{nullptr};

void CreateGlobalArenas() {
  new (&default_arena_storage) Arena(LowLevelAlloc::kHookedArena);
  new (&unhooked_arena_storage) Arena(0);
  new (&unhooked_sig_safe_arena_storage) Arena(LowLevelAlloc::kSignalSafeArena);
  RunTestHook(create_hook);
}

Arena* StaticArena(unsigned char* storage) {
  LowLevelCallOnce(&create_globals_once, kSchedKernelOnly, CreateGlobalArenas);
  return std::launder(reinterpret_cast<Arena*>(storage));
}

// The static arenas, which a forked child needs for its first thread
// identity (the default arena) and for any new arena (the other two).
unsigned char* const static_arena_storage[] = {
    default_arena_storage,
    unhooked_arena_storage,
    unhooked_sig_safe_arena_storage,
};

// What this thread's fork prepare handler took, so that the parent and
// child handlers, run in the same thread, undo exactly that: the arenas may
// be made in another thread between the handlers.
enum class HeldForFork { kNothing, kOnceWord, kArenaLocks };
thread_local HeldForFork held_for_fork = HeldForFork::kNothing;
// The signal mask of the forking thread before its prepare handler blocked
// every signal, restored with the arena locks.
thread_local sigset_t mask_before_fork;

// Holds the static arenas across fork(), so that the child never inherits
// them half made, or locked by a thread that does not exist there. If they
// are not made yet, the handler takes their one-time word so that nobody
// makes them during the fork, and gives it back after. If another thread
// is making them, it waits for that thread (which neither blocks nor takes
// a lock), then takes the three locks. Signals stay blocked while the locks
// are held, as an arena guard would block them, so that a signal handler on
// the forking thread cannot deadlock on a signal-safe arena. The analysis
// cannot follow locks taken in one handler and released in another; the
// handlers pair them through held_for_fork.
void PrepareFork() OLVT_NO_THREAD_SAFETY_ANALYSIS {
  RunTestHook(fork_prepare_hook);
  uint32_t idle = kOnceIdle;
  if (create_globals_once.compare_exchange_strong(idle, kOnceBusy,
                                                  std::memory_order_acquire)) {
    held_for_fork = HeldForFork::kOnceWord;
    return;
  }
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &mask_before_fork);
  for (unsigned char* storage : static_arena_storage) {
    StaticArena(storage)->mu.lock();
  }
  held_for_fork = HeldForFork::kArenaLocks;
}

void AfterFork() OLVT_NO_THREAD_SAFETY_ANALYSIS {
  if (held_for_fork == HeldForFork::kOnceWord) {
    // Threads that found the word taken sleep on it until it changes.
    if (create_globals_once.exchange(kOnceIdle, std::memory_order_release) ==
        kOnceBusyWithWaiters) {
      SpinLockWake(&create_globals_once, true);
    }
  } else if (held_for_fork == HeldForFork::kArenaLocks) {
    for (unsigned char* storage : static_arena_storage) {
      std::launder(reinterpret_cast<Arena*>(storage))->mu.unlock();
    }
    pthread_sigmask(SIG_SETMASK, &mask_before_fork, nullptr);
  }
  held_for_fork = HeldForFork::kNothing;
}

// Registered when the library is loaded, before any arena is made.
[[maybe_unused]] const int fork_handlers_registered =
    pthread_atfork(PrepareFork, AfterFork, AfterFork);

// The flags-0 arena, which holds the records of unhooked arenas.
Arena* UnhookedArena() { return StaticArena(unhooked_arena_storage); }

// The signal-safe arena that holds the records of signal-safe arenas.
Arena* UnhookedSigSafeArena() {
  return StaticArena(unhooked_sig_safe_arena_storage);
}

bool IsSignalSafe(const Arena* arena) {
  return (arena->flags & LowLevelAlloc::kSignalSafeArena) != 0;
}

bool UsesRawMappingCalls(const Arena* arena) {
  return kRawMappingCalls && IsSignalSafe(arena);
}

// Holds an arena's lock; for a signal-safe arena it also blocks all signals
// of the calling thread first, so that a handler on this thread cannot
// interrupt the critical section and deadlock on the same lock.
class OLVT_SCOPED_LOCKABLE ArenaGuard {
 public:
  explicit ArenaGuard(Arena* arena) OLVT_EXCLUSIVE_LOCK_FUNCTION(arena->mu)
      : arena_(arena) {
    if (IsSignalSafe(arena)) {
      sigset_t all;
      sigfillset(&all);
      mask_saved_ = pthread_sigmask(SIG_BLOCK, &all, &saved_mask_) == 0;
    }
    arena_->mu.lock();
  }
  ~ArenaGuard() { OLVT_RAW_CHECK(left_, "haven't left Arena region"); }

  ArenaGuard(const ArenaGuard&) = delete;
  ArenaGuard& operator=(const ArenaGuard&) = delete;

  void Leave() OLVT_UNLOCK_FUNCTION() {
    arena_->mu.unlock();
    if (mask_saved_) {
      const int err = pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
      if (err != 0) OLVT_RAW_LOG(FATAL, "pthread_sigmask failed: %d", err);
    }
    left_ = true;
  }

 private:
  Arena* const arena_;
  bool left_ = false;
  bool mask_saved_ = false;
  sigset_t saved_mask_{};
};

// The checked step to the next free block at level i, used by the
// first-fit walk: every block it reaches must be a free block of this
// arena, above its predecessor and not adjacent to it (neighbours are
// always merged).
AllocList* NextFree(int i, AllocList* prev, Arena* arena)
    OLVT_EXCLUSIVE_LOCKS_REQUIRED(arena->mu) {
  OLVT_RAW_CHECK(i < prev->levels, "too few levels in Next()");
  AllocList* next = prev->next[i];
  if (next == nullptr) return nullptr;
  OLVT_RAW_CHECK(next->header.magic == Magic(kMagicUnallocated, &next->header),
                 "bad magic number in Next()");
  OLVT_RAW_CHECK(next->header.arena == arena, "bad arena pointer in Next()");
  if (prev != &arena->freelist) {
    OLVT_LLA_CHECK(Addr(prev) < Addr(next), "prev < next",
                   "unordered freelist");
    OLVT_LLA_CHECK(Addr(prev) + prev->header.size < Addr(next),
                   "reinterpret_cast<char *>(prev) + prev->header.size < "
                   "reinterpret_cast<char *>(next)",
                   "malformed freelist");
  }
  return next;
}

// Merges free block `a` with its level-0 successor when that starts right
// where a ends.
void MergeNext(AllocList* a) {
  AllocList* n = a->next[0];
  if (n == nullptr || Addr(a) + a->header.size != Addr(n)) return;
  Arena* arena = a->header.arena;
  arena->mu.AssertHeld();
  a->header.size += n->header.size;
  n->header.magic = 0;
  n->header.arena = nullptr;
  AllocList* prev[kMaxLevel];
  SkiplistDelete(&arena->freelist, n, prev);
  SkiplistDelete(&arena->freelist, a, prev);
  a->levels = BlockLevels(a->header.size, arena->min_size, &arena->random);
  SkiplistInsert(&arena->freelist, a, prev);
}

// Puts the allocated block whose caller memory starts at `v` on the free
// list and merges it with both neighbours.
void AddToFreelist(void* v, Arena* arena)
    OLVT_EXCLUSIVE_LOCKS_REQUIRED(arena->mu) {
  AllocList* f = BlockOfUserPointer(v);
  OLVT_RAW_CHECK(f->header.magic == Magic(kMagicAllocated, &f->header),
                 "bad magic number in AddToFreelist()");
  OLVT_RAW_CHECK(f->header.arena == arena,
                 "bad arena pointer in AddToFreelist()");
  f->levels = BlockLevels(f->header.size, arena->min_size, &arena->random);
  AllocList* prev[kMaxLevel];
  SkiplistInsert(&arena->freelist, f, prev);
  f->header.magic = Magic(kMagicUnallocated, &f->header);
  MergeNext(f);
  MergeNext(prev[0]);
}

// Maps a region of `size` bytes, with the lock released so that other
// threads can use the arena meanwhile.
void* MapRegion(Arena* arena, size_t size) {
  void* region;
  if (UsesRawMappingCalls(arena)) {
    region = reinterpret_cast<void*>(
        syscall(SYS_mmap, nullptr, size, PROT_READ | PROT_WRITE,
                MAP_ANONYMOUS | MAP_PRIVATE, -1, 0));
  } else {
    region = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                  MAP_ANONYMOUS | MAP_PRIVATE, -1, 0);
  }
  if (region == MAP_FAILED) OLVT_RAW_LOG(FATAL, "mmap error: %d", errno);
  {
    // Kernels without anonymous-mapping names refuse this; the name is
    // only a help for whoever reads /proc/<pid>/maps, and the refusal must
    // not leak into the caller's errno.
    ErrnoSaver errno_saver;
    prctl(PR_SET_VMA, PR_SET_VMA_ANON_NAME, region, size, kMappingName);
  }
  return region;
}

void UnmapRegion(Arena* arena, void* region, size_t size) {
  const int result = UsesRawMappingCalls(arena)
                         ? static_cast<int>(syscall(SYS_munmap, region, size))
                         : munmap(region, size);
  if (result != 0) {
    OLVT_RAW_LOG(FATAL, "LowLevelAlloc::DeleteArena: munmap failed: %d", errno);
  }
}

// First fit at the level chosen by the request size, so that a large
// request skips the small blocks that only live on the lower levels.
AllocList* FindFirstFit(Arena* arena, size_t req)
    OLVT_EXCLUSIVE_LOCKS_REQUIRED(arena->mu) {
  const int i = BlockLevels(req, arena->min_size, nullptr) - 1;
  if (i >= arena->freelist.levels) return nullptr;
  AllocList* before = &arena->freelist;
  AllocList* s;
  while ((s = NextFree(i, before, arena)) != nullptr && s->header.size < req) {
    before = s;
  }
  return s;
}

void* DoAllocWithArena(size_t request, Arena* arena) {
  if (request == 0) return nullptr;
  ArenaGuard guard(arena);
  RunTestHook(alloc_hook);
  const size_t req =
      RoundUp(CheckedAdd(request, sizeof(AllocList::Header)), arena->round_up);
  AllocList* s;
  while ((s = FindFirstFit(arena, req)) == nullptr) {
    // For a signal-safe arena the signals stay blocked across the mapping.
    const size_t size = RoundUp(req, kRegionPages * arena->pagesize);
    arena->mu.unlock();
    void* region = MapRegion(arena, size);
    arena->mu.lock();
    s = static_cast<AllocList*>(region);
    s->header.size = size;
    s->header.magic = Magic(kMagicAllocated, &s->header);
    s->header.arena = arena;
    AddToFreelist(&s->levels, arena);
  }
  AllocList* prev[kMaxLevel];
  SkiplistDelete(&arena->freelist, s, prev);
  if (CheckedAdd(req, arena->min_size) <= s->header.size) {
    AllocList* rest = reinterpret_cast<AllocList*>(Addr(s) + req);
    rest->header.size = s->header.size - req;
    rest->header.magic = Magic(kMagicAllocated, &rest->header);
    rest->header.arena = arena;
    s->header.size = req;
    AddToFreelist(&rest->levels, arena);
  }
  s->header.magic = Magic(kMagicAllocated, &s->header);
  OLVT_RAW_CHECK(s->header.arena == arena, "");
  ++arena->allocation_count;
  guard.Leave();
  return &s->levels;
}

}  // namespace

void* LowLevelAlloc::Alloc(size_t request) {
  return DoAllocWithArena(request, DefaultArena());
}

void* LowLevelAlloc::AllocWithArena(size_t request, Arena* arena) {
  OLVT_RAW_CHECK(arena != nullptr, "must pass a valid arena");
  return DoAllocWithArena(request, arena);
}

void LowLevelAlloc::Free(void* p) {
  if (p == nullptr) return;
  AllocList* f = BlockOfUserPointer(p);
  // Judge the header before trusting its arena pointer: a block freed twice
  // may have been merged into its predecessor, which cleared its magic and
  // its arena, and a foreign pointer has no header at all.
  OLVT_RAW_CHECK(f->header.magic == Magic(kMagicAllocated, &f->header),
                 "bad magic number in AddToFreelist()");
  Arena* arena = f->header.arena;
  OLVT_RAW_CHECK(arena != nullptr, "bad arena pointer in AddToFreelist()");
  ArenaGuard guard(arena);
  AddToFreelist(p, arena);
  OLVT_RAW_CHECK(arena->allocation_count > 0, "nothing in arena to free");
  --arena->allocation_count;
  guard.Leave();
}

LowLevelAlloc::Arena* LowLevelAlloc::NewArena(uint32_t flags) {
  Arena* meta;
  if ((flags & kSignalSafeArena) != 0) {
    meta = UnhookedSigSafeArena();
  } else if ((flags & kHookedArena) != 0) {
    meta = DefaultArena();
  } else {
    meta = UnhookedArena();
  }
  return new (AllocWithArena(sizeof(Arena), meta)) Arena(flags);
}

bool LowLevelAlloc::DeleteArena(Arena* arena) {
  OLVT_RAW_CHECK(
      arena != nullptr && arena != DefaultArena() && arena != UnhookedArena(),
      "may not delete default arena");
  ArenaGuard guard(arena);
  if (arena->allocation_count != 0) {
    guard.Leave();
    return false;
  }
  // With nothing allocated, every free block is a whole mapped region (or
  // several adjacent ones merged), which goes back to the system.
  while (AllocList* region = arena->freelist.next[0]) {
    arena->freelist.next[0] = region->next[0];
    OLVT_RAW_CHECK(
        region->header.magic == Magic(kMagicUnallocated, &region->header),
        "bad magic number in DeleteArena()");
    OLVT_RAW_CHECK(region->header.arena == arena,
                   "bad arena pointer in DeleteArena()");
    const size_t size = region->header.size;
    OLVT_RAW_CHECK(size % arena->pagesize == 0,
                   "empty arena has non-page-aligned block size");
    OLVT_RAW_CHECK(reinterpret_cast<uintptr_t>(region) % arena->pagesize == 0,
                   "empty arena has non-page-aligned block");
    UnmapRegion(arena, region, size);
  }
  guard.Leave();
  arena->~Arena();
  Free(arena);
  return true;
}

LowLevelAlloc::Arena* LowLevelAlloc::DefaultArena() {
  return StaticArena(default_arena_storage);
}

void SetLowLevelAllocHooksForTesting(void (*in_create)(), void (*in_alloc)(),
                                     void (*in_fork_prepare)()) {
  create_hook.store(in_create, std::memory_order_release);
  alloc_hook.store(in_alloc, std::memory_order_release);
  fork_prepare_hook.store(in_fork_prepare, std::memory_order_release);
}

LowLevelAlloc::Arena* SigSafeArena() {
  return sig_safe_arena.load(std::memory_order_acquire);
}

void InitSigSafeArena() {
  if (SigSafeArena() != nullptr) return;
  LowLevelAlloc::Arena* arena =
      LowLevelAlloc::NewArena(LowLevelAlloc::kSignalSafeArena);
  LowLevelAlloc::Arena* expected = nullptr;
  if (!sig_safe_arena.compare_exchange_strong(expected, arena,
                                              std::memory_order_acq_rel,
                                              std::memory_order_acquire)) {
    LowLevelAlloc::DeleteArena(arena);
  }
}

}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt
