// The zone handle's lookups, which forward to the zone implementation,
// and the ways to get a handle: by name, UTC, a fixed offset, and the
// process's local zone from the platform property and the environment.

#include <sys/system_properties.h>

#include <cstdlib>
#include <string>

#include "olvt/time/internal/chrn/time_zone.h"
#include "olvt/time/internal/chrn/time_zone_fixed.h"
#include "olvt/time/internal/chrn/time_zone_impl.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {

namespace {

// The platform property that holds the zone the user chose.
constexpr char kTimeZoneProperty[] = "persist.sys.timezone";

// The local zone's file when neither the property nor $TZ names another.
constexpr char kLocaltimeName[] = "localtime";
constexpr char kDefaultLocaltimeFile[] = "/etc/localtime";

}  // namespace

const time_zone::Impl& time_zone::effective_impl() const {
  return impl_ != nullptr ? *impl_ : *Impl::UTCImpl();
}

std::string time_zone::name() const { return effective_impl().Name(); }

time_zone::instant_fields time_zone::lookup(
    const time_point<seconds>& tp) const {
  return effective_impl().Zone().BreakTime(tp);
}

time_zone::civil_mapping time_zone::lookup(const civil_second& cs) const {
  return effective_impl().Zone().MakeTime(cs);
}

bool time_zone::next_transition(const time_point<seconds>& tp,
                                civil_transition* trans) const {
  return effective_impl().Zone().NextTransition(tp, trans);
}

bool time_zone::prev_transition(const time_point<seconds>& tp,
                                civil_transition* trans) const {
  return effective_impl().Zone().PrevTransition(tp, trans);
}

std::string time_zone::version() const {
  return effective_impl().Zone().Version();
}

std::string time_zone::description() const {
  return effective_impl().Zone().Description();
}

bool load_time_zone(const std::string& name, time_zone* tz) {
  return time_zone::Impl::LoadTimeZone(name, tz);
}

time_zone utc_time_zone() { return time_zone::Impl::UTC(); }

time_zone fixed_time_zone(const seconds& offset) {
  time_zone tz;
  load_time_zone(FixedOffsetToName(offset), &tz);
  return tz;
}

time_zone local_time_zone() {
  std::string zone = ":localtime";
  char value[PROP_VALUE_MAX];
  if (__system_property_get(kTimeZoneProperty, value) > 0) zone = value;
  if (const char* tz_env = std::getenv("TZ")) zone = tz_env;  // even ""

  std::string name = zone.substr(zone.empty() || zone[0] != ':' ? 0 : 1);
  if (name == kLocaltimeName) {
    const char* const localtime_env = std::getenv("LOCALTIME");
    name = localtime_env != nullptr ? localtime_env : kDefaultLocaltimeFile;
  }

  time_zone tz;
  load_time_zone(name, &tz);  // UTC on failure
  return tz;
}

}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt
