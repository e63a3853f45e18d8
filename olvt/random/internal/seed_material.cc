// Seed material from /dev/urandom, the per-process salt, and the seed
// mixing hash.

#include "olvt/random/internal/seed_material.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "olvt/base/attributes.h"
#include "olvt/base/internal/overlap.h"
#include "olvt/base/internal/raw_logging.h"
#include "olvt/base/internal/test_hook.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace random_internal {
namespace {

// The constants of Melissa O'Neill's seed_seq_fe hash: the start and the
// multiplier of the running constant, and the two mixing multipliers.
constexpr uint32_t kHashInit = 0x43B0D7E5;
constexpr uint32_t kHashMultiplier = 0x931E8875;
constexpr uint32_t kMixMultiplierL = 0xCA01F9DD;
constexpr uint32_t kMixMultiplierR = 0x4973F715;

constexpr int kXorShift = 16;

// The salt as (1 << 32 | value), 0 for no value, or kSaltUnread before
// the first request. An atomic word rather than a guarded static, so that
// a fork during the first read cannot leave the child waiting on a guard,
// and so that the child of a fork can replace it.
constexpr uint64_t kSaltUnread = ~uint64_t{0};
std::atomic<uint64_t> salt_word{kSaltUnread};

std::atomic<void (*)()> salt_hook{nullptr};

uint64_t ReadSaltWord() {
  uint32_t value = 0;
  if (!ReadSeedMaterialFromOSEntropy(MakeSpan(&value, 1))) return 0;
  return (uint64_t{1} << 32) | value;
}

// A forked child must not share the parent's salt: read a fresh one.
void ReseedSaltInChild() {
  if (salt_word.load(std::memory_order_relaxed) == kSaltUnread) return;
  salt_word.store(ReadSaltWord(), std::memory_order_relaxed);
}

// Registered when the library is loaded, before any salt is read.
[[maybe_unused]] const int fork_handler_registered =
    pthread_atfork(nullptr, nullptr, ReseedSaltInChild);

}  // namespace

bool ReadSeedMaterialFromOSEntropy(Span<uint32_t> values) {
  if (values.data() == nullptr) return false;
  if (values.empty()) return true;

  const int fd = open("/dev/urandom", O_RDONLY);
  if (fd < 0) {
    OLVT_RAW_LOG(ERROR, "Failed to open /dev/urandom.");
    return false;
  }
  auto* buffer = reinterpret_cast<unsigned char*>(values.data());
  size_t remaining = values.size() * sizeof(uint32_t);
  while (remaining > 0) {
    const ssize_t got = read(fd, buffer, remaining);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      close(fd);
      return false;
    }
    buffer += got;
    remaining -= static_cast<size_t>(got);
  }
  close(fd);
  return true;
}

void MixIntoSeedMaterial(Span<const uint32_t> sequence,
                         Span<uint32_t> seed_material) {
  // Each value is read after the whole material has been stepped for the
  // values before it, so a sequence that shares words with the material
  // would read mixed words: mix a copy of it instead.
  if (base_internal::RangesOverlap(
          sequence.data(), sequence.size() * sizeof(uint32_t),
          seed_material.data(), seed_material.size() * sizeof(uint32_t))) {
    const std::vector<uint32_t> copy(sequence.begin(), sequence.end());
    MixIntoSeedMaterial(Span<const uint32_t>(copy), seed_material);
    return;
  }
  uint32_t hash_const = kHashInit;
  for (const uint32_t value : sequence) {
    for (uint32_t& element : seed_material) {
      uint32_t x = value ^ hash_const;
      hash_const *= kHashMultiplier;
      x *= hash_const;
      x ^= x >> kXorShift;
      element = kMixMultiplierL * element - kMixMultiplierR * x;
      element ^= element >> kXorShift;
    }
  }
}

std::optional<uint32_t> GetSaltMaterial() {
  uint64_t word = salt_word.load(std::memory_order_relaxed);
  if (OLVT_PREDICT_FALSE(word == kSaltUnread)) {
    // The first reader to publish wins; a racing reader's exchange fails
    // and hands it the winner's word.
    const uint64_t fresh = ReadSaltWord();
    base_internal::RunTestHook(salt_hook);
    word = salt_word.compare_exchange_strong(word, fresh,
                                             std::memory_order_relaxed)
               ? fresh
               : word;
  }
  if (word == 0) return std::nullopt;
  return static_cast<uint32_t>(word);
}

void SetSaltHookForTesting(void (*hook)()) {
  salt_hook.store(hook, std::memory_order_release);
}

}  // namespace random_internal
OLVT_NAMESPACE_END
}  // namespace olvt
