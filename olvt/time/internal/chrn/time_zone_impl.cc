// The zone registry: one map from name to Impl under one mutex, both
// created on first use and never freed. Zone data is read outside the
// lock; when two threads load one new name at once, the first to store
// wins and the other's Impl is discarded; a name that fails is stored as
// UTC and never read again.

#include "olvt/time/internal/chrn/time_zone_impl.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "olvt/base/attributes.h"
#include "olvt/base/internal/test_hook.h"
#include "olvt/time/internal/chrn/time_zone_fixed.h"
#include "olvt/time/internal/chrn/time_zone_mutex.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {

namespace {

using TimeZoneImplByName =
    std::unordered_map<std::string, const time_zone::Impl*>;

// Guarded by TimeZoneMutex(); created on the first insertion.
TimeZoneImplByName* time_zone_map = nullptr;

// The UTC zone needs no guard: threads that race to make it each build
// one, the first to publish it by compare-and-swap wins and the others
// free theirs, so every caller sees the same Impl. A guard (a function-local
// static) would leave a child forked while another thread held it waiting
// on it for ever, at its first zone load. Never freed.
std::atomic<const time_zone::Impl*> utc_impl{nullptr};

std::atomic<void (*)()> utc_impl_hook{nullptr};

}  // namespace

time_zone time_zone::Impl::UTC() { return time_zone(UTCImpl()); }

bool time_zone::Impl::LoadTimeZone(const std::string& name, time_zone* tz) {
  const Impl* const utc_impl = UTCImpl();

  // UTC by any of its names never touches the registry.
  seconds offset = seconds::zero();
  if (FixedOffsetFromName(name, &offset) && offset == seconds::zero()) {
    *tz = time_zone(utc_impl);
    return true;
  }

  {
    std::lock_guard<std::mutex> lock(TimeZoneMutex());
    if (time_zone_map != nullptr) {
      const auto it = time_zone_map->find(name);
      if (it != time_zone_map->end()) {
        *tz = time_zone(it->second);
        return it->second != utc_impl;
      }
    }
  }

  // Reading zone data may take long: no lock.
  std::unique_ptr<const Impl> new_impl(new Impl(name));

  const Impl* impl = nullptr;
  {
    std::lock_guard<std::mutex> lock(TimeZoneMutex());
    if (time_zone_map == nullptr) time_zone_map = new TimeZoneImplByName;
    const Impl*& entry = (*time_zone_map)[name];
    if (entry == nullptr) {
      // This thread stored first; a failure is remembered as UTC.
      entry = (new_impl->zone_ != nullptr) ? new_impl.release() : utc_impl;
    }
    impl = entry;
  }
  // A lost race or a failed load is freed here, outside the lock.
  new_impl.reset();
  *tz = time_zone(impl);
  return impl != utc_impl;
}

void time_zone::Impl::ClearTimeZoneMapTestOnly() {
  std::lock_guard<std::mutex> lock(TimeZoneMutex());
  if (time_zone_map == nullptr) return;
  // Handles may still point at the Impls: keep them for ever.
  static std::deque<const Impl*>* const cleared = new std::deque<const Impl*>;
  for (const auto& element : *time_zone_map) cleared->push_back(element.second);
  time_zone_map->clear();
}

const time_zone::Impl* time_zone::Impl::UTCImpl() {
  const Impl* const published = utc_impl.load(std::memory_order_acquire);
  if (OLVT_PREDICT_TRUE(published != nullptr)) return published;
  std::unique_ptr<const Impl> fresh(new Impl("UTC", TimeZoneIf::UTC()));
  base_internal::RunTestHook(utc_impl_hook);
  const Impl* expected = nullptr;
  if (utc_impl.compare_exchange_strong(expected, fresh.get(),
                                       std::memory_order_acq_rel,
                                       std::memory_order_acquire)) {
    return fresh.release();
  }
  return expected;  // another thread's; ours is freed
}

void SetUTCImplHookForTesting(void (*hook)()) {
  utc_impl_hook.store(hook, std::memory_order_release);
}

time_zone::Impl::Impl(const std::string& name)
    : Impl(name, TimeZoneIf::Make(name)) {}

time_zone::Impl::Impl(const std::string& name, std::unique_ptr<TimeZoneIf> zone)
    : name_(name), zone_(std::move(zone)) {}

}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt
