// The engine's zone handle: a copyable pointer to a zone loaded once per
// process and kept for its life, with the lookups between seconds time
// points and civil seconds, and the records those lookups return.
//
//   chrn::time_zone tz;
//   if (!chrn::load_time_zone("America/New_York", &tz)) { /* tz is UTC */ }
//   chrn::time_zone::instant_fields f = tz.lookup(tp);
//   // f.civil, f.offset (seconds east of UTC), f.dst, f.abbr
//   chrn::time_zone::civil_mapping m = tz.lookup(f.civil);
//   // m.kind == chrn::time_zone::mapping_kind::unique, m.before == tp

#ifndef OLVT_TIME_INTERNAL_CHRN_TIME_ZONE_H_
#define OLVT_TIME_INTERNAL_CHRN_TIME_ZONE_H_

#include <chrono>
#include <cstdint>
#include <ratio>
#include <string>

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
  // The UTC zone.
  time_zone() = default;
  time_zone(const time_zone&) = default;
  time_zone& operator=(const time_zone&) = default;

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

  // The name the zone was loaded by ("UTC" for the UTC zone).
  std::string name() const;

  // The civil fields of an instant, and the instants of a civil time.
  instant_fields lookup(const time_point<seconds>& tp) const;
  civil_mapping lookup(const civil_second& cs) const;

  // The first offset change after tp, or the last before it, with the
  // civil times on both sides; false when the zone data knows none (the
  // expanded rule ends 402 years after the last stored transition).
  bool next_transition(const time_point<seconds>& tp,
                       civil_transition* trans) const;
  bool prev_transition(const time_point<seconds>& tp,
                       civil_transition* trans) const;

  // The version of the zone data ("" when unknown), and a description for
  // people.
  std::string version() const;
  std::string description() const;

  // Handles are equal when they share one loaded zone.
  friend bool operator==(time_zone lhs, time_zone rhs) {
    return &lhs.effective_impl() == &rhs.effective_impl();
  }
  friend bool operator!=(time_zone lhs, time_zone rhs) { return !(lhs == rhs); }

  class Impl;

 private:
  explicit time_zone(const Impl* impl) : impl_(impl) {}
  const Impl& effective_impl() const;  // the UTC Impl for a null impl_

  friend bool load_time_zone(const std::string& name, time_zone* tz);
  friend time_zone utc_time_zone();

  const Impl* impl_ = nullptr;
};

// Loads the named zone once per process (later loads share it) and sets
// *tz to it. A name that cannot be loaded gives false and UTC, and stays
// UTC for the life of the process. "UTC", "UTC0" and "Fixed/UTC+00:00:00"
// are UTC and give true. Names starting "libc:" are zones of the C
// library ("libc:localtime"; any other is UTC).
bool load_time_zone(const std::string& name, time_zone* tz);

// The UTC zone.
time_zone utc_time_zone();

// The zone of a fixed offset east of UTC, named "Fixed/UTC+hh:mm:ss"; UTC
// for offsets of more than a day either way.
time_zone fixed_time_zone(const seconds& offset);

namespace detail {

// Fractions of a second, to the femtosecond.
using femtoseconds = std::chrono::duration<std::int_fast64_t, std::femto>;

// Renders the instant tp + fs (0 <= fs < 1 s) in tz by a strftime-like
// format. The engine itself renders %Y (any 64-bit year), %m %d %e %F %H
// %M %S %T %U %W %u %w %z %Z %s %%, the offsets %:z %::z %:::z %Ez %E*z,
// %ET, the fractional seconds %E*S %E*f %E#S %E#f (# digits, at most 18)
// and %E4Y; the rest, with the text around it, goes to strftime.
// Never fails: what strftime cannot render is left out.
std::string format(const std::string& format, const time_point<seconds>& tp,
                   const femtoseconds& fs, const time_zone& tz);
// The same over the format [begin, end), which need not end in a NUL.
std::string format(const char* begin, const char* end,
                   const time_point<seconds>& tp, const femtoseconds& fs,
                   const time_zone& tz);

// Reads an instant from input by a strptime-like format: the fields are a
// civil time in tz, or in UTC less the offset when the input has one (%z
// and its forms); %s gives the instant alone. The engine itself reads the
// conversions that format renders natively (with %Y any 64-bit year, %S up
// to 60, week numbers with a weekday) and hands the rest to strptime. On
// failure *sec and *fs are untouched and *err (when not null) says
// "Failed to parse input", "Illegal trailing data in input string" or
// "Out-of-range field".
bool parse(const std::string& format, const std::string& input,
           const time_zone& tz, time_point<seconds>* sec, femtoseconds* fs,
           std::string* err);
// The same over NUL-terminated texts, which it reads up to their NULs.
bool parse(const char* format, const char* input, const time_zone& tz,
           time_point<seconds>* sec, femtoseconds* fs, std::string* err);

}  // namespace detail

// The process's local zone, looked up afresh on each call: the platform
// property persist.sys.timezone, replaced by $TZ when that is set; one
// leading ':' is dropped, and "localtime" means $LOCALTIME or
// /etc/localtime. UTC when that zone cannot be loaded.
time_zone local_time_zone();

}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_TIME_INTERNAL_CHRN_TIME_ZONE_H_
