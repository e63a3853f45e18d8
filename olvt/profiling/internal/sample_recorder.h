// A process-wide registry of sampled objects: records are pushed on a
// lock-free list that never shrinks, handed back to a dead list behind a
// sentinel record, and reused from there; the number of live records is
// bounded.
//
//   SampleRecorder<Info> recorder;
//   Info* info = recorder.Register(weight, ...);   // null when full
//   recorder.Unregister(info);
//   recorder.Iterate([](const Info& i) { ... });

#ifndef OLVT_PROFILING_INTERNAL_SAMPLE_RECORDER_H_
#define OLVT_PROFILING_INTERNAL_SAMPLE_RECORDER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "olvt/base/config.h"
#include "olvt/base/thread_annotations.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace profiling_internal {

// T has a Mutex `lock`, the links `all_next` and `dead_next`, and
// PrepareForSampling(weight, args...).
template <typename T>
class SampleRecorder {
 public:
  SampleRecorder() { dead_list_.dead_next = &dead_list_; }
  // The process-wide recorders are never destroyed; a local one (a test's)
  // frees its records.
  ~SampleRecorder() {
    T* s = all_.load(std::memory_order_acquire);
    while (s != nullptr) {
      T* next = s->all_next;
      delete s;
      s = next;
    }
  }
  SampleRecorder(const SampleRecorder&) = delete;
  SampleRecorder& operator=(const SampleRecorder&) = delete;

  // A new or reused record, or null when the registry is full.
  // Registration is refused only when the count before it exceeds the
  // bound, so up to max_samples + 1 records can be live.
  template <typename... Targs>
  T* Register(int64_t weight, Targs&&... args) {
    const size_t old = live_estimate_.fetch_add(1, std::memory_order_relaxed);
    if (old > max_samples_.load(std::memory_order_acquire)) {
      live_estimate_.fetch_sub(1, std::memory_order_relaxed);
      dropped_count_.fetch_add(1, std::memory_order_relaxed);
      return nullptr;
    }
    if (T* sample = PopDead(weight, args...)) return sample;
    T* sample = new T();
    sample->lock.lock();
    sample->lock.ForgetDeadlockInfo();
    sample->PrepareForSampling(weight, args...);
    sample->lock.unlock();
    PushNew(sample);
    return sample;
  }

  // Hands a record back; it stays on the list of all records.
  void Unregister(T* sample) {
    PushDead(sample);
    live_estimate_.fetch_sub(1, std::memory_order_relaxed);
  }

  // Calls f for every live record; returns the number of refused
  // registrations.
  int64_t Iterate(const std::function<void(const T&)>& f) {
    T* s = all_.load(std::memory_order_acquire);
    while (s != nullptr) {
      s->lock.lock();
      if (s->dead_next == nullptr) f(*s);
      T* next = s->all_next;
      s->lock.unlock();
      s = next;
    }
    return static_cast<int64_t>(dropped_count_.load(std::memory_order_relaxed));
  }

  void SetMaxSamples(size_t max) {
    max_samples_.store(max, std::memory_order_release);
  }
  size_t GetMaxSamples() const {
    return max_samples_.load(std::memory_order_acquire);
  }

  using DisposeCallback = void (*)(const T&);
  DisposeCallback SetDisposeCallback(DisposeCallback f) {
    return dispose_.exchange(f, std::memory_order_relaxed);
  }

 private:
  void PushNew(T* sample) {
    sample->all_next = all_.load(std::memory_order_relaxed);
    while (!all_.compare_exchange_weak(sample->all_next, sample,
                                       std::memory_order_release,
                                       std::memory_order_relaxed)) {
    }
  }

  // Lock order: the sentinel, then the record.
  void PushDead(T* sample) {
    if (DisposeCallback f = dispose_.load(std::memory_order_relaxed)) {
      f(*sample);
    }
    dead_list_.lock.lock();
    sample->lock.lock();
    sample->dead_next = dead_list_.dead_next;
    dead_list_.dead_next = sample;
    sample->lock.unlock();
    dead_list_.lock.unlock();
  }

  template <typename... Targs>
  T* PopDead(Targs&&... args) {
    dead_list_.lock.lock();
    T* sample = dead_list_.dead_next;
    if (sample == &dead_list_) {
      dead_list_.lock.unlock();
      return nullptr;
    }
    sample->lock.lock();
    dead_list_.dead_next = sample->dead_next;
    sample->dead_next = nullptr;
    sample->PrepareForSampling(args...);
    sample->lock.unlock();
    dead_list_.lock.unlock();
    return sample;
  }

  std::atomic<size_t> dropped_count_{0};
  std::atomic<size_t> live_estimate_{0};
  std::atomic<size_t> max_samples_{1 << 20};
  std::atomic<T*> all_{nullptr};
  T dead_list_;
  std::atomic<DisposeCallback> dispose_{nullptr};
};

}  // namespace profiling_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_PROFILING_INTERNAL_SAMPLE_RECORDER_H_
