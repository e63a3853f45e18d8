// Civil times: a date and clock reading in no particular zone, for any
// 64-bit year, always normalised (2024-02-30 is 2024-03-01). Six grains,
// from CivilSecond to CivilYear; arithmetic adds or subtracts units of the
// grain, and the difference of two values of one grain counts its units.
//
//   olvt::CivilDay d(2024, 2, 28);
//   d += 2;                                      // 2024-03-01
//   olvt::CivilSecond cs(d.year(), d.month(), d.day(), 25, 0, 0);
//   // 2024-03-02 01:00:00; olvt::GetWeekday(cs) == olvt::Weekday::saturday
//
// A TimeZone (olvt/time/time.h) converts between civil times and Time.

#ifndef OLVT_TIME_CIVIL_TIME_H_
#define OLVT_TIME_CIVIL_TIME_H_

#include <ostream>
#include <string>
#include <string_view>

#include "olvt/base/config.h"
#include "olvt/time/internal/chrn/civil_time_detail.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

namespace time_internal {

// The public grain tags. They are distinct from the time-zone engine's own
// (from which they take their grains), so that the public civil types and
// the engine's never share a set of stream operators.
struct second_tag : chrn::detail::second_tag {};
struct minute_tag : chrn::detail::minute_tag {};
struct hour_tag : chrn::detail::hour_tag {};
struct day_tag : chrn::detail::day_tag {};
struct month_tag : chrn::detail::month_tag {};
struct year_tag : chrn::detail::year_tag {};

}  // namespace time_internal

using CivilSecond =
    time_internal::chrn::detail::civil_time<time_internal::second_tag>;
using CivilMinute =
    time_internal::chrn::detail::civil_time<time_internal::minute_tag>;
using CivilHour =
    time_internal::chrn::detail::civil_time<time_internal::hour_tag>;
using CivilDay =
    time_internal::chrn::detail::civil_time<time_internal::day_tag>;
using CivilMonth =
    time_internal::chrn::detail::civil_time<time_internal::month_tag>;
using CivilYear =
    time_internal::chrn::detail::civil_time<time_internal::year_tag>;

// Years span all of int64; so do differences of civil times.
using civil_year_t = time_internal::chrn::detail::year_t;
using civil_diff_t = time_internal::chrn::detail::diff_t;

// Monday to Sunday.
using Weekday = time_internal::chrn::detail::weekday;

// The weekday of a civil time.
constexpr Weekday GetWeekday(CivilSecond cs) {
  return time_internal::chrn::detail::get_weekday(cs);
}

// The first day after cd, or the last before it, that falls on wd.
constexpr CivilDay NextWeekday(CivilDay cd, Weekday wd) {
  return time_internal::chrn::detail::next_weekday(cd, wd);
}
constexpr CivilDay PrevWeekday(CivilDay cd, Weekday wd) {
  return time_internal::chrn::detail::prev_weekday(cd, wd);
}

// The day of the year, 1 to 366.
constexpr int GetYearDay(CivilSecond cs) {
  return static_cast<int>(CivilDay(cs) - CivilDay(CivilYear(cs))) + 1;
}

// The text of a civil time, its grain's fields only: "2024-03-10T02:30:00",
// "2024-03-10T02:30", "2024-03-10T02", "2024-03-10", "2024-03", "2024".
// Any 64-bit year prints in full ("-5-03-10").
std::string FormatCivilTime(CivilSecond c);
std::string FormatCivilTime(CivilMinute c);
std::string FormatCivilTime(CivilHour c);
std::string FormatCivilTime(CivilDay c);
std::string FormatCivilTime(CivilMonth c);
std::string FormatCivilTime(CivilYear c);

// Reads the text of FormatCivilTime for the grain exactly (any 64-bit
// year; no rollover, so 2024-02-30 fails); false leaves *c unchanged.
bool ParseCivilTime(std::string_view s, CivilSecond* c);
bool ParseCivilTime(std::string_view s, CivilMinute* c);
bool ParseCivilTime(std::string_view s, CivilHour* c);
bool ParseCivilTime(std::string_view s, CivilDay* c);
bool ParseCivilTime(std::string_view s, CivilMonth* c);
bool ParseCivilTime(std::string_view s, CivilYear* c);

// Reads the text of any grain and converts it to c's: "2024-03" into a
// CivilDay gives 2024-03-01, "2024-03-10T05" into a CivilMonth 2024-03.
bool ParseLenientCivilTime(std::string_view s, CivilSecond* c);
bool ParseLenientCivilTime(std::string_view s, CivilMinute* c);
bool ParseLenientCivilTime(std::string_view s, CivilHour* c);
bool ParseLenientCivilTime(std::string_view s, CivilDay* c);
bool ParseLenientCivilTime(std::string_view s, CivilMonth* c);
bool ParseLenientCivilTime(std::string_view s, CivilYear* c);

namespace time_internal {

// Stream output: the text of FormatCivilTime.
std::ostream& operator<<(std::ostream& os, CivilSecond c);
std::ostream& operator<<(std::ostream& os, CivilMinute c);
std::ostream& operator<<(std::ostream& os, CivilHour c);
std::ostream& operator<<(std::ostream& os, CivilDay c);
std::ostream& operator<<(std::ostream& os, CivilMonth c);
std::ostream& operator<<(std::ostream& os, CivilYear c);

// The text of a civil-time flag: read leniently (the error text is never
// written), written by FormatCivilTime.
bool OlvtParseFlag(std::string_view s, CivilSecond* c, std::string* error);
bool OlvtParseFlag(std::string_view s, CivilMinute* c, std::string* error);
bool OlvtParseFlag(std::string_view s, CivilHour* c, std::string* error);
bool OlvtParseFlag(std::string_view s, CivilDay* c, std::string* error);
bool OlvtParseFlag(std::string_view s, CivilMonth* c, std::string* error);
bool OlvtParseFlag(std::string_view s, CivilYear* c, std::string* error);
std::string OlvtUnparseFlag(CivilSecond c);
std::string OlvtUnparseFlag(CivilMinute c);
std::string OlvtUnparseFlag(CivilHour c);
std::string OlvtUnparseFlag(CivilDay c);
std::string OlvtUnparseFlag(CivilMonth c);
std::string OlvtUnparseFlag(CivilYear c);

}  // namespace time_internal

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_TIME_CIVIL_TIME_H_
