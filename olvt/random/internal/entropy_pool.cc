// The eight process-wide Randen entropy pools: seeded once from the OS,
// one spin lock each, threads assigned to pools in turn, and fresh seeds
// for every pool in the child of a fork.

#include "olvt/random/internal/entropy_pool.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "olvt/base/internal/call_once.h"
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
// Set (release) once the table is filled. The fork handlers read it
// (acquire): it tells them whether there are pools to guard and reseed.
std::atomic<bool> pools_ready{false};
std::atomic<uint64_t> next_pool{0};
thread_local size_t thread_pool = kUnassigned;

// Clears seed material so that it does not linger on the stack; the empty
// asm with a memory clobber keeps the compiler from dropping the stores.
void ClearSeed(uint32_t* words, size_t count) {
  std::memset(words, 0, count * sizeof(uint32_t));
  asm volatile("" : : "r"(words) : "memory");
}

// The analysis cannot follow locks taken in one handler and released in
// another; the fork handlers pair them by construction.
void PrepareFork() OLVT_NO_THREAD_SAFETY_ANALYSIS {
  if (!pools_ready.load(std::memory_order_acquire)) return;
  for (RandenPoolEntry* pool : pools) pool->LockForFork();
}

void ParentAfterFork() OLVT_NO_THREAD_SAFETY_ANALYSIS {
  if (!pools_ready.load(std::memory_order_acquire)) return;
  for (RandenPoolEntry* pool : pools) pool->UnlockAfterFork();
}

void ChildAfterFork() OLVT_NO_THREAD_SAFETY_ANALYSIS {
  if (!pools_ready.load(std::memory_order_acquire)) {
    // Another thread may have been setting the pools up at the fork; it
    // does not exist here, so a busy one-time word would never clear.
    // Start over on the next request.
    pool_once.store(base_internal::kOnceIdle, std::memory_order_relaxed);
    return;
  }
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
  pools_ready.store(true, std::memory_order_release);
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
  ThreadPool()->Fill(static_cast<uint8_t*>(dest), bytes);
}

}  // namespace random_internal
OLVT_NAMESPACE_END
}  // namespace olvt
