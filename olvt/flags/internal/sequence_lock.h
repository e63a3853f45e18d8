// A sequence lock over an array of atomic words: readers copy without a
// lock and retry (or fall back to a shared lock) when a writer overlapped.
// The counter is -1 before the flag is initialised, 0 after, and grows by
// two per stored value; it is odd while a write is in progress.

#ifndef OLVT_FLAGS_INTERNAL_SEQUENCE_LOCK_H_
#define OLVT_FLAGS_INTERNAL_SEQUENCE_LOCK_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace flags_internal {

class SequenceLock {
 public:
  constexpr SequenceLock() : lock_(kUninitialized) {}

  void MarkInitialized() { lock_.store(0, std::memory_order_release); }

  // Copies `size` bytes of `src` to `dst` when no write overlapped the
  // copy; false otherwise (also before initialisation).
  bool TryRead(void* dst, const std::atomic<uint64_t>* src, size_t size) const {
    int64_t seq_before = lock_.load(std::memory_order_acquire);
    if ((seq_before & 1) != 0) return false;
    RelaxedCopyFromAtomic(dst, src, size);
    std::atomic_thread_fence(std::memory_order_acquire);
    return lock_.load(std::memory_order_relaxed) == seq_before;
  }

  // Writes `size` bytes of `src` into `dst`; writers are serialised by the
  // caller.
  void Write(std::atomic<uint64_t>* dst, const void* src, size_t size) {
    int64_t seq = lock_.load(std::memory_order_relaxed);
    lock_.store(seq + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    RelaxedCopyToAtomic(dst, src, size);
    lock_.store(seq + 2, std::memory_order_release);
  }

  // Stored values since initialisation (0 before it).
  int64_t ModificationCount() const {
    return lock_.load(std::memory_order_relaxed) / 2;
  }

  // Counts a store made by other means (the one-word kinds).
  void IncrementModificationCount() {
    int64_t seq = lock_.load(std::memory_order_relaxed);
    lock_.store(seq + 2, std::memory_order_relaxed);
  }

  // Whole-word copies; the last partial word goes through a zeroed
  // buffer, so its unused bytes become zero.
  static void RelaxedCopyToAtomic(std::atomic<uint64_t>* dst, const void* src,
                                  size_t size) {
    const char* from = static_cast<const char*>(src);
    for (; size >= sizeof(uint64_t); size -= sizeof(uint64_t)) {
      uint64_t word;
      std::memcpy(&word, from, sizeof(word));
      (dst++)->store(word, std::memory_order_relaxed);
      from += sizeof(word);
    }
    if (size != 0) {
      uint64_t word = 0;
      std::memcpy(&word, from, size);
      dst->store(word, std::memory_order_relaxed);
    }
  }

  static void RelaxedCopyFromAtomic(void* dst, const std::atomic<uint64_t>* src,
                                    size_t size) {
    char* to = static_cast<char*>(dst);
    for (; size >= sizeof(uint64_t); size -= sizeof(uint64_t)) {
      uint64_t word = (src++)->load(std::memory_order_relaxed);
      std::memcpy(to, &word, sizeof(word));
      to += sizeof(word);
    }
    if (size != 0) {
      uint64_t word = src->load(std::memory_order_relaxed);
      std::memcpy(to, &word, size);
    }
  }

 private:
  static constexpr int64_t kUninitialized = -1;
  std::atomic<int64_t> lock_;
};

}  // namespace flags_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_FLAGS_INTERNAL_SEQUENCE_LOCK_H_
