// The abstract zone implementation behind every zone handle: the compiled
// zone data and the C-library zone implement it, and the registry holds
// implementations only through it.
//
//   std::unique_ptr<chrn::TimeZoneIf> tz = ...;
//   chrn::time_zone::instant_fields f = tz->BreakTime(tp);
//   chrn::time_zone::civil_transition t;
//   if (tz->NextTransition(tp, &t)) { /* t.old_civil -> t.new_civil */ }

#ifndef OLVT_TIME_INTERNAL_CHRN_TIME_ZONE_IF_H_
#define OLVT_TIME_INTERNAL_CHRN_TIME_ZONE_IF_H_

#include <memory>
#include <string>

#include "olvt/base/config.h"
#include "olvt/time/internal/chrn/civil_time.h"
#include "olvt/time/internal/chrn/time_zone.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {

class TimeZoneIf {
 public:
  // The built-in UTC zone; never fails.
  static std::unique_ptr<TimeZoneIf> UTC();
  // The zone for a name: "libc:" and the rest gives the C-library zone,
  // any other name compiled zone data; null when it cannot be loaded.
  static std::unique_ptr<TimeZoneIf> Make(const std::string& name);

  TimeZoneIf(const TimeZoneIf&) = delete;
  TimeZoneIf& operator=(const TimeZoneIf&) = delete;
  virtual ~TimeZoneIf();

  // The civil fields of an instant.
  virtual time_zone::instant_fields BreakTime(
      const time_point<seconds>& tp) const = 0;
  // The instants of a civil time.
  virtual time_zone::civil_mapping MakeTime(const civil_second& cs) const = 0;
  // The first transition after, or the last before, tp; false when there is
  // none.
  virtual bool NextTransition(const time_point<seconds>& tp,
                              time_zone::civil_transition* trans) const = 0;
  virtual bool PrevTransition(const time_point<seconds>& tp,
                              time_zone::civil_transition* trans) const = 0;
  // The version of the zone data ("" when unknown) and a description of the
  // zone for people.
  virtual std::string Version() const = 0;
  virtual std::string Description() const = 0;

 protected:
  TimeZoneIf() = default;
};

}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_TIME_INTERNAL_CHRN_TIME_ZONE_IF_H_
