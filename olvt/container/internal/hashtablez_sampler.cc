// The registry of sampled hash tables and the sampling settings.

#include "olvt/container/internal/hashtablez_sampler.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>

#include "olvt/base/attributes.h"
#include "olvt/base/config.h"
#include "olvt/base/internal/raw_logging.h"
#include "olvt/debugging/stacktrace.h"
#include "olvt/time/clock.h"

// Keeps statistics on hash tables picked for sampling, and the process-wide settings around them.
// SampleSlow asks the weak hook below whether to sample and caches its answer: a yes registers a
// record with the global sampler and returns it, a no returns null. The Record functions then
// update that record with relaxed atomics until UnsampleSlow hands it back. The public setters
// delegate to their Internal twins and then notify the listener. The hook's default answer is no;
// a strong definition of the same symbol replaces it at link time.
extern "C" OLVT_ATTRIBUTE_WEAK bool OLVT_INTERNAL_C_SYMBOL(
    OlvtContainerInternalSampleEverything)() {
  return false;
}

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace container_internal {

namespace {

// The settings' messages name this file by its base name, as every raw log
// line does; their line numbers are fixed so that log readers can rely on
// them.
constexpr const char* kSamplerFile = raw_log_internal::Basename(__FILE__);

// 2: the hook has not been asked yet; then its answer, 1 or 0.
std::atomic<int> g_sample_everything{2};
// Starts at 1024 and stays positive, since the setter rejects zero and below.
std::atomic<int32_t> g_sample_parameter{1 << 10};
std::atomic<bool> g_enabled{false};
std::atomic<HashtablezConfigListener> g_listener{nullptr};

// The pointer is loaded once, so a concurrent reset to null cannot slip in between the test and
// the call. The acquire pairs with the release in SetHashtablezConfigListener, so the listener
// sees what was written before it was installed.
void TriggerListener() {
  if (HashtablezConfigListener f = g_listener.load(std::memory_order_acquire)) {
    f();
  }
}

// A failed exchange reloads cur, so the loop ends once v is stored or another thread has stored at
// least as much. With cur 3 and v 5, a concurrent write of 7 makes the exchange fail, cur becomes
// 7, and 7 is kept.
void AtomicMax(std::atomic<size_t>& a, size_t v) {
  size_t cur = a.load(std::memory_order_relaxed);
  while (cur < v &&
         !a.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
  }
}

}  // namespace

HashtablezInfo::HashtablezInfo()
    : all_next(nullptr), dead_next(nullptr), created_at() {}
HashtablezInfo::~HashtablezInfo() = default;

void HashtablezInfo::PrepareForSampling(int64_t stride,
                                        size_t inline_element_size_value,
                                        size_t key_size_value,
                                        size_t value_size_value,
                                        uint16_t soo_capacity_value) {
  capacity.store(0, std::memory_order_relaxed);
  size.store(0, std::memory_order_relaxed);
  num_erases.store(0, std::memory_order_relaxed);
  num_rehashes.store(0, std::memory_order_relaxed);
  max_probe_length.store(0, std::memory_order_relaxed);
  total_probe_length.store(0, std::memory_order_relaxed);
  hash_or.store(0, std::memory_order_relaxed);
  // All ones is the neutral start for AND; from zero the fold could never leave zero.
  hash_and.store(~size_t{0}, std::memory_order_relaxed);
  hash_xor.store(0, std::memory_order_relaxed);
  max_reserve.store(0, std::memory_order_relaxed);
  created_at = olvt::Now();
  sample_weight = stride;
  frame_count = olvt::GetStackTrace(frames, kMaxStackDepth, 0);
  inline_element_size = inline_element_size_value;
  key_size = key_size_value;
  value_size = value_size_value;
  soo_capacity = soo_capacity_value;
}

static_assert(sizeof(HashtablezInfo) == 672, "the sample record is 672 bytes");

HashtablezSampler& GlobalHashtablezSampler() {
  // Never deleted, so tables destroyed during program exit can still unregister.
  static HashtablezSampler* sampler = new HashtablezSampler();
  return *sampler;
}

HashtablezInfo* SampleSlow(SamplingState& state, size_t inline_element_size,
                           size_t key_size, size_t value_size,
                           uint16_t soo_capacity) {
  int answer = g_sample_everything.load(std::memory_order_acquire);
  // Threads arriving together may each ask the hook, so it should give the same answer every time.
  if (answer == 2) {
    answer =
        OLVT_INTERNAL_C_SYMBOL(OlvtContainerInternalSampleEverything)() ? 1 : 0;
    g_sample_everything.store(answer, std::memory_order_release);
  }
  if (answer == 1) {
    // The weight is the stride in force before this call, so it must be read before the stride is
    // overwritten with 1.
    const int64_t weight = state.sample_stride;
    state.next_sample = 1;
    state.sample_stride = 1;
    return GlobalHashtablezSampler().Register(
        weight, inline_element_size, key_size, value_size, soo_capacity);
  }
  state.next_sample = std::numeric_limits<int64_t>::max();
  state.sample_stride = std::numeric_limits<int64_t>::max();
  return nullptr;
}

void UnsampleSlow(HashtablezInfo* info) {
  GlobalHashtablezSampler().Unregister(info);
}

void ForcedTrySample(size_t, size_t, size_t, uint16_t) {}
void TestOnlyRefreshSamplingStateForCurrentThread() {}

// The folds run over all inserts since PrepareForSampling; erases and rehashes leave them alone.
// Hashes 1100 and 1010 in binary give AND 1000, OR 1110 and XOR 0110.
void RecordInsertSlow(HashtablezInfo* info, size_t hash,
                      size_t distance_from_desired) {
  info->hash_and.fetch_and(hash, std::memory_order_relaxed);
  info->hash_or.fetch_or(hash, std::memory_order_relaxed);
  info->hash_xor.fetch_xor(hash, std::memory_order_relaxed);
  // Probe lengths are counted in groups of 8 control bytes.
  const size_t probe = distance_from_desired / 8;
  AtomicMax(info->max_probe_length, probe);
  info->total_probe_length.fetch_add(probe, std::memory_order_relaxed);
  info->size.fetch_add(1, std::memory_order_relaxed);
}

// The size is unsigned, so an erase without a counted insert would wrap it around.
void RecordEraseSlow(HashtablezInfo* info) {
  info->size.fetch_sub(1, std::memory_order_relaxed);
  info->num_erases.fetch_add(1, std::memory_order_relaxed);
}

// The total is replaced, not added to, because a rehash places the elements anew: 40 control bytes
// of probing are stored as 5. Erases therefore count from the last rehash, while max_probe_length
// keeps its earlier peak.
void RecordRehashSlow(HashtablezInfo* info, size_t total_probe_length) {
  info->total_probe_length.store(total_probe_length / 8,
                                 std::memory_order_relaxed);
  info->num_erases.store(0, std::memory_order_relaxed);
  info->num_rehashes.fetch_add(1, std::memory_order_relaxed);
}

void RecordReservationSlow(HashtablezInfo* info, size_t target_capacity) {
  AtomicMax(info->max_reserve, target_capacity);
}

void RecordClearedReservationSlow(HashtablezInfo* info) {
  info->max_reserve.store(0, std::memory_order_relaxed);
}

// Sets absolute values where insert and erase apply steps. An empty table has no probes left to
// account for, so those totals restart; max_reserve stays until RecordClearedReservationSlow.
void RecordStorageChangedSlow(HashtablezInfo* info, size_t size,
                              size_t capacity) {
  info->size.store(size, std::memory_order_relaxed);
  info->capacity.store(capacity, std::memory_order_relaxed);
  if (size == 0) {
    info->total_probe_length.store(0, std::memory_order_relaxed);
    info->num_erases.store(0, std::memory_order_relaxed);
  }
}

void SetHashtablezConfigListener(HashtablezConfigListener listener) {
  g_listener.store(listener, std::memory_order_release);
}

bool IsHashtablezEnabled() { return g_enabled.load(std::memory_order_acquire); }
void SetHashtablezEnabled(bool enabled) {
  SetHashtablezEnabledInternal(enabled);
  TriggerListener();
}
// Stores without notifying, so a listener can use it; calling the public setter from a listener
// would recurse.
void SetHashtablezEnabledInternal(bool enabled) {
  g_enabled.store(enabled, std::memory_order_release);
}

int32_t GetHashtablezSampleParameter() {
  return g_sample_parameter.load(std::memory_order_acquire);
}
void SetHashtablezSampleParameter(int32_t rate) {
  SetHashtablezSampleParameterInternal(rate);
  TriggerListener();
}
// A rejected rate is logged and the previous one stays in force.
void SetHashtablezSampleParameterInternal(int32_t rate) {
  if (rate > 0) {
    g_sample_parameter.store(rate, std::memory_order_release);
  } else {
    ::olvt::raw_log_internal::RawLog(
        ::olvt::LogSeverity::kError, kSamplerFile, 294,
        "Invalid hashtablez sample rate: %lld", static_cast<long long>(rate));
  }
}

size_t GetHashtablezMaxSamples() {
  return GlobalHashtablezSampler().GetMaxSamples();
}
void SetHashtablezMaxSamples(size_t max) {
  SetHashtablezMaxSamplesInternal(max);
  TriggerListener();
}
void SetHashtablezMaxSamplesInternal(size_t max) {
  if (max > 0) {
    GlobalHashtablezSampler().SetMaxSamples(max);
  } else {
    ::olvt::raw_log_internal::RawLog(::olvt::LogSeverity::kError, kSamplerFile,
                                     311, "Invalid hashtablez max samples: 0");
  }
}

}  // namespace container_internal
OLVT_NAMESPACE_END
}  // namespace olvt
