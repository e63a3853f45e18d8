// Thread identities bound through one process-wide pthread key, whose
// destructor hands each identity back to its reclaimer at thread exit.

#include "olvt/base/internal/thread_identity.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdint>

#include "olvt/base/internal/call_once.h"
#include "olvt/base/internal/scheduling_mode.h"
#include "olvt/base/internal/test_hook.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {
namespace {

std::atomic<uint32_t> key_once;
pthread_key_t identity_key;
// 1 once identity_key exists; read before the key so that a thread which
// never bound an identity need not touch the key at all.
std::atomic<int> key_exists;

std::atomic<void (*)()> key_hook{nullptr};

void CreateIdentityKey(ThreadIdentityReclaimerFunction reclaimer) {
  pthread_key_create(&identity_key, reclaimer);
  RunTestHook(key_hook);
  key_exists.store(1, std::memory_order_release);
}

// A fork taken while another thread was creating the key leaves the word
// busy in the child, where that thread does not exist: every first binding
// would wait on it for ever. A published key is complete; otherwise the
// child starts over (at worst leaking the key the other thread made).
void ResetKeyOnceInChild() {
  if (key_once.load(std::memory_order_relaxed) == kOnceComplete) return;
  key_once.store(key_exists.load(std::memory_order_relaxed) == 1 ? kOnceComplete
                                                                 : kOnceIdle,
                 std::memory_order_relaxed);
}

// Registered when the library is loaded, before any key is made.
[[maybe_unused]] const int fork_handler_registered =
    pthread_atfork(nullptr, nullptr, ResetKeyOnceInChild);

}  // namespace

void SetCurrentThreadIdentity(ThreadIdentity* identity,
                              ThreadIdentityReclaimerFunction reclaimer) {
  LowLevelCallOnce(&key_once, kSchedCooperativeAndKernel, CreateIdentityKey,
                   reclaimer);
  sigset_t all_signals;
  sigset_t saved;
  sigfillset(&all_signals);
  pthread_sigmask(SIG_SETMASK, &all_signals, &saved);
  pthread_setspecific(identity_key, identity);
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

void ClearCurrentThreadIdentity() {}

ThreadIdentity* CurrentThreadIdentityIfPresent() {
  if (key_exists.load(std::memory_order_acquire) != 1) return nullptr;
  return static_cast<ThreadIdentity*>(pthread_getspecific(identity_key));
}

void SetIdentityKeyHookForTesting(void (*hook)()) {
  key_hook.store(hook, std::memory_order_release);
}

}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt
