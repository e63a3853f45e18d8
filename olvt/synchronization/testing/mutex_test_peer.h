// Test access to a Mutex's word and bits, for white-box tests of the lock
// word, the queue and the release decisions.
//
//   olvt::Mutex mu;
//   mu.lock_shared();
//   EXPECT_EQ(MutexTestPeer::Word(&mu), MutexTestPeer::kMuReader | 0x100);

#ifndef OLVT_SYNCHRONIZATION_TESTING_MUTEX_TEST_PEER_H_
#define OLVT_SYNCHRONIZATION_TESTING_MUTEX_TEST_PEER_H_

#include <atomic>
#include <cstdint>

#include "olvt/base/config.h"
#include "olvt/base/internal/thread_identity.h"
#include "olvt/synchronization/mutex.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace synchronization_internal {

struct MutexTestPeer {
  static constexpr intptr_t kMuReader = synchronization_internal::kMuReader;
  static constexpr intptr_t kMuDesignated =
      synchronization_internal::kMuDesignated;
  static constexpr intptr_t kMuWait = synchronization_internal::kMuWait;
  static constexpr intptr_t kMuWriter = synchronization_internal::kMuWriter;
  static constexpr intptr_t kMuDebug = synchronization_internal::kMuDebug;
  static constexpr intptr_t kMuWrWait = synchronization_internal::kMuWrWait;
  static constexpr intptr_t kMuQueueSpin =
      synchronization_internal::kMuQueueSpin;
  static constexpr intptr_t kMuOneReader =
      synchronization_internal::kMuOneReader;

  static intptr_t Word(const Mutex* mu) {
    return mu->word_.load(std::memory_order_acquire);
  }
  static void SetWord(Mutex* mu, intptr_t v) {
    mu->word_.store(v, std::memory_order_release);
  }
  static void OrWord(Mutex* mu, intptr_t bits) {
    mu->word_.fetch_or(bits, std::memory_order_acq_rel);
  }
  static void AndWord(Mutex* mu, intptr_t bits) {
    mu->word_.fetch_and(bits, std::memory_order_acq_rel);
  }
  static bool UnlockFastPathAllowed(intptr_t v) {
    return Mutex::UnlockFastPathAllowed(v);
  }

  // The last waiter of mu's queue, or null (the word without kMuWait).
  static base_internal::PerThreadSynch* LastWaiter(const Mutex* mu) {
    const intptr_t v = Word(mu);
    if ((v & kMuWait) == 0) return nullptr;
    return reinterpret_cast<base_internal::PerThreadSynch*>(v &
                                                            ~intptr_t{0xff});
  }
};

}  // namespace synchronization_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_SYNCHRONIZATION_TESTING_MUTEX_TEST_PEER_H_
