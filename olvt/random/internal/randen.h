// Randen: the permutation core the random engines call, bound to the
// implementation (hardware AES or the portable tables) chosen once per
// process.
//
//   Randen randen;
//   alignas(16) unsigned char state[Randen::kStateBytes] = {};
//   randen.Absorb(seed240, state);
//   randen.Generate(state);   // bytes 16..255 are fresh output

#ifndef OLVT_RANDOM_INTERNAL_RANDEN_H_
#define OLVT_RANDOM_INTERNAL_RANDEN_H_

#include <cstddef>

#include "olvt/base/config.h"
#include "olvt/random/internal/randen_hwaes_impl.h"
#include "olvt/random/internal/randen_slow.h"
#include "olvt/random/internal/randen_traits.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace random_internal {

class Randen {
 public:
  static constexpr size_t kStateBytes = RandenTraits::kStateBytes;
  static constexpr size_t kCapacityBytes = RandenTraits::kCapacityBytes;
  static constexpr size_t kSeedBytes = RandenTraits::kSeedBytes;

  // Copies the process-wide choice of keys and implementation, making it
  // on the first call. The choice takes no lock or guard, so a fork can
  // never leave it half made for the child.
  Randen();

  // The key table and implementation in force.
  const void* round_keys() const { return round_keys_; }
  bool use_hw_aes() const { return use_hw_aes_; }

  // Permutes the 256-byte state in place.
  inline void Generate(void* state) const {
    if (use_hw_aes_) {
      RandenHwAes::Generate(round_keys_, state);
    } else {
      RandenSlow::Generate(round_keys_, state);
    }
  }

  // XORs 240 seed bytes into the rate (state bytes 16..255).
  inline void Absorb(const void* seed, void* state) const {
    if (use_hw_aes_) {
      RandenHwAes::Absorb(seed, state);
    } else {
      RandenSlow::Absorb(seed, state);
    }
  }

 private:
  const void* round_keys_;
  bool use_hw_aes_;
};

// Test support: when set, `hook` runs in every thread that makes the
// process-wide choice, before it publishes the choice, so that a test can
// hold a thread inside the choice while another forks. Null (the default)
// turns it off; it costs nothing once the choice is made.
void SetRandenChoiceHookForTesting(void (*hook)());

}  // namespace random_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_RANDOM_INTERNAL_RANDEN_H_
