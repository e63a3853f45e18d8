// The registry of sampled hash tables: one record per sampled table with
// its statistics, creation time and stack, kept in a bounded process-wide
// recorder, and the sampling settings with their change listener.
//
// Typed tables of this build never sample: the registry fills only when an
// application calls SampleSlow itself and the weak hook
// OlvtContainerInternalSampleEverything answers true.
//
//   SamplingState state{0, 0};
//   if (HashtablezInfo* info = SampleSlow(state, 16, 8, 16, 1)) {
//     RecordInsertSlow(info, hash, 0);
//     UnsampleSlow(info);
//   }

#ifndef OLVT_CONTAINER_INTERNAL_HASHTABLEZ_SAMPLER_H_
#define OLVT_CONTAINER_INTERNAL_HASHTABLEZ_SAMPLER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "olvt/base/attributes.h"
#include "olvt/base/config.h"
#include "olvt/profiling/internal/sample_recorder.h"
#include "olvt/synchronization/mutex.h"
#include "olvt/time/time.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace container_internal {

// The statistics of one sampled table.
struct HashtablezInfo {
  HashtablezInfo();
  ~HashtablezInfo();
  HashtablezInfo(const HashtablezInfo&) = delete;
  HashtablezInfo& operator=(const HashtablezInfo&) = delete;

  // Resets the statistics and records the time, the creating stack and the
  // table type's sizes.
  void PrepareForSampling(int64_t stride, size_t inline_element_size,
                          size_t key_size, size_t value_size,
                          uint16_t soo_capacity);

  olvt::Mutex lock;
  HashtablezInfo* all_next;
  HashtablezInfo* dead_next;
  int64_t sample_weight;
  std::atomic<size_t> capacity;
  std::atomic<size_t> size;
  std::atomic<size_t> num_erases;
  std::atomic<size_t> num_rehashes;
  std::atomic<size_t> max_probe_length;
  std::atomic<size_t> total_probe_length;
  std::atomic<size_t> hash_or;
  std::atomic<size_t> hash_and;
  std::atomic<size_t> hash_xor;
  std::atomic<size_t> max_reserve;
  olvt::Time created_at;
  int32_t frame_count;
  uint16_t soo_capacity;
  static constexpr int kMaxStackDepth = 64;
  void* frames[kMaxStackDepth];
  size_t inline_element_size;
  size_t key_size;
  size_t value_size;
};

// The per-thread countdown a table's sampling decision would use.
struct SamplingState {
  int64_t next_sample;
  int64_t sample_stride;
};

using HashtablezSampler = profiling_internal::SampleRecorder<HashtablezInfo>;

// The process-wide recorder, built on first use and never destroyed.
HashtablezSampler& GlobalHashtablezSampler();

// Samples when the hook OlvtContainerInternalSampleEverything (asked once
// per process) answers true; otherwise stops this state from sampling.
HashtablezInfo* SampleSlow(SamplingState& state, size_t inline_element_size,
                           size_t key_size, size_t value_size,
                           uint16_t soo_capacity);
void UnsampleSlow(HashtablezInfo* info);

// Forced sampling is not built: both are empty.
void ForcedTrySample(size_t inline_element_size, size_t key_size,
                     size_t value_size, uint16_t soo_capacity);
void TestOnlyRefreshSamplingStateForCurrentThread();

void RecordInsertSlow(HashtablezInfo* info, size_t hash,
                      size_t distance_from_desired);
void RecordEraseSlow(HashtablezInfo* info);
void RecordRehashSlow(HashtablezInfo* info, size_t total_probe_length);
void RecordReservationSlow(HashtablezInfo* info, size_t target_capacity);
void RecordClearedReservationSlow(HashtablezInfo* info);
void RecordStorageChangedSlow(HashtablezInfo* info, size_t size,
                              size_t capacity);

// Settings. The public setters call the listener after the store, also
// after a rejected value; the Internal setters never call it.
using HashtablezConfigListener = void (*)();
void SetHashtablezConfigListener(HashtablezConfigListener listener);

bool IsHashtablezEnabled();
void SetHashtablezEnabled(bool enabled);
void SetHashtablezEnabledInternal(bool enabled);

int32_t GetHashtablezSampleParameter();
void SetHashtablezSampleParameter(int32_t rate);
void SetHashtablezSampleParameterInternal(int32_t rate);

size_t GetHashtablezMaxSamples();
void SetHashtablezMaxSamples(size_t max);
void SetHashtablezMaxSamplesInternal(size_t max);

}  // namespace container_internal
OLVT_NAMESPACE_END
}  // namespace olvt

// Whether every table should be sampled; the default answers false. An
// application replaces it with a strong definition.
extern "C" OLVT_ATTRIBUTE_VISIBILITY_DEFAULT bool OLVT_INTERNAL_C_SYMBOL(
    OlvtContainerInternalSampleEverything)();

#endif  // OLVT_CONTAINER_INTERNAL_HASHTABLEZ_SAMPLER_H_
