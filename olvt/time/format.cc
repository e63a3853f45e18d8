// Text forms of Time and of the civil types: FormatTime through the zone
// engine's formatter, with the literal texts of the infinite instants,
// and the per-grain text of civil times, which any 64-bit year can have.

#include <ostream>
#include <string>
#include <string_view>

#include "olvt/base/config.h"
#include "olvt/time/civil_time.h"
#include "olvt/time/internal/chrn/time_zone.h"
#include "olvt/time/time.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

const char RFC3339_full[] = "%Y-%m-%d%ET%H:%M:%E*S%Ez";
const char RFC3339_sec[] = "%Y-%m-%d%ET%H:%M:%S%Ez";
const char RFC1123_full[] = "%a, %d %b %E4Y %H:%M:%S %z";
const char RFC1123_no_wday[] = "%d %b %E4Y %H:%M:%S %z";

namespace {

namespace chrn = time_internal::chrn;

constexpr char kInfiniteFutureText[] = "infinite-future";
constexpr char kInfinitePastText[] = "infinite-past";

// Femtoseconds in one quarter-nanosecond tick of Duration.
constexpr int64_t kFemtosPerTick = 250000;

// The formats of each civil grain after the year.
constexpr char kSecondTail[] = "-%m-%d%ET%H:%M:%S";
constexpr char kMinuteTail[] = "-%m-%d%ET%H:%M";
constexpr char kHourTail[] = "-%m-%d%ET%H";
constexpr char kDayTail[] = "-%m-%d";
constexpr char kMonthTail[] = "-%m";
constexpr char kYearTail[] = "";

// The year, then the other fields as they are in an equivalent year of
// 2001..2799 (the calendar repeats every 400 years), so that any year
// prints through the formatter's small-year path.
std::string FormatCivil(const CivilSecond& c, const char* tail) {
  const CivilSecond n(2400 + c.year() % 400, c.month(), c.day(), c.hour(),
                      c.minute(), c.second());
  const TimeZone utc = UTCTimeZone();
  const Time t = utc.At(n).before;  // UTC has one instant for each
  std::string out = std::to_string(c.year());
  out += FormatTime(tail, t, utc);
  return out;
}

}  // namespace

std::string FormatTime(std::string_view format, Time t, TimeZone tz) {
  if (t == InfiniteFuture()) return kInfiniteFutureText;
  if (t == InfinitePast()) return kInfinitePastText;
  const Duration d = time_internal::ToUnixDuration(t);
  const chrn::time_point<chrn::seconds> tp(
      chrn::seconds(time_internal::GetRepHi(d)));
  const chrn::detail::femtoseconds fs(
      static_cast<int64_t>(time_internal::GetRepLo(d)) * kFemtosPerTick);
  return chrn::detail::format(std::string(format), tp, fs,
                              static_cast<chrn::time_zone>(tz));
}

std::string FormatTime(Time t, TimeZone tz) {
  return FormatTime(RFC3339_full, t, tz);
}

std::string FormatTime(Time t) {
  return FormatTime(RFC3339_full, t, LocalTimeZone());
}

std::string OlvtUnparseFlag(Time t) {
  return FormatTime(RFC3339_full, t, UTCTimeZone());
}
std::string UnparseFlag(Time t) { return OlvtUnparseFlag(t); }

std::string FormatCivilTime(CivilSecond c) { return FormatCivil(c, kSecondTail); }
std::string FormatCivilTime(CivilMinute c) { return FormatCivil(c, kMinuteTail); }
std::string FormatCivilTime(CivilHour c) { return FormatCivil(c, kHourTail); }
std::string FormatCivilTime(CivilDay c) { return FormatCivil(c, kDayTail); }
std::string FormatCivilTime(CivilMonth c) { return FormatCivil(c, kMonthTail); }
std::string FormatCivilTime(CivilYear c) { return FormatCivil(c, kYearTail); }

namespace time_internal {

std::ostream& operator<<(std::ostream& os, CivilSecond c) {
  return os << FormatCivilTime(c);
}
std::ostream& operator<<(std::ostream& os, CivilMinute c) {
  return os << FormatCivilTime(c);
}
std::ostream& operator<<(std::ostream& os, CivilHour c) {
  return os << FormatCivilTime(c);
}
std::ostream& operator<<(std::ostream& os, CivilDay c) {
  return os << FormatCivilTime(c);
}
std::ostream& operator<<(std::ostream& os, CivilMonth c) {
  return os << FormatCivilTime(c);
}
std::ostream& operator<<(std::ostream& os, CivilYear c) {
  return os << FormatCivilTime(c);
}

std::string OlvtUnparseFlag(CivilSecond c) { return FormatCivilTime(c); }
std::string OlvtUnparseFlag(CivilMinute c) { return FormatCivilTime(c); }
std::string OlvtUnparseFlag(CivilHour c) { return FormatCivilTime(c); }
std::string OlvtUnparseFlag(CivilDay c) { return FormatCivilTime(c); }
std::string OlvtUnparseFlag(CivilMonth c) { return FormatCivilTime(c); }
std::string OlvtUnparseFlag(CivilYear c) { return FormatCivilTime(c); }

}  // namespace time_internal

OLVT_NAMESPACE_END
}  // namespace olvt
