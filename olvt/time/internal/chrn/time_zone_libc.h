// The zone implementation that asks the platform C library instead of
// reading zone data: "localtime" is the process's local zone as the C
// library sees it (localtime_r, mktime); any other name is UTC (gmtime_r).
//
//   std::unique_ptr<chrn::TimeZoneLibC> tz =
//       chrn::TimeZoneLibC::Make("localtime");
//   chrn::time_zone::instant_fields f = tz->BreakTime(tp);

#ifndef OLVT_TIME_INTERNAL_CHRN_TIME_ZONE_LIBC_H_
#define OLVT_TIME_INTERNAL_CHRN_TIME_ZONE_LIBC_H_

#include <memory>
#include <string>

#include "olvt/base/config.h"
#include "olvt/time/internal/chrn/time_zone.h"
#include "olvt/time/internal/chrn/time_zone_if.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {

class TimeZoneLibC : public TimeZoneIf {
 public:
  // name is what follows "libc:"; never fails.
  static std::unique_ptr<TimeZoneLibC> Make(const std::string& name);

  ~TimeZoneLibC() override;

  time_zone::instant_fields BreakTime(
      const time_point<seconds>& tp) const override;
  time_zone::civil_mapping MakeTime(const civil_second& cs) const override;
  // No transitions are known: both are always false.
  bool NextTransition(const time_point<seconds>& tp,
                      time_zone::civil_transition* trans) const override;
  bool PrevTransition(const time_point<seconds>& tp,
                      time_zone::civil_transition* trans) const override;
  // "" and "localtime" or "UTC".
  std::string Version() const override;
  std::string Description() const override;

 private:
  explicit TimeZoneLibC(const std::string& name);

  const bool local_;  // "localtime": localtime_r and mktime
};

}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_TIME_INTERNAL_CHRN_TIME_ZONE_LIBC_H_
