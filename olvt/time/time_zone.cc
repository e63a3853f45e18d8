// TimeZone: conversions between Time and civil times through the zone
// engine, with the infinite past and future at both ends, and the struct
// tm and field-by-field forms.

#include "olvt/time/internal/chrn/time_zone.h"

#include <climits>
#include <cstdint>
#include <ctime>
#include <limits>
#include <string>
#include <string_view>

#include "olvt/base/attributes.h"
#include "olvt/base/config.h"
#include "olvt/time/civil_time.h"
#include "olvt/time/time.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

namespace {

namespace chrn = time_internal::chrn;

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();

// Years beyond these give the infinite instants in ConvertDateTime: far
// past what Time can hold (about 2.9e11 years), near enough that the
// normalisation of the other fields cannot wrap the year.
constexpr int64_t kMaxConvertYear = 300000000000;

// The abbreviation of the infinite instants.
constexpr char kInfiniteAbbr[] = "-00";

// Day of the year before the first of each month, in a common year.
constexpr int kMonthOffsets[12] = {0,   31,  59,  90,  120, 151,
                                   181, 212, 243, 273, 304, 334};

const CivilSecond kMaxCivil(kInt64Max, 12, 31, 23, 59, 59);
const CivilSecond kMinCivil(kInt64Min, 1, 1, 0, 0, 0);

chrn::time_point<chrn::seconds> UnixSecondsOf(Time t) {
  const int64_t s = time_internal::GetRepHi(time_internal::ToUnixDuration(t));
  return chrn::time_point<chrn::seconds>(chrn::seconds(s));
}

// The Time of a seconds time point that the engine gave for cs: its ends
// stand for the infinite instants only when cs really lies beyond them.
Time MakeTimeWithOverflow(const chrn::time_point<chrn::seconds>& tp,
                          const CivilSecond& cs, const chrn::time_zone& tz) {
  using TP = chrn::time_point<chrn::seconds>;
  if (tp == TP::max() && cs > CivilSecond(tz.lookup(TP::max()).civil)) {
    return InfiniteFuture();
  }
  if (tp == TP::min() && cs < CivilSecond(tz.lookup(TP::min()).civil)) {
    return InfinitePast();
  }
  return FromUnixSeconds(tp.time_since_epoch().count());
}

// Monday 1 .. Sunday 7.
int MapWeekday(Weekday wd) { return static_cast<int>(wd) + 1; }

// The day of the year, 1..366, as GetYearDay gives it. GetYearDay's
// difference of two civil days costs a tenth more of Time::In (416
// instructions against 384), so the table and the civil-time leap rule
// give it here.
int YearDay(const CivilSecond& cs) {
  const int leap_day =
      (cs.month() > 2 && chrn::detail::impl::is_leap_year(cs.year())) ? 1 : 0;
  return kMonthOffsets[cs.month() - 1] + leap_day + cs.day();
}

}  // namespace

TimeZone::InstantInfo TimeZone::At(Time t) const {
  const Duration d = time_internal::ToUnixDuration(t);
  // One test of the ticks keeps the two infinite instants, which are the
  // only ones with infinite ticks, off the path of all others.
  if (OLVT_PREDICT_FALSE(time_internal::IsInfiniteDuration(d))) {
    if (t == InfiniteFuture()) {
      return InstantInfo{kMaxCivil, InfiniteDuration(), 0, false,
                         kInfiniteAbbr};
    }
    if (t == InfinitePast()) {
      return InstantInfo{kMinCivil, -InfiniteDuration(), 0, false,
                         kInfiniteAbbr};
    }
  }
  const chrn::time_zone::instant_fields f =
      tz_.lookup(chrn::time_point<chrn::seconds>(
          chrn::seconds(time_internal::GetRepHi(d))));
  return InstantInfo{CivilSecond(f.civil),
                     time_internal::MakeDuration(0, time_internal::GetRepLo(d)),
                     f.offset, f.dst, f.abbr};
}

TimeZone::CivilMapping TimeZone::At(CivilSecond ct) const {
  const chrn::time_zone::civil_mapping m = tz_.lookup(chrn::civil_second(ct));
  CivilMapping out;
  switch (m.kind) {
    case chrn::time_zone::mapping_kind::unique:
      out.kind = CivilMapping::kUnique;
      break;
    case chrn::time_zone::mapping_kind::skipped:
      out.kind = CivilMapping::kSkipped;
      break;
    case chrn::time_zone::mapping_kind::repeated:
      out.kind = CivilMapping::kRepeated;
      break;
  }
  out.before = MakeTimeWithOverflow(m.before, ct, tz_);
  out.transition = MakeTimeWithOverflow(m.transition, ct, tz_);
  out.after = MakeTimeWithOverflow(m.after, ct, tz_);
  return out;
}

