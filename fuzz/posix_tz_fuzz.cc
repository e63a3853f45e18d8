// Fuzzes the POSIX TZ rule parser. For every accepted rule it checks the
// bounds of each field, that a canonical re-spelling of the rule parses to
// the same fields, and that the second of each rule date within a year of
// every kind agrees with a day-by-day count over the calendar.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "olvt/time/internal/chrn/civil_time.h"
#include "olvt/time/internal/chrn/time_zone_posix.h"

namespace chrn = olvt::time_internal::chrn;

namespace {

// Offsets have at most 24:59:59; rule times at most 167:59:59.
constexpr std::int64_t kMaxOffset = 24 * 3600 + 59 * 60 + 59;
constexpr std::int64_t kMaxRuleTime = 167 * 3600 + 59 * 60 + 59;

void Check(bool ok) {
  if (!ok) std::abort();
}

std::string Hms(std::int64_t v) {
  const char* sign = v < 0 ? "-" : "+";
  if (v < 0) v = -v;
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%s%lld:%02lld:%02lld", sign,
                static_cast<long long>(v / 3600),
                static_cast<long long>(v / 60 % 60),
                static_cast<long long>(v % 60));
  return buf;
}

// An abbreviation that holds a '>' was read without brackets, and can be
// written so again; every other one is written in brackets.
std::string Abbr(const std::string& a) {
  return a.find('>') != std::string::npos ? a : "<" + a + ">";
}

std::string Date(const chrn::PosixRulePoint& p) {
  char buf[32];
  switch (p.form) {
    case chrn::PosixRulePoint::Form::kJulian:
      std::snprintf(buf, sizeof(buf), "J%d", p.day);
      break;
    case chrn::PosixRulePoint::Form::kZeroBased:
      std::snprintf(buf, sizeof(buf), "%d", p.day);
      break;
    case chrn::PosixRulePoint::Form::kMonthWeekDay:
      std::snprintf(buf, sizeof(buf), "M%d.%d.%d", p.month, p.week, p.weekday);
      break;
  }
  return buf;
}

bool HasDaylightPart(const chrn::PosixTimeZone& tz) {
  const chrn::PosixRulePoint unset;
  return !tz.daylight_abbr.empty() || tz.daylight_offset != 0 ||
         tz.daylight_start.HasDate() || tz.daylight_end.HasDate() ||
         tz.daylight_start.time_of_day != unset.time_of_day ||
         tz.daylight_end.time_of_day != unset.time_of_day;
}

// The rule spelled with brackets, explicit signs and h:mm:ss everywhere.
std::string Canonical(const chrn::PosixTimeZone& tz) {
  std::string s = Abbr(tz.standard_abbr) + Hms(-tz.standard_offset);
  if (!HasDaylightPart(tz)) return s;
  s += Abbr(tz.daylight_abbr);
  // Without a start date the offset was written; with one it may have been
  // left out only when it is the default.
  if (!tz.daylight_start.HasDate() ||
      tz.daylight_offset != tz.standard_offset + 3600) {
    s += Hms(-tz.daylight_offset);
  }
  for (const chrn::PosixRulePoint* p : {&tz.daylight_start, &tz.daylight_end}) {
    if (p->HasDate()) s += "," + Date(*p);
    s += "/" + Hms(p->time_of_day);
  }
  return s;
}

bool SamePoint(const chrn::PosixRulePoint& a, const chrn::PosixRulePoint& b) {
  return a.form == b.form && a.day == b.day && a.month == b.month &&
         a.week == b.week && a.weekday == b.weekday &&
         a.time_of_day == b.time_of_day;
}

bool Same(const chrn::PosixTimeZone& a, const chrn::PosixTimeZone& b) {
  return a.standard_abbr == b.standard_abbr &&
         a.standard_offset == b.standard_offset &&
         a.daylight_abbr == b.daylight_abbr &&
         a.daylight_offset == b.daylight_offset &&
         SamePoint(a.daylight_start, b.daylight_start) &&
         SamePoint(a.daylight_end, b.daylight_end);
}

void CheckPointBounds(const chrn::PosixRulePoint& p) {
  Check(p.time_of_day >= -kMaxRuleTime && p.time_of_day <= kMaxRuleTime);
  if (!p.HasDate()) return;
  switch (p.form) {
    case chrn::PosixRulePoint::Form::kJulian:
      Check(p.day >= 1 && p.day <= 365);
      break;
    case chrn::PosixRulePoint::Form::kZeroBased:
      Check(p.day >= 0 && p.day <= 365);
      break;
    case chrn::PosixRulePoint::Form::kMonthWeekDay:
      Check(p.month >= 1 && p.month <= 12 && p.week >= 1 && p.week <= 5 &&
            p.weekday >= 0 && p.weekday <= 6);
      break;
  }
}

// The 0-based day of the year of a rule date, counted day by day.
int CountedDay(int year, const chrn::PosixRulePoint& p) {
  const chrn::civil_day jan1(year, 1, 1);
  switch (p.form) {
    case chrn::PosixRulePoint::Form::kZeroBased:
      return p.day;
    case chrn::PosixRulePoint::Form::kJulian: {
      int n = 0;
      for (chrn::civil_day d = jan1;; ++d) {
        if (d.month() == 2 && d.day() == 29) continue;
        if (++n == p.day) return static_cast<int>(d - jan1);
      }
    }
    case chrn::PosixRulePoint::Form::kMonthWeekDay: {
      std::vector<int> hits;
      for (chrn::civil_day d(year, p.month, 1); d.month() == p.month; ++d) {
        if (chrn::ToPosixWeekday(chrn::get_weekday(d)) == p.weekday) {
          hits.push_back(static_cast<int>(d - jan1));
        }
      }
      return p.week == 5 ? hits.back() : hits[p.week - 1];
    }
  }
  return -1;
}

void CheckOffsetsInYears(const chrn::PosixRulePoint& p) {
  if (!p.HasDate()) return;
  // 2016..2043 has every pairing of leap year and weekday of 1 January.
  for (int year = 2016; year != 2044; ++year) {
    const bool leap = year % 4 == 0;
    const int jan1 =
        chrn::ToPosixWeekday(chrn::get_weekday(chrn::civil_day(year, 1, 1)));
    Check(chrn::TransitionOffsetInYear(leap, jan1, p) ==
          CountedDay(year, p) * 86400LL + p.time_of_day);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string spec(reinterpret_cast<const char*>(data), size);
  chrn::PosixTimeZone tz;
  if (!chrn::ParsePosixSpec(spec, &tz)) return 0;

  Check(tz.standard_offset >= -kMaxOffset && tz.standard_offset <= kMaxOffset);
  Check(tz.daylight_offset >= -kMaxOffset - 3600 &&
        tz.daylight_offset <= kMaxOffset + 3600);
  CheckPointBounds(tz.daylight_start);
  CheckPointBounds(tz.daylight_end);

  const std::string canonical = Canonical(tz);
  chrn::PosixTimeZone again;
  Check(chrn::ParsePosixSpec(canonical, &again));
  Check(Same(tz, again));

  CheckOffsetsInYears(tz.daylight_start);
  CheckOffsetsInYears(tz.daylight_end);
  return 0;
}
