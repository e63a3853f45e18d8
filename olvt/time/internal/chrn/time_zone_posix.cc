// The POSIX TZ rule parser and the second of the year at which a rule date
// falls.

#include "olvt/time/internal/chrn/time_zone_posix.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {
namespace {

// Day of the year (0-based) of the last day of the previous month, for
// months 1..12 and the end of December at 13; common and leap years.
constexpr int kMonthOffsets[2][1 + 12 + 1] = {
    {-1, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {-1, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

// Zone offsets have hours 0..24 and count west of UTC; rule times have
// hours -167..167 (a week less an hour either way) and count forwards.
constexpr int kOffsetMaxHours = 24;
constexpr int kRuleTimeMaxHours = 167;

// The time of day of a rule point when the text gives none: 02:00.
constexpr std::int64_t kDefaultRuleTime = 2 * 60 * 60;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One or more decimal digits with a value in [min, max]; null on failure.
const char* ParseInt(const char* p, int min, int max, int* vp) {
  if (p == nullptr || !IsDigit(*p)) return nullptr;
  int value = 0;
  for (; IsDigit(*p); ++p) {
    const int d = *p - '0';
    if (value > (INT_MAX - d) / 10) return nullptr;  // overflow
    value = value * 10 + d;
  }
  if (value < min || value > max) return nullptr;
  *vp = value;
  return p;
}

// "<text>" (possibly empty), or the longest run of characters other than
// signs, commas and digits, at least 3 long.
const char* ParseAbbr(const char* p, std::string* abbr) {
  if (p == nullptr) return nullptr;
  if (*p == '<') {
    const char* const close = std::strchr(p + 1, '>');
    if (close == nullptr) return nullptr;
    abbr->assign(p + 1, static_cast<std::size_t>(close - (p + 1)));
    return close + 1;
  }
  const char* const op = p;
  while (*p != '\0' && std::strchr("-+,0123456789", *p) == nullptr) ++p;
  if (p - op < 3) return nullptr;
  abbr->assign(op, static_cast<std::size_t>(p - op));
  return p;
}

// [+|-]hh[:mm[:ss]] with hours in [min_hour, max_hour]; the value has the
// sign `sign`, flipped by a '-'.
const char* ParseOffset(const char* p, int min_hour, int max_hour, int sign,
                        std::int64_t* offset) {
  if (p == nullptr) return nullptr;
  if (*p == '+' || *p == '-') {
    if (*p == '-') sign = -sign;
    ++p;
  }
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  p = ParseInt(p, min_hour, max_hour, &hours);
  if (p == nullptr) return nullptr;
  if (*p == ':') {
    p = ParseInt(p + 1, 0, 59, &minutes);
    if (p == nullptr) return nullptr;
    if (*p == ':') {
      p = ParseInt(p + 1, 0, 59, &seconds);
      if (p == nullptr) return nullptr;
    }
  }
  *offset =
      sign * ((static_cast<std::int64_t>(hours) * 60 + minutes) * 60 + seconds);
  return p;
}

// The date after a ',' (when there is one), then the optional "/time".
const char* ParseDateTime(const char* p, PosixRulePoint* res) {
  if (p == nullptr) return nullptr;
  if (*p == ',') {
    ++p;
    if (*p == 'M') {
      int month = 0;
      int week = 0;
      int weekday = 0;
      p = ParseInt(p + 1, 1, 12, &month);
      if (p == nullptr || *p != '.') return nullptr;
      p = ParseInt(p + 1, 1, 5, &week);
      if (p == nullptr || *p != '.') return nullptr;
      p = ParseInt(p + 1, 0, 6, &weekday);
      if (p == nullptr) return nullptr;
      res->form = PosixRulePoint::Form::kMonthWeekDay;
      res->month = static_cast<std::int8_t>(month);
      res->week = static_cast<std::int8_t>(week);
      res->weekday = static_cast<std::int8_t>(weekday);
    } else if (*p == 'J') {
      int day = 0;
      p = ParseInt(p + 1, 1, 365, &day);
      if (p == nullptr) return nullptr;
      res->form = PosixRulePoint::Form::kJulian;
      res->day = static_cast<std::int16_t>(day);
    } else {
      int day = 0;
      p = ParseInt(p, 0, 365, &day);
      if (p == nullptr) return nullptr;
      res->form = PosixRulePoint::Form::kZeroBased;
      res->day = static_cast<std::int16_t>(day);
    }
  }
  res->time_of_day = kDefaultRuleTime;
  if (*p == '/') {
    p = ParseOffset(p + 1, -kRuleTimeMaxHours, kRuleTimeMaxHours, +1,
                    &res->time_of_day);
  }
  return p;
}

}  // namespace

bool ParsePosixSpec(const std::string& spec, PosixTimeZone* res) {
  // The text may be one of the abbreviations this parse writes: read a
  // copy, so that writing it does not change the text still to be read.
  if (&spec == &res->standard_abbr || &spec == &res->daylight_abbr) {
    const std::string copy = spec;
    return ParsePosixSpec(copy, res);
  }
  const char* p = spec.c_str();
  const char* const end = p + spec.size();
  if (*p == ':') return false;

  p = ParseAbbr(p, &res->standard_abbr);
  p = ParseOffset(p, 0, kOffsetMaxHours, -1, &res->standard_offset);
  if (p == nullptr) return false;
  if (p == end) return true;  // standard time only

  p = ParseAbbr(p, &res->daylight_abbr);
  if (p == nullptr) return false;
  res->daylight_offset = res->standard_offset + 60 * 60;
  if (*p != ',') {
    p = ParseOffset(p, 0, kOffsetMaxHours, -1, &res->daylight_offset);
  }

  p = ParseDateTime(p, &res->daylight_start);
  p = ParseDateTime(p, &res->daylight_end);
  return p == end;
}

std::int64_t TransitionOffsetInYear(bool leap_year, int jan1_weekday,
                                    const PosixRulePoint& pt) {
  const int leap = leap_year ? 1 : 0;
  std::int64_t days = 0;
  switch (pt.form) {
    case PosixRulePoint::Form::kJulian:
      days = pt.day;
      if (!leap_year || days < kMonthOffsets[1][3]) days -= 1;
      break;
    case PosixRulePoint::Form::kZeroBased:
      days = pt.day;
      break;
    case PosixRulePoint::Form::kMonthWeekDay: {
      const bool last_week = (pt.week == 5);
      days = kMonthOffsets[leap][pt.month + (last_week ? 1 : 0)];
      const std::int64_t wd = (jan1_weekday + days) % 7;
      if (last_week) {
        days -= (wd + 7 - 1 - pt.weekday) % 7 + 1;
      } else {
        days += (pt.weekday + 7 - wd) % 7;
        days += (pt.week - 1) * 7;
      }
      break;
    }
  }
  return days * 24 * 60 * 60 + pt.time_of_day;
}

int ToPosixWeekday(weekday wd) {
  switch (wd) {
    case weekday::sunday:
      return 0;
    case weekday::monday:
      return 1;
    case weekday::tuesday:
      return 2;
    case weekday::wednesday:
      return 3;
    case weekday::thursday:
      return 4;
    case weekday::friday:
      return 5;
    case weekday::saturday:
      return 6;
  }
  return 0;
}

}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt
