// The formatting engine: strftime-like formats over an instant in a zone,
// with the common conversions and the extensions (64-bit years, offsets
// with colons, fractional seconds) rendered here and everything else
// handed to the C library's strftime in segments.

#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "olvt/time/internal/chrn/civil_time.h"
#include "olvt/time/internal/chrn/time_zone.h"
#include "olvt/time/internal/chrn/time_zone_posix.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {
namespace detail {

namespace {

// The digits of the femtosecond fraction, and the most fraction digits
// that %E#S and %E#f print.
constexpr int kFemtoDigits = 15;
constexpr int kMaxFractionDigits = 18;
// The largest # of %E#S / %E#f that is read (and capped to the above).
constexpr int kMaxFractionWidth = 1024;

constexpr std::int_fast64_t kPow10[19] = {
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
    10000000000000000LL,
    100000000000000000LL,
    1000000000000000000LL,
};

// v in decimal, zero-padded to width characters (a '-' counted).
void AppendInt64(std::string* out, std::int_fast64_t v, int width) {
  char buf[24];
  char* const end = buf + sizeof(buf);
  char* p = end;
  // Negate digit by digit: INT64_MIN has no positive counterpart.
  const bool neg = v < 0;
  do {
    const int digit = static_cast<int>(v % 10);
    *--p = static_cast<char>('0' + (neg ? -digit : digit));
    v /= 10;
  } while (v != 0);
  const int digits = static_cast<int>(end - p) + (neg ? 1 : 0);
  if (neg) out->push_back('-');
  if (width > digits)
    out->append(static_cast<std::size_t>(width - digits), '0');
  out->append(p, end);
}

void AppendTwoDigits(std::string* out, int v) {
  out->push_back(static_cast<char>('0' + v / 10));
  out->push_back(static_cast<char>('0' + v % 10));
}

// The offset in one of four modes: "" (+hhmm), ":" (+hh:mm), ":*"
// (+hh:mm:ss) and ":*:" (+hh, then :mm and :ss only when not zero).
void AppendUtcOffset(std::string* out, int offset, const char* mode) {
  char sign = '+';
  if (offset < 0) {
    sign = '-';
    offset = -offset;
  }
  const int ss = offset % 60;
  const int mm = offset / 60 % 60;
  const int hh = offset / 3600;
  const char sep = mode[0];
  const bool extended = sep != '\0' && mode[1] == '*';
  const bool compact = extended && mode[2] == ':';
  const bool with_seconds = extended && (!compact || ss != 0);
  if (!with_seconds && hh == 0 && mm == 0) {
    sign = '+';  // a sub-minute offset west never reads as minus zero
  }
  const bool with_minutes = !compact || mm != 0 || ss != 0;
  out->push_back(sign);
  AppendTwoDigits(out, hh);
  if (with_minutes) {
    if (sep != '\0') out->push_back(sep);
    AppendTwoDigits(out, mm);
  }
  if (with_seconds) {
    out->push_back(sep);
    AppendTwoDigits(out, ss);
  }
}

// Weeks of the year 0..53, weeks starting on first_weekday; days before
// the first such day are in week 0. The year's cycle position keeps the
// arithmetic small.
int WeekOfYear(const civil_day& cd, weekday first_weekday) {
  const civil_day d(cd.year() % 400, cd.month(), cd.day());
  return static_cast<int>(
      (d - prev_weekday(civil_day(civil_year(d)), first_weekday)) / 7);
}

// Appends strftime's rendering of [begin, end) for tm, in a buffer of up
// to 16 times the segment's length; nothing when it never fits (or the
// rendering is empty).
void AppendWithStrftime(const char* begin, const char* end, const std::tm& tm,
                        std::string* out) {
  const std::string segment(begin, end);
  std::vector<char> buf;
  for (std::size_t k = 2; k <= 16; k *= 2) {
    buf.resize(k * segment.size());
    const std::size_t n =
        std::strftime(buf.data(), buf.size(), segment.c_str(), &tm);
    if (n != 0) {
      out->append(buf.data(), n);
      return;
    }
  }
}

// Reads an integer of at most width characters (any, for 0), '-' counted,
// within [min, max]; the end of what was read, or null.
const char* ParseIntField(const char* dp, int width, int min, int max,
                          int* vp) {
  if (dp == nullptr) return nullptr;
  const char* const bp = dp;
  const bool neg = *dp == '-';
  if (neg) {
    ++dp;
    if (width == 1) return nullptr;
  }
  const char* const digits = dp;
  int value = 0;
  while (*dp >= '0' && *dp <= '9' && (width <= 0 || dp - bp < width)) {
    const int d = *dp - '0';
    if (value > (INT_MAX - d) / 10) return nullptr;
    value = value * 10 + d;
    ++dp;
  }
  if (dp == digits) return nullptr;
  if (neg) {
    if (value == 0) return nullptr;  // "-0"
    value = -value;
  }
  if (value < min || value > max) return nullptr;
  *vp = value;
  return dp;
}

// Appends the fraction's 15 digits without trailing zeros; nothing for
// zero. Returns whether it appended any.
bool AppendFraction15(std::string* out, std::int_fast64_t fs) {
  if (fs == 0) return false;
  char buf[kFemtoDigits];
  int n = kFemtoDigits;
  while (fs % 10 == 0) {
    fs /= 10;
    --n;
  }
  for (int i = n - 1; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + fs % 10);
    fs /= 10;
  }
  out->append(buf, static_cast<std::size_t>(n));
  return true;
}

// Whether the engine renders conversion c itself: "YmdeFUuWwHMSTzZs%".
bool IsNativeConversion(char c) {
  switch (c) {
    case 'Y':
    case 'm':
    case 'd':
    case 'e':
    case 'F':
    case 'U':
    case 'u':
    case 'W':
    case 'w':
    case 'H':
    case 'M':
    case 'S':
    case 'T':
    case 'z':
    case 'Z':
    case 's':
    case '%':
      return true;
    default:
      return false;
  }
}

// n digits of the fraction, truncated or scaled up.
void AppendFractionDigits(std::string* out, std::int_fast64_t fs, int n) {
  if (n > kMaxFractionDigits) n = kMaxFractionDigits;
  if (n == 0) return;
  const std::int_fast64_t v = (n > kFemtoDigits)
                                  ? fs * kPow10[n - kFemtoDigits]
                                  : fs / kPow10[kFemtoDigits - n];
  AppendInt64(out, v, n);
}

std::tm ToTm(const time_zone::instant_fields& al) {
  std::tm tm{};
  const civil_second& cs = al.civil;
  tm.tm_sec = cs.second();
  tm.tm_min = cs.minute();
  tm.tm_hour = cs.hour();
  tm.tm_mday = cs.day();
  tm.tm_mon = cs.month() - 1;
  if (cs.year() < year_t{INT_MIN} + 1900) {
    tm.tm_year = INT_MIN;
  } else if (cs.year() - 1900 > INT_MAX) {
    tm.tm_year = INT_MAX;
  } else {
    tm.tm_year = static_cast<int>(cs.year() - 1900);
  }
  tm.tm_wday = ToPosixWeekday(get_weekday(cs));
  tm.tm_yday = static_cast<int>(civil_day(cs) - civil_day(civil_year(cs)));
  tm.tm_isdst = al.dst ? 1 : 0;
  return tm;
}

}  // namespace

