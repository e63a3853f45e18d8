// Seconds time points and the records that zone lookups return: the civil
// fields of an instant, the instants of a civil time, and a transition.
//
//   chrn::time_zone::instant_fields f = impl->BreakTime(tp);
//   // f.civil, f.offset (seconds east of UTC), f.dst, f.abbr
//   chrn::time_zone::civil_mapping m = impl->MakeTime(f.civil);
//   // m.kind == chrn::time_zone::mapping_kind::unique, m.before == tp
//
// The zone handle and the registry build on these records.

#ifndef OLVT_TIME_INTERNAL_CHRN_TIME_ZONE_H_
#define OLVT_TIME_INTERNAL_CHRN_TIME_ZONE_H_

#include <chrono>
#include <cstdint>

#include "olvt/base/config.h"
#include "olvt/time/internal/chrn/civil_time.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {

// System-clock time points over a 64-bit count of seconds since the epoch.
template <typename D>
using time_point = std::chrono::time_point<std::chrono::system_clock, D>;
using seconds = std::chrono::duration<std::int_fast64_t>;

class time_zone {
 public:
  // The civil fields of one instant in a zone.
  struct instant_fields {
    civil_second civil;
    int offset;        // seconds east of UTC
    bool dst;          // daylight time in effect
    const char* abbr;  // owned by the zone implementation, never freed
  };

  enum class mapping_kind {
    unique,    // the civil time occurs once
    skipped,   // the civil time falls in a gap
    repeated,  // the civil time occurs twice
  };

  // The instants of a civil time. For a unique civil time all three are
  // the one instant. For a skipped one `before` uses the offset before the
  // transition and `after` the offset after it (after < transition <=
  // before); for a repeated one `before` is the earlier occurrence and
  // `after` the later one.
  struct civil_mapping {
    mapping_kind kind;
    time_point<seconds> before;
    time_point<seconds> transition;
    time_point<seconds> after;
  };

  // One transition instant as civil times under the offsets in effect
  // before it and after it.
  struct civil_transition {
    civil_second old_civil;
    civil_second new_civil;
  };
};

}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_TIME_INTERNAL_CHRN_TIME_ZONE_H_
