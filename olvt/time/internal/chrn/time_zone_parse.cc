// The parsing engine: strptime-like formats over text, giving an instant.
// The common conversions and the formatter's extensions are read here
// (64-bit years, offsets with colons, fractional seconds, leap seconds,
// week dates); every other conversion goes to the C library's strptime.

#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>

#include "olvt/time/internal/chrn/civil_time.h"
#include "olvt/time/internal/chrn/time_zone.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {
namespace detail {

namespace {

constexpr char kFailedToParse[] = "Failed to parse input";
constexpr char kTrailingData[] = "Illegal trailing data in input string";
constexpr char kOutOfRange[] = "Out-of-range field";

// The digits of a femtosecond fraction.
constexpr int kFemtoDigits = 15;
// The largest # of %E#S and %E#f that is read.
constexpr int kMaxFractionWidth = 1024;

constexpr std::int_fast64_t kPow10[16] = {
    1LL,
    10LL,
    100LL,
    1000LL,
    10000LL,
    100000LL,
    1000000LL,
    10000000LL,
    100000000LL,
    1000000000LL,
    10000000000LL,
    100000000000LL,
    1000000000000LL,
    10000000000000LL,
    100000000000000LL,
    1000000000000000LL,
};

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

const char* SkipSpace(const char* p) {
  while (IsSpace(*p)) ++p;
  return p;
}

// An integer of at most width characters (any, for width 0), with an
// optional '-' that counts toward the width, within [min, max]; "-0" and
// overflow fail. The end of what was read, or null.
template <typename T>
const char* ParseInt(const char* dp, int width, T min, T max, T* vp) {
  if (dp == nullptr) return nullptr;
  const char* const bp = dp;
  const bool neg = *dp == '-';
  if (neg) {
    if (width == 1) return nullptr;
    ++dp;
  }
  const char* const digits = dp;
  // Accumulated negatively: the most negative value has no positive twin.
  T value = 0;
  const T kMin = std::numeric_limits<T>::min();
  while (*dp >= '0' && *dp <= '9' && (width <= 0 || dp - bp < width)) {
    const int d = *dp - '0';
    if (value < (kMin + d) / 10) return nullptr;
    value = static_cast<T>(value * 10 - d);
    ++dp;
  }
  if (dp == digits) return nullptr;
  if (!neg) {
    if (value == kMin) return nullptr;
    value = static_cast<T>(-value);
  } else if (value == 0) {
    return nullptr;  // "-0"
  }
  if (value < min || value > max) return nullptr;
  *vp = value;
  return dp;
}

// Exactly two digits within [0, max], or null.
const char* ParseTwoDigits(const char* dp, int max, int* vp) {
  if (!(dp[0] >= '0' && dp[0] <= '9' && dp[1] >= '0' && dp[1] <= '9')) {
    return nullptr;
  }
  const int v = (dp[0] - '0') * 10 + (dp[1] - '0');
  if (v > max) return nullptr;
  *vp = v;
  return dp + 2;
}

// "Z", "z", or a sign, two hour digits and optionally (after sep, when
// sep is not NUL and present) two minute digits and two second digits.
const char* ParseUtcOffset(const char* dp, char sep, int* offset) {
  if (*dp == 'Z' || *dp == 'z') {
    *offset = 0;
    return dp + 1;
  }
  if (*dp != '+' && *dp != '-') return nullptr;
  const int sign = (*dp == '-') ? -1 : 1;
  int hours = 0, minutes = 0, secs = 0;
  const char* p = ParseTwoDigits(dp + 1, 23, &hours);
  if (p == nullptr) return nullptr;
  for (int* field : {&minutes, &secs}) {
    const char* q = p;
    if (sep != '\0' && *q == sep) ++q;
    const char* const r = ParseTwoDigits(q, 59, field);
    if (r == nullptr) {
      *field = 0;
      break;  // not consumed: the position stays before it
    }
    p = r;
  }
  *offset = sign * (hours * 3600 + minutes * 60 + secs);
  return p;
}

// At least one digit; 15 count, more are read and dropped.
const char* ParseFraction(const char* dp, std::int_fast64_t* femtos) {
  if (!(*dp >= '0' && *dp <= '9')) return nullptr;
  std::int_fast64_t v = 0;
  int digits = 0;
  for (; *dp >= '0' && *dp <= '9'; ++dp) {
    if (digits < kFemtoDigits) {
      v = v * 10 + (*dp - '0');
      ++digits;
    }
  }
  *femtos = v * kPow10[kFemtoDigits - digits];
  return dp;
}

// A non-empty run of characters other than NUL and whitespace.
const char* ParseZoneAbbr(const char* dp) {
  const char* p = dp;
  while (*p != '\0' && !IsSpace(*p)) ++p;
  return p == dp ? nullptr : p;
}

// The month and day of week `week` (weeks starting on week_start) on the
// weekday of tm, in year *year; *year moves when the day falls in another
// year. False when that overflows.
bool WeekToDate(int week, weekday week_start, year_t* year, std::tm* tm) {
  const year_t base = *year % 400;
  const civil_day y(base, 1, 1);
  const civil_day w0 = prev_weekday(y, week_start);
  static const weekday kByPosix[7] = {
      weekday::sunday,   weekday::monday, weekday::tuesday, weekday::wednesday,
      weekday::thursday, weekday::friday, weekday::saturday};
  const civil_day cd = next_weekday(w0 - 1, kByPosix[tm->tm_wday]) + week * 7;
  const year_t delta = cd.year() - base;
  if (delta != 0) {
    year_t moved;
    if (__builtin_add_overflow(*year, delta, &moved)) return false;
    *year = moved;
  }
  tm->tm_mon = cd.month() - 1;
  tm->tm_mday = cd.day();
  return true;
}

}  // namespace

bool parse(const std::string& format, const std::string& input,
           const time_zone& tz, time_point<seconds>* sec, femtoseconds* fs,
           std::string* err) {
  std::tm tm{};
  tm.tm_year = 70;
  tm.tm_mon = 0;
  tm.tm_mday = 1;
  tm.tm_wday = 4;  // Thursday, the weekday of 1970-01-01
  year_t year = 1970;
  bool saw_year = false;
  std::int_fast64_t subseconds = 0;
  int offset = 0;
  bool saw_offset = false;
  bool twelve_hour = false;
  bool afternoon = false;
  int week_num = -1;
  weekday week_start = weekday::sunday;
  std::int_fast64_t percent_s = 0;
  bool saw_percent_s = false;

  const char* data = SkipSpace(input.c_str());
  const char* fmt = format.c_str();
  while (data != nullptr && *fmt != '\0') {
    if (IsSpace(*fmt)) {
      data = SkipSpace(data);
      while (IsSpace(*++fmt)) {
      }
      continue;
    }
    if (*fmt != '%') {
      data = (*data == *fmt) ? data + 1 : nullptr;
      ++fmt;
      continue;
    }
    const char* const percent = fmt;
    if (*++fmt == '\0') {
      data = nullptr;
      continue;
    }
    switch (*fmt++) {
      case 'Y':
        data = ParseInt<std::int_fast64_t>(
            data, 0, std::numeric_limits<std::int_fast64_t>::min(),
            std::numeric_limits<std::int_fast64_t>::max(), &year);
        if (data != nullptr) saw_year = true;
        continue;
      case 'm':
        data = ParseInt(data, 2, 1, 12, &tm.tm_mon);
        if (data != nullptr) tm.tm_mon -= 1;
        week_num = -1;
        continue;
      case 'd':
      case 'e':
        data = ParseInt(data, 2, 1, 31, &tm.tm_mday);
        week_num = -1;
        continue;
      case 'F':
        data = ParseInt<std::int_fast64_t>(
            data, 0, std::numeric_limits<std::int_fast64_t>::min(),
            std::numeric_limits<std::int_fast64_t>::max(), &year);
        if (data != nullptr) {
          saw_year = true;
          data = (*data == '-') ? data + 1 : nullptr;
        }
        data = ParseInt(data, 2, 1, 12, &tm.tm_mon);
        if (data != nullptr) {
          tm.tm_mon -= 1;
          data = (*data == '-') ? data + 1 : nullptr;
        }
        data = ParseInt(data, 2, 1, 31, &tm.tm_mday);
        week_num = -1;
        continue;
      case 'U':
        data = ParseInt(data, 0, 0, 53, &week_num);
        week_start = weekday::sunday;
        continue;
      case 'W':
        data = ParseInt(data, 0, 0, 53, &week_num);
        week_start = weekday::monday;
        continue;
      case 'u':
        data = ParseInt(data, 0, 1, 7, &tm.tm_wday);
        tm.tm_wday %= 7;
        continue;
      case 'w':
        data = ParseInt(data, 0, 0, 6, &tm.tm_wday);
        continue;
      case 'H':
        data = ParseInt(data, 2, 0, 23, &tm.tm_hour);
        twelve_hour = false;
        continue;
      case 'M':
        data = ParseInt(data, 2, 0, 59, &tm.tm_min);
        continue;
      case 'S':
        data = ParseInt(data, 2, 0, 60, &tm.tm_sec);
        continue;
      case 'T':
        data = ParseInt(data, 2, 0, 23, &tm.tm_hour);
        if (data != nullptr) data = (*data == ':') ? data + 1 : nullptr;
        data = ParseInt(data, 2, 0, 59, &tm.tm_min);
        if (data != nullptr) data = (*data == ':') ? data + 1 : nullptr;
        data = ParseInt(data, 2, 0, 60, &tm.tm_sec);
        twelve_hour = false;
        continue;
      case 'z':
        data = ParseUtcOffset(data, '\0', &offset);
        if (data != nullptr) saw_offset = true;
        continue;
      case 'Z':
        data = ParseZoneAbbr(data);
        continue;
      case 's':
        data = ParseInt<std::int_fast64_t>(
            data, 0, std::numeric_limits<std::int_fast64_t>::min(),
            std::numeric_limits<std::int_fast64_t>::max(), &percent_s);
        if (data != nullptr) saw_percent_s = true;
        continue;
      case '%':
        data = (*data == '%') ? data + 1 : nullptr;
        continue;
      case ':':
        if ((fmt[0] == 'z') || (fmt[0] == ':' && fmt[1] == 'z') ||
            (fmt[0] == ':' && fmt[1] == ':' && fmt[2] == 'z')) {
          data = ParseUtcOffset(data, ':', &offset);
          if (data != nullptr) saw_offset = true;
          fmt += (fmt[0] == 'z') ? 1 : (fmt[1] == 'z') ? 2 : 3;
          continue;
        }
        break;
      case 'E':
        if (fmt[0] == 'T') {
          data = (*data == 'T' || *data == 't') ? data + 1 : nullptr;
          ++fmt;
          continue;
        }
        if (fmt[0] == 'z' || (fmt[0] == '*' && fmt[1] == 'z')) {
          data = ParseUtcOffset(data, ':', &offset);
          if (data != nullptr) saw_offset = true;
          fmt += (fmt[0] == 'z') ? 1 : 2;
          continue;
        }
        if (fmt[0] == '*' && (fmt[1] == 'S' || fmt[1] == 'f')) {
          const bool with_seconds = fmt[1] == 'S';
          fmt += 2;
          if (with_seconds) {
            data = ParseInt(data, 2, 0, 60, &tm.tm_sec);
            if (data != nullptr && *data == '.') {
              data = ParseFraction(data + 1, &subseconds);
            }
          } else if (*data >= '0' && *data <= '9') {
            data = ParseFraction(data, &subseconds);
          }
          continue;
        }
        if (fmt[0] == '4' && fmt[1] == 'Y') {
          const char* const bp = data;
          data = ParseInt<std::int_fast64_t>(data, 4, -999, 9999, &year);
          if (data != nullptr) {
            if (data - bp == 4) {
              saw_year = true;
            } else {
              data = nullptr;  // exactly four characters
            }
          }
          fmt += 2;
          continue;
        }
        if (fmt[0] >= '0' && fmt[0] <= '9') {
          int n = 0;
          const char* const np = ParseInt(fmt, 0, 0, kMaxFractionWidth, &n);
          if (np != nullptr && (*np == 'S' || *np == 'f')) {
            fmt = np + 1;
            if (*np == 'S') {
              data = ParseInt(data, 2, 0, 60, &tm.tm_sec);
              if (data != nullptr && *data == '.') {
                data = ParseFraction(data + 1, &subseconds);
              }
            } else if (*data >= '0' && *data <= '9') {
              data = ParseFraction(data, &subseconds);
            }
            continue;
          }
        }
        if (*fmt == 'c') twelve_hour = false;  // %Ec
        if (*fmt == 'X') twelve_hour = false;  // %EX
        if (*fmt != '\0') ++fmt;
        break;
      case 'O':
        if (*fmt == 'H') twelve_hour = false;
        if (*fmt == 'I') twelve_hour = true;
        if (*fmt != '\0') ++fmt;
        break;
      case 'I':
      case 'l':
      case 'r':
        twelve_hour = true;
        break;
      case 'R':
      case 'X':
      case 'c':
        twelve_hour = false;
        break;
      default:
        break;
    }

    // Everything else: strptime, on its own spec.
    const std::string spec(percent, fmt);
    const char* const orig = data;
    data = strptime(data, spec.c_str(), &tm);
    if (data == nullptr || spec != "%p") continue;
    // Whether %p read the afternoon: read it again after hour 1.
    const std::string test_input = "1" + std::string(orig, data);
    std::tm tmp{};
    const char* const tp = strptime(test_input.c_str(), "%I%p", &tmp);
    if (tp != nullptr) afternoon = (tmp.tm_hour == 13);
  }

  if (twelve_hour && afternoon && tm.tm_hour < 12) tm.tm_hour += 12;

  if (data == nullptr) {
    if (err != nullptr) *err = kFailedToParse;
    return false;
  }
  data = SkipSpace(data);
  if (*data != '\0') {
    if (err != nullptr) *err = kTrailingData;
    return false;
  }

  if (saw_percent_s) {
    *sec = time_point<seconds>(seconds(percent_s));
    *fs = femtoseconds::zero();
    return true;
  }

  const time_zone ptz = saw_offset ? utc_time_zone() : tz;

  if (tm.tm_sec == 60) {
    // A leap second reads as the first second of the next minute.
    tm.tm_sec -= 1;
    offset -= 1;
    subseconds = 0;
  }

  if (!saw_year) year = tm.tm_year + year_t{1900};

  if (week_num != -1 && !WeekToDate(week_num, week_start, &year, &tm)) {
    if (err != nullptr) *err = kOutOfRange;
    return false;
  }

  const int month = tm.tm_mon + 1;
  civil_second cs(year, month, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  // No rollover: 31 September is not 1 October.
  if (cs.month() != month || cs.day() != tm.tm_mday) {
    if (err != nullptr) *err = kOutOfRange;
    return false;
  }

  const civil_second kMaxCivil((std::numeric_limits<year_t>::max)(), 12, 31, 23,
                               59, 59);
  const civil_second kMinCivil((std::numeric_limits<year_t>::min)(), 1, 1, 0, 0,
                               0);
  if ((offset < 0 && cs > kMaxCivil + offset) ||
      (offset > 0 && cs < kMinCivil + offset)) {
    if (err != nullptr) *err = kOutOfRange;
    return false;
  }
  cs -= offset;

  const time_point<seconds> tp = ptz.lookup(cs).before;
  if ((tp == time_point<seconds>::max() &&
       cs > ptz.lookup(time_point<seconds>::max()).civil) ||
      (tp == time_point<seconds>::min() &&
       cs < ptz.lookup(time_point<seconds>::min()).civil)) {
    if (err != nullptr) *err = kOutOfRange;
    return false;
  }

  *sec = tp;
  *fs = femtoseconds(subseconds);
  return true;
}

}  // namespace detail
}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt
