// POSIX TZ rule strings, as found in the footer of compiled zone data:
// standard abbreviation and offset, then optionally a daylight abbreviation,
// its offset and the two local times at which daylight time starts and ends.
//
//   chrn::PosixTimeZone rule;
//   if (chrn::ParsePosixSpec("EST5EDT,M3.2.0,M11.1.0", &rule)) {
//     // rule.standard_offset == -18000, rule.daylight_offset == -14400
//     int64_t s = chrn::TransitionOffsetInYear(true, 1, rule.daylight_start);
//     // s == 69 * 86400 + 7200: 2024-03-10 02:00 local time
//   }

#ifndef OLVT_TIME_INTERNAL_CHRN_TIME_ZONE_POSIX_H_
#define OLVT_TIME_INTERNAL_CHRN_TIME_ZONE_POSIX_H_

#include <cstdint>
#include <string>

#include "olvt/base/config.h"
#include "olvt/time/internal/chrn/civil_time.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {

// One date and local time of a daylight rule.
struct PosixRulePoint {
  enum class Form : std::int8_t {
    kJulian = 0,        // Jn: day 1..365, February 29 never counted
    kZeroBased = 1,     // n: day 0..365, February 29 counted
    kMonthWeekDay = 2,  // Mm.w.d: weekday d of week w (5: the last) of month m
  };

  // The default point (kJulian with day 0, which no rule text gives) marks
  // a rule that names no date.
  Form form = Form::kJulian;
  std::int16_t day = 0;             // kJulian, kZeroBased
  std::int8_t month = 0;            // kMonthWeekDay: 1..12
  std::int8_t week = 0;             // kMonthWeekDay: 1..5
  std::int8_t weekday = 0;          // kMonthWeekDay: 0..6, Sunday 0
  std::int64_t time_of_day = 7200;  // seconds after local midnight

  // Whether the rule text gave a date for this point.
  bool HasDate() const { return !(form == Form::kJulian && day == 0); }
};

// A parsed rule; offsets are seconds east of UTC.
struct PosixTimeZone {
  std::string standard_abbr;
  std::int64_t standard_offset = 0;
  std::string daylight_abbr;  // empty when the rule has no daylight time
  std::int64_t daylight_offset = 0;
  PosixRulePoint daylight_start;
  PosixRulePoint daylight_end;
};

// Parses spec = std offset [dst [offset] [,date[/time],date[/time]]]; true
// only when all of spec is read. On false *res is partly filled and is to
// be discarded.
bool ParsePosixSpec(const std::string& spec, PosixTimeZone* res);

// Seconds from 00:00:00 of 1 January to the rule point, in the rule's local
// time, for a year that is a leap year or not and whose 1 January falls on
// jan1_weekday (Sunday 0).
std::int64_t TransitionOffsetInYear(bool leap_year, int jan1_weekday,
                                    const PosixRulePoint& pt);

// The POSIX number of a weekday: Sunday 0, Monday 1, ... Saturday 6.
int ToPosixWeekday(weekday wd);

}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_TIME_INTERNAL_CHRN_TIME_ZONE_POSIX_H_
