// The once-per-process choice between the hardware and the portable Randen
// permutation, copied into every Randen.

#include "olvt/random/internal/randen.h"

#include <atomic>

#include "olvt/base/attributes.h"
#include "olvt/base/internal/test_hook.h"
#include "olvt/random/internal/randen_hwaes.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace random_internal {
namespace {

// The choice is a pure function of the processor, so it needs no guard:
// threads that race to make it compute the same answer and store the same
// words. A guard (a function-local static, a once-word) would be worse than
// useless here: a fork taken while another thread held it would leave the
// child's first Randen waiting on it for ever.
//
// The key table in force, null until the choice is made. It is published
// (release) after the flag, so a reader that sees it also sees the flag.
std::atomic<const void*> chosen_keys{nullptr};
std::atomic<bool> chosen_hw_aes{false};

std::atomic<void (*)()> choice_hook{nullptr};

const void* MakeChoice() {
  // Without a hardware implementation the processor is not asked at all.
  const bool hw_aes =
      HasRandenHwAesImplementation() && CPUSupportsRandenHwAes();
  const void* keys = hw_aes ? RandenHwAes::GetKeys() : RandenSlow::GetKeys();
  base_internal::RunTestHook(choice_hook);
  chosen_hw_aes.store(hw_aes, std::memory_order_relaxed);
  chosen_keys.store(keys, std::memory_order_release);
  return keys;
}

}  // namespace

Randen::Randen() {
  const void* keys = chosen_keys.load(std::memory_order_acquire);
  if (OLVT_PREDICT_FALSE(keys == nullptr)) keys = MakeChoice();
  round_keys_ = keys;
  use_hw_aes_ = chosen_hw_aes.load(std::memory_order_relaxed);
}

void SetRandenChoiceHookForTesting(void (*hook)()) {
  choice_hook.store(hook, std::memory_order_release);
}

}  // namespace random_internal
OLVT_NAMESPACE_END
}  // namespace olvt