std::string format(const std::string& format, const time_point<seconds>& tp,
                   const femtoseconds& fs, const time_zone& tz) {
  std::string result;
  result.reserve(format.size());
  const time_zone::instant_fields al = tz.lookup(tp);
  // The struct tm costs a weekday and a day of the year: made only when
  // strftime or %u and %w need it.
  std::tm tm_storage;
  bool have_tm = false;
  auto tm_of = [&]() -> const std::tm& {
    if (!have_tm) {
      tm_storage = ToTm(al);
      have_tm = true;
    }
    return tm_storage;
  };
  const civil_second& cs = al.civil;
  const std::int_fast64_t femtos = fs.count();

  // Three regions: emitted, pending (text for strftime, holding nothing
  // rendered here) from `pending`, and unexamined from `cur`.
  const char* pending = format.c_str();
  const char* cur = pending;
  const char* const end = pending + format.size();

  while (cur != end) {
    // Ordinary text that starts the pending region goes straight out.
    const char* const start = cur;
    while (cur != end && *cur != '%') ++cur;
    if (cur != start && pending == start) {
      result.append(pending, static_cast<std::size_t>(cur - pending));
      pending = cur;
    }

    // A run of percent signs: pairs at the start of the pending region are
    // literal percents, and so is a single one that ends the format.
    const char* const percent = cur;
    while (cur != end && *cur == '%') ++cur;
    if (percent != cur && pending == percent) {
      const std::size_t escaped = static_cast<std::size_t>(cur - percent) / 2;
      result.append(escaped, '%');
      pending += escaped * 2;
      if (pending != cur && cur == end) result.push_back(*pending++);
    }
    if (cur == end || (cur - percent) % 2 == 0) continue;

    // cur is the conversion after an unescaped '%'.
    if (IsNativeConversion(*cur)) {
      if (cur - 1 != pending)
        AppendWithStrftime(pending, cur - 1, tm_of(), &result);
      switch (*cur) {
        case 'Y':
          AppendInt64(&result, cs.year(), 0);
          break;
        case 'm':
          AppendTwoDigits(&result, cs.month());
          break;
        case 'd':
          AppendTwoDigits(&result, cs.day());
          break;
        case 'e':
          if (cs.day() < 10) {
            result.push_back(' ');
            result.push_back(static_cast<char>('0' + cs.day()));
          } else {
            AppendTwoDigits(&result, cs.day());
          }
          break;
        case 'F':
          AppendInt64(&result, cs.year(), 0);
          result.push_back('-');
          AppendTwoDigits(&result, cs.month());
          result.push_back('-');
          AppendTwoDigits(&result, cs.day());
          break;
        case 'H':
          AppendTwoDigits(&result, cs.hour());
          break;
        case 'M':
          AppendTwoDigits(&result, cs.minute());
          break;
        case 'S':
          AppendTwoDigits(&result, cs.second());
          break;
        case 'T':
          AppendTwoDigits(&result, cs.hour());
          result.push_back(':');
          AppendTwoDigits(&result, cs.minute());
          result.push_back(':');
          AppendTwoDigits(&result, cs.second());
          break;
        case 'U':
          AppendTwoDigits(&result, WeekOfYear(civil_day(cs), weekday::sunday));
          break;
        case 'W':
          AppendTwoDigits(&result, WeekOfYear(civil_day(cs), weekday::monday));
          break;
        case 'u':
          result.push_back(static_cast<char>(
              '0' + (tm_of().tm_wday == 0 ? 7 : tm_of().tm_wday)));
          break;
        case 'w':
          result.push_back(static_cast<char>('0' + tm_of().tm_wday));
          break;
        case 'z':
          AppendUtcOffset(&result, al.offset, "");
          break;
        case 'Z':
          result.append(al.abbr);
          break;
        case 's':
          AppendInt64(&result, tp.time_since_epoch().count(), 0);
          break;
        case '%':
          result.push_back('%');
          break;
      }
      pending = ++cur;
      continue;
    }

    // %:z, %::z, %:::z.
    if (*cur == ':') {
      static const char* const kModes[] = {":", ":*", ":*:"};
      int colons = 0;
      const char* p = cur;
      while (p != end && *p == ':' && colons < 3) {
        ++p;
        ++colons;
      }
      if (p != end && *p == 'z') {
        if (cur - 1 != pending)
          AppendWithStrftime(pending, cur - 1, tm_of(), &result);
        AppendUtcOffset(&result, al.offset, kModes[colons - 1]);
        pending = cur = p + 1;
        continue;
      }
    }

    // The %E extensions; other %E forms stay pending for strftime.
    if (*cur == 'E' && cur + 1 != end) {
      const char* const e = cur + 1;
      const char* next = nullptr;  // past the extension when it is one
      std::string text;
      if (*e == 'T') {
        text = "T";
        next = e + 1;
      } else if (*e == 'z') {
        AppendUtcOffset(&text, al.offset, ":");
        next = e + 1;
      } else if (*e == '*' && e + 1 != end &&
                 (e[1] == 'z' || e[1] == 'S' || e[1] == 'f')) {
        if (e[1] == 'z') {
          AppendUtcOffset(&text, al.offset, ":*");
        } else {
          if (e[1] == 'S') {
            AppendTwoDigits(&text, cs.second());
            if (femtos != 0) {
              text.push_back('.');
              AppendFraction15(&text, femtos);
            }
          } else if (!AppendFraction15(&text, femtos)) {
            text = "0";
          }
        }
        next = e + 2;
      } else if (*e == '4' && e + 1 != end && e[1] == 'Y') {
        AppendInt64(&text, cs.year(), 4);
        next = e + 2;
      } else if (*e >= '0' && *e <= '9') {
        int n = 0;
        const char* const np = ParseIntField(e, 0, 0, kMaxFractionWidth, &n);
        if (np != nullptr && np != end && (*np == 'S' || *np == 'f')) {
          if (*np == 'S') {
            AppendTwoDigits(&text, cs.second());
            if (n > 0) text.push_back('.');
          }
          AppendFractionDigits(&text, femtos, n);
          next = np + 1;
        }
      }
      if (next != nullptr) {
        if (cur - 1 != pending)
          AppendWithStrftime(pending, cur - 1, tm_of(), &result);
        result += text;
        pending = cur = next;
        continue;
      }
    }
    // Anything else stays pending; scanning goes on after the '%'.
  }

  if (pending != end) AppendWithStrftime(pending, end, tm_of(), &result);
  return result;
}

}  // namespace detail
}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt
