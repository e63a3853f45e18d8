// The eight process-wide Randen entropy pools: seeded once from the OS,
// one spin lock each, threads assigned to pools in turn, drawers that stand
// aside while a fork waits for the locks, and fresh seeds for every pool in
// the child of a fork.

#include "olvt/random/internal/entropy_pool.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "olvt/base/attributes.h"
#include "olvt/base/internal/call_once.h"
#include "olvt/base/internal/scheduling_mode.h"
#include "olvt/base/internal/spinlock_wait.h"
#include "olvt/base/internal/test_hook.h"
#include "olvt/random/internal/randen_hwaes_impl.h"
#include "olvt/random/internal/randen_slow.h"
#include "olvt/random/internal/seed_material.h"
#include "olvt/random/seed_gen_exception.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace random_internal {
namespace {

// Eight pools: enough for the threads of a phone's processors to draw at
// once without sharing a lock.
constexpr size_t kPoolSize = 8;
// The per-thread index before the thread is assigned a pool.
constexpr size_t kUnassigned = kPoolSize;
constexpr size_t kSeedWordsPerPool = RandenPoolEntry::kStateWords;
// 2048 bytes: one whole state per pool.
constexpr size_t kSeedWords = kPoolSize * kSeedWordsPerPool;

std::atomic<uint32_t> pool_once{base_internal::kOnceIdle};
RandenPoolEntry* pools[kPoolSize];
// Set (release) once the table is filled; the fork prepare handler reads it
// (acquire) to learn whether there are pools to lock.
std::atomic<bool> pools_ready{false};
std::atomic<uint64_t> next_pool{0};
thread_local size_t thread_pool = kUnassigned;

// Whether this thread's fork prepare handler locked the pools. The parent
// and child handlers run in the same thread and undo exactly that: the
// set-up may finish in another thread between the prepare handler and
// them, so reading pools_ready again could unlock locks never taken.
thread_local bool pools_locked_for_fork = false;

// The number of forks between their prepare handler and their parent
// handler. A drawer that sees one stands aside (sleeping on this word)
// before taking its pool's lock, so that a forker waiting for the lock is
// not starved by drawers that re-take it as soon as they let it go.
std::atomic<uint32_t> forks_pending{0};

std::atomic<void (*)()> set_up_hook{nullptr};
std::atomic<void (*)()> fork_prepare_hook{nullptr};

// Clears seed material so that it does not linger on the stack; the empty
// asm with a memory clobber keeps the compiler from dropping the stores.
void ClearSeed(uint32_t* words, size_t count) {
  std::memset(words, 0, count * sizeof(uint32_t));
  asm volatile("" : : "r"(words) : "memory");
}

// The analysis cannot follow locks taken in one handler and released in
// another; the fork handlers pair them through pools_locked_for_fork.
void PrepareFork() OLVT_NO_THREAD_SAFETY_ANALYSIS {
  forks_pending.fetch_add(1, std::memory_order_relaxed);
  pools_locked_for_fork = pools_ready.load(std::memory_order_acquire);
  if (pools_locked_for_fork) {
    for (RandenPoolEntry* pool : pools) pool->LockForFork();
  }
  base_internal::RunTestHook(fork_prepare_hook);
}

void ParentAfterFork() OLVT_NO_THREAD_SAFETY_ANALYSIS {
  if (pools_locked_for_fork) {
    for (RandenPoolEntry* pool : pools) pool->UnlockAfterFork();
    pools_locked_for_fork = false;
  }
  forks_pending.fetch_sub(1, std::memory_order_release);
  base_internal::SpinLockWake(&forks_pending, true);
}

void ChildAfterFork() OLVT_NO_THREAD_SAFETY_ANALYSIS {
  // Only the forking thread lives on: no other fork is pending here.
  forks_pending.store(0, std::memory_order_relaxed);
  if (!pools_locked_for_fork) {
    // No pools were locked. Another thread may have been setting them up
    // at the fork, or may have finished and begun drawing since the
    // prepare handler looked: that thread does not exist here, so the
    // one-time word may stay busy and a pool lock held for ever. Start over
    // with fresh pools on the next request (the old ones are never freed).
    pools_ready.store(false, std::memory_order_relaxed);
    pool_once.store(base_internal::kOnceIdle, std::memory_order_relaxed);
    return;
  }
  pools_locked_for_fork = false;
  // The table is complete even if its setter had not yet marked the word.
  pool_once.store(base_internal::kOnceComplete, std::memory_order_release);
  uint32_t seed[kSeedWords];
  if (!ReadSeedMaterialFromOSEntropy(MakeSpan(seed, kSeedWords))) {
    // No fresh entropy in the child: its own process id still sets its
    // pools apart from the parent's, which never share it.
    std::memset(seed, 0, sizeof(seed));
    for (size_t i = 0; i < kSeedWords; i += kSeedWordsPerPool) {
      seed[i] = static_cast<uint32_t>(getpid());
    }
  }
  for (size_t i = 0; i < kPoolSize; ++i) {
    pools[i]->ReseedAfterForkAndUnlock(
        MakeConstSpan(seed + i * kSeedWordsPerPool, kSeedWordsPerPool));
  }
  ClearSeed(seed, kSeedWords);
}

// Registered when the library is loaded, before any thread can start
// setting the pools up, so that every fork runs the handlers.
[[maybe_unused]] const int fork_handlers_registered =
    pthread_atfork(PrepareFork, ParentAfterFork, ChildAfterFork);

// Runs once, under the one-time word. noexcept: a seeding failure throws,
// and the throw ends the process through std::terminate rather than
// leaving the word busy for every other thread.
void InitPools() noexcept {
  uint32_t seed[kSeedWords];
  if (!ReadSeedMaterialFromOSEntropy(MakeSpan(seed, kSeedWords))) {
    ThrowSeedGenException();
  }
  for (size_t i = 0; i < kPoolSize; ++i) {
    // Aligned to 64 bytes by the class; never freed.
    auto* pool = new RandenPoolEntry();
    pool->Init(MakeConstSpan(seed + i * kSeedWordsPerPool, kSeedWordsPerPool));
    pools[i] = pool;
  }
  ClearSeed(seed, kSeedWords);
  base_internal::RunTestHook(set_up_hook);
  pools_ready.store(true, std::memory_order_release);
}

// Sleeps until no fork is pending. The word may change between the load
// and the sleep; the futex then returns at once and the loop looks again.
// Kept out of line so that the drawing path saves no extra registers.
OLVT_ATTRIBUTE_NOINLINE OLVT_ATTRIBUTE_COLD void StandAsideForForks() {
  int loop = 0;
  for (uint32_t pending;
       (pending = forks_pending.load(std::memory_order_acquire)) != 0;) {
    base_internal::SpinLockDelay(&forks_pending, pending, ++loop,
                                 base_internal::kSchedCooperativeAndKernel);
  }
}

RandenPoolEntry* ThreadPool() {
  if (OLVT_PREDICT_FALSE(thread_pool == kUnassigned)) {
    thread_pool = static_cast<size_t>(
        next_pool.fetch_add(1, std::memory_order_relaxed) % kPoolSize);
  }
  return pools[thread_pool];
}

}  // namespace

