// The zone registry: one map from name to Impl under one mutex, both
// created on first use and never freed. Zone data is read outside the
// lock; when two threads load one new name at once, the first to store
// wins and the other's Impl is discarded; a name that fails is stored as
// UTC and never read again.

#include "olvt/time/internal/chrn/time_zone_impl.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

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
  static const Impl* const utc_impl = new Impl("UTC", TimeZoneIf::UTC());
  return utc_impl;
}

time_zone::Impl::Impl(const std::string& name)
    : Impl(name, TimeZoneIf::Make(name)) {}

time_zone::Impl::Impl(const std::string& name, std::unique_ptr<TimeZoneIf> zone)
    : name_(name), zone_(std::move(zone)) {}

}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt
