// Seed material: words read from the operating system's entropy source, a
// per-process salt, and the hash that mixes a sequence into seed words.
//
//   uint32_t seed[8];
//   if (!ReadSeedMaterialFromOSEntropy(olvt::MakeSpan(seed, 8))) Fail();
//   MixIntoSeedMaterial(olvt::MakeConstSpan(user, n), olvt::MakeSpan(seed, 8));
//
// Start-up work: loading the library registers, with pthread_atfork, the
// child handler that reads a fresh salt in a forked child once the parent
// has read one. It is registered at load time, not on the first read,
// because lazily registered fork handlers were shown to hang a forked
// child; the salt itself is still read lazily.

#ifndef OLVT_RANDOM_INTERNAL_SEED_MATERIAL_H_
#define OLVT_RANDOM_INTERNAL_SEED_MATERIAL_H_

#include <cstdint>
#include <optional>

#include "olvt/base/config.h"
#include "olvt/base/span.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace random_internal {

// Fills `values` from /dev/urandom. A null span gives false, an empty one
// true; false also when the device cannot be opened or read to the end
// (the open failure is reported at ERROR).
bool ReadSeedMaterialFromOSEntropy(Span<uint32_t> values);

// Mixes every value of `sequence` into every word of `seed_material` with
// a multiplicative hash whose running constant carries across all steps.
void MixIntoSeedMaterial(Span<const uint32_t> sequence,
                         Span<uint32_t> seed_material);

// One word of OS entropy read once per process (and again in a child after
// fork), or no value when it could not be read.
std::optional<uint32_t> GetSaltMaterial();

// Test support: when set, `hook` runs in every thread that reads the salt
// for the process, after the read and before it publishes the word, so
// that a test can hold a thread there while another forks. Null (the
// default) turns it off; it is not on the path once the salt is read.
void SetSaltHookForTesting(void (*hook)());

}  // namespace random_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_RANDOM_INTERNAL_SEED_MATERIAL_H_