void RandenPoolEntry::Init(Span<const uint32_t> seed) {
  base_internal::SpinLockHolder holder(&mu_);
  std::copy_n(seed.data(), std::min(seed.size(), kStateWords), state_);
  next_word_ = kStateWords;
}

void RandenPoolEntry::Fill(uint8_t* out, size_t bytes) {
  base_internal::SpinLockHolder holder(&mu_);
  while (bytes > 0) {
    if (next_word_ >= kStateWords) {
      next_word_ = kCapacityWords;
      if (randen_.use_hw_aes()) {
        RandenHwAes::Generate(randen_.round_keys(), state_);
      } else {
        RandenSlow::Generate(randen_.round_keys(), state_);
      }
    }
    const size_t available = (kStateWords - next_word_) * sizeof(uint32_t);
    const size_t n = std::min(bytes, available);
    std::memcpy(out, state_ + next_word_, n);
    next_word_ += (n + sizeof(uint32_t) - 1) / sizeof(uint32_t);
    out += n;
    bytes -= n;
  }
}

void RandenPoolEntry::LockForFork() { mu_.lock(); }

void RandenPoolEntry::UnlockAfterFork() { mu_.unlock(); }

void RandenPoolEntry::ReseedAfterForkAndUnlock(Span<const uint32_t> seed) {
  std::copy_n(seed.data(), std::min(seed.size(), kStateWords), state_);
  next_word_ = kStateWords;
  mu_.unlock();
}

void GetEntropyFromRandenPool(void* dest, size_t bytes) {
  base_internal::LowLevelCallOnce(
      &pool_once, base_internal::kSchedCooperativeAndKernel, InitPools);
  // A drawer that read zero here just before a fork began holds its lock
  // for one Fill at most, so the forker waits for no more than that.
  if (OLVT_PREDICT_FALSE(forks_pending.load(std::memory_order_relaxed) != 0)) {
    StandAsideForForks();
  }
  ThreadPool()->Fill(static_cast<uint8_t*>(dest), bytes);
}

void SetRandenPoolHooksForTesting(void (*in_set_up)(),
                                  void (*in_fork_prepare)()) {
  set_up_hook.store(in_set_up, std::memory_order_release);
  fork_prepare_hook.store(in_fork_prepare, std::memory_order_release);
}

RandenPoolEntry* RandenPoolForTesting(size_t i) {
  if (!pools_ready.load(std::memory_order_acquire) || i >= kPoolSize) {
    return nullptr;
  }
  return pools[i];
}

}  // namespace random_internal
OLVT_NAMESPACE_END
}  // namespace olvt
