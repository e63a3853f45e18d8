// What a zone handle points at: a zone's name and its implementation,
// created by the process-wide registry, which loads each name once and
// keeps the result for the life of the process.
//
//   chrn::time_zone tz;
//   chrn::time_zone::Impl::LoadTimeZone("Europe/Paris", &tz);
//   chrn::time_zone::Impl::ClearTimeZoneMapTestOnly();  // tz stays valid

#ifndef OLVT_TIME_INTERNAL_CHRN_TIME_ZONE_IMPL_H_
#define OLVT_TIME_INTERNAL_CHRN_TIME_ZONE_IMPL_H_

#include <memory>
#include <string>

#include "olvt/base/config.h"
#include "olvt/time/internal/chrn/time_zone.h"
#include "olvt/time/internal/chrn/time_zone_if.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {

class time_zone::Impl {
 public:
  // The handle of the UTC zone (a null pointer).
  static time_zone UTC();

  // Sets *tz to the registry's zone for name, loading it (outside the
  // registry lock) the first time; false when the zone is UTC because the
  // name could not be loaded.
  static bool LoadTimeZone(const std::string& name, time_zone* tz);

  // Empties the registry so that later loads read the zone data again.
  // Nothing is freed: handles held elsewhere stay valid.
  static void ClearTimeZoneMapTestOnly();

  // The process-wide UTC Impl. Made on first use without a lock or
  // one-time word: racing threads each make one and the first to publish
  // wins, so a fork never leaves it half made for the child.
  static const Impl* UTCImpl();

  const std::string& Name() const { return name_; }
  const TimeZoneIf& Zone() const { return *zone_; }

 private:
  // Loads the zone data for name.
  explicit Impl(const std::string& name);
  Impl(const std::string& name, std::unique_ptr<TimeZoneIf> zone);
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  const std::string name_;
  std::unique_ptr<TimeZoneIf> zone_;  // null after a failed load
};

// Test support: when set, `hook` runs in every thread that makes the UTC
// Impl, before it publishes it, so that a test can hold a thread there
// while another forks. Null (the default) turns it off; it is not on the
// path once the Impl is published.
void SetUTCImplHookForTesting(void (*hook)());

}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_TIME_INTERNAL_CHRN_TIME_ZONE_IMPL_H_