bool TimeZone::NextTransition(Time t, CivilTransition* trans) const {
  chrn::time_zone::civil_transition tr;
  if (!tz_.next_transition(UnixSecondsOf(t), &tr)) return false;
  trans->old_civil = CivilSecond(tr.old_civil);
  trans->new_civil = CivilSecond(tr.new_civil);
  return true;
}

bool TimeZone::PrevTransition(Time t, CivilTransition* trans) const {
  chrn::time_zone::civil_transition tr;
  if (!tz_.prev_transition(UnixSecondsOf(t), &tr)) return false;
  trans->old_civil = CivilSecond(tr.old_civil);
  trans->new_civil = CivilSecond(tr.new_civil);
  return true;
}

bool LoadTimeZone(std::string_view name, TimeZone* tz) {
  chrn::time_zone handle;
  const bool ok = chrn::load_time_zone(std::string(name), &handle);
  *tz = TimeZone(handle);
  return ok;
}

TimeZone UTCTimeZone() { return TimeZone(chrn::utc_time_zone()); }

TimeZone FixedTimeZone(int seconds) {
  return TimeZone(chrn::fixed_time_zone(chrn::seconds(seconds)));
}

TimeZone LocalTimeZone() { return TimeZone(chrn::local_time_zone()); }

Time::CivilParts Time::In(TimeZone tz) const {
  if (*this == InfiniteFuture()) {
    return CivilParts{kInt64Max,          12, 31,  23, 59,    59,
                      InfiniteDuration(), 4,  365, 0,  false, kInfiniteAbbr};
  }
  if (*this == InfinitePast()) {
    return CivilParts{kInt64Min,           1, 1, 0, 0,     0,
                      -InfiniteDuration(), 7, 1, 0, false, kInfiniteAbbr};
  }
  const TimeZone::InstantInfo al = tz.At(*this);
  const CivilSecond& cs = al.civil;
  return CivilParts{
      cs.year(),   cs.month(),  cs.day(),     cs.hour(),
      cs.minute(), cs.second(), al.subsecond, MapWeekday(GetWeekday(cs)),
      YearDay(cs), al.offset,   al.dst,       al.abbr};
}

DateTimeConversion ConvertDateTime(int64_t year, int month, int day, int hour,
                                   int minute, int second, TimeZone tz) {
  DateTimeConversion out;
  if (year > kMaxConvertYear || year < -kMaxConvertYear) {
    const Time end = year > 0 ? InfiniteFuture() : InfinitePast();
    out.before = out.transition = out.after = end;
    out.kind = DateTimeConversion::kUnique;
    out.normalized = true;
    return out;
  }
  const CivilSecond cs(year, month, day, hour, minute, second);
  out.normalized = cs.year() != year || cs.month() != month ||
                   cs.day() != day || cs.hour() != hour ||
                   cs.minute() != minute || cs.second() != second;
  const TimeZone::CivilMapping m = tz.At(cs);
  switch (m.kind) {
    case TimeZone::CivilMapping::kUnique:
      out.kind = DateTimeConversion::kUnique;
      break;
    case TimeZone::CivilMapping::kSkipped:
      out.kind = DateTimeConversion::kSkipped;
      break;
    case TimeZone::CivilMapping::kRepeated:
      out.kind = DateTimeConversion::kRepeated;
      break;
  }
  out.before = m.before;
  out.transition = m.transition;
  out.after = m.after;
  return out;
}

Time FromTM(const struct tm& tm, TimeZone tz) {
  civil_year_t year = tm.tm_year + civil_year_t{1900};
  civil_diff_t month = tm.tm_mon + civil_diff_t{1};
  if (tm.tm_mon == INT_MAX) {
    // tm_mon + 1 would overflow an int: the same month, a year on.
    year += 1;
    month = civil_diff_t{INT_MAX} - 11;
  }
  const CivilSecond cs(year, month, tm.tm_mday, tm.tm_hour, tm.tm_min,
                       tm.tm_sec);
  const TimeZone::CivilMapping m = tz.At(cs);
  return tm.tm_isdst == 0 ? m.after : m.before;
}

struct tm ToTM(Time t, TimeZone tz) {
  struct tm tm = {};
  const Time::CivilParts cp = t.In(tz);
  tm.tm_sec = cp.second;
  tm.tm_min = cp.minute;
  tm.tm_hour = cp.hour;
  tm.tm_mday = cp.day;
  tm.tm_mon = cp.month - 1;
  if (cp.year < int64_t{INT_MIN} + 1900) {
    tm.tm_year = INT_MIN;
  } else if (cp.year > INT_MAX) {
    tm.tm_year = INT_MAX - 1900;
  } else {
    tm.tm_year = static_cast<int>(cp.year - 1900);
  }
  tm.tm_wday = cp.weekday % 7;  // Sunday 0
  tm.tm_yday = cp.yearday - 1;
  tm.tm_isdst = cp.dst ? 1 : 0;
  return tm;
}

OLVT_NAMESPACE_END
}  // namespace olvt
