// Text forms of Time and of the civil types: FormatTime and ParseTime
// through the zone engine's formatter and parser, with the literal texts
// of the infinite instants, and the per-grain text of civil times, which
// any 64-bit year can have.

#include <cerrno>
#include <cstdlib>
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
namespace impl = time_internal::chrn::detail::impl;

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

constexpr char kTrailingData[] = "Illegal trailing data in input string";

// The literals that ParseTime reads whatever the format.
struct Literal {
  std::string_view text;
  Time value;
};
constexpr Literal kLiterals[] = {
    {kInfiniteFutureText, InfiniteFuture()},
    {kInfinitePastText, InfinitePast()},
};

// A NUL-terminated copy of a text for the parser, on the stack when it is
// short (as formats and timestamps are), so that parsing allocates nothing.
class CString {
 public:
  explicit CString(std::string_view s) {
    if (s.size() < sizeof(local_)) {
      s.copy(local_, s.size());
      local_[s.size()] = '\0';
      c_str_ = local_;
    } else {
      heap_.assign(s.data(), s.size());
      c_str_ = heap_.c_str();
    }
  }
  CString(const CString&) = delete;
  CString& operator=(const CString&) = delete;

  const char* c_str() const { return c_str_; }

 private:
  char local_[128];
  std::string heap_;
  const char* c_str_;
};

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view StripLeadingSpace(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  return s;
}

bool AllSpace(std::string_view s) {
  for (char c : s) {
    if (!IsSpace(c)) return false;
  }
  return true;
}

// The fields of the text as the grain's format reads them, any year: the
// year is read apart (strtoll) and replaced by its equivalent in
// 2001..2799 for the time parser.
bool ParseCivil(std::string_view s, const char* tail, CivilSecond* out) {
  const std::string copy(s);
  errno = 0;
  char* end = nullptr;
  const long long y = std::strtoll(copy.c_str(), &end, 10);
  if (end == copy.c_str() || errno == ERANGE) return false;
  const std::string text =
      std::to_string(2400 + y % 400) +
      copy.substr(static_cast<std::size_t>(end - copy.c_str()));
  Time t;
  const TimeZone utc = UTCTimeZone();
  if (!ParseTime(std::string("%Y") + tail, text, utc, &t, nullptr)) {
    return false;
  }
  const CivilSecond cs = utc.At(t).civil;
  *out =
      CivilSecond(y, cs.month(), cs.day(), cs.hour(), cs.minute(), cs.second());
  return true;
}

template <typename Civil>
bool ParseCivilAs(std::string_view s, const char* tail, Civil* c) {
  CivilSecond cs;
  if (!ParseCivil(s, tail, &cs)) return false;
  *c = Civil(cs);
  return true;
}

// The lenient order of grains after a civil time's own.
template <typename Civil>
bool ParseLenient(std::string_view s, Civil* c) {
  if (ParseCivilTime(s, c)) return true;
  CivilSecond cs;
  CivilDay d;
  CivilHour h;
  CivilMonth mo;
  CivilMinute mi;
  CivilYear y;
  if (ParseCivilTime(s, &d)) {
    *c = Civil(d);
  } else if (ParseCivilTime(s, &cs)) {
    *c = Civil(cs);
  } else if (ParseCivilTime(s, &h)) {
    *c = Civil(h);
  } else if (ParseCivilTime(s, &mo)) {
    *c = Civil(mo);
  } else if (ParseCivilTime(s, &mi)) {
    *c = Civil(mi);
  } else if (ParseCivilTime(s, &y)) {
    *c = Civil(y);
  } else {
    return false;
  }
  return true;
}

// The RFC 3339 formats, read without the engine for the texts most
// timestamps are: a four-digit year, two-digit fields, a fraction when the
// format allows one and an offset or 'Z', then only whitespace. Any other
// text, the leap second included, goes to the engine, so the result is
// the engine's for every input. The offset always names the zone (UTC
// shifted), so the zone given plays no part.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Exactly two digits of 0..max at p, into *v.
bool ReadTwoDigits(const char* p, const char* end, int max, int* v) {
  if (end - p < 2 || !IsDigit(p[0]) || !IsDigit(p[1])) return false;
  *v = (p[0] - '0') * 10 + (p[1] - '0');
  return *v <= max;
}

// Whether the text (leading whitespace already skipped) has the usual
// shape for the format; if so *t is what the engine would give.
bool ParseRfc3339Shape(std::string_view input, bool fraction, Time* t) {
  const char* p = input.data();
  const char* const end = p + input.size();
  // "yyyy-mm-ddThh:mm:ss" in 19 characters.
  if (end - p < 19) return false;
  for (int i = 0; i != 4; ++i) {
    if (!IsDigit(p[i])) return false;
  }
  const int year = (p[0] - '0') * 1000 + (p[1] - '0') * 100 +
                   (p[2] - '0') * 10 + (p[3] - '0');
  int month, day, hour, minute, second;
  if (p[4] != '-' || !ReadTwoDigits(p + 5, end, 12, &month) || month == 0 ||
      p[7] != '-' || !ReadTwoDigits(p + 8, end, 31, &day) || day == 0 ||
      (p[10] != 'T' && p[10] != 't') ||
      !ReadTwoDigits(p + 11, end, 23, &hour) || p[13] != ':' ||
      !ReadTwoDigits(p + 14, end, 59, &minute) || p[16] != ':' ||
      !ReadTwoDigits(p + 17, end, 59, &second) ||
      day > impl::days_in_month(year, month)) {
    return false;
  }
  p += 19;
  int64_t femtos = 0;
  if (fraction && p != end && *p == '.') {
    ++p;
    if (p == end || !IsDigit(*p)) return false;
    int digits = 0;
    for (; p != end && IsDigit(*p); ++p) {
      if (digits < 15) {
        femtos = femtos * 10 + (*p - '0');
        ++digits;
      }
    }
    for (; digits < 15; ++digits) femtos *= 10;
  }
  // The offset: 'Z' or 'z', or a sign, hours and then minutes and seconds
  // while two digits follow (each after an optional ':').
  if (p == end) return false;
  int offset = 0;
  if (*p == 'Z' || *p == 'z') {
    ++p;
  } else if (*p == '+' || *p == '-') {
    const int sign = *p == '-' ? -1 : 1;
    int hours;
    if (!ReadTwoDigits(p + 1, end, 23, &hours)) return false;
    p += 3;
    int fields[2] = {0, 0};
    for (int& field : fields) {
      const char* q = p;
      if (q != end && *q == ':') ++q;
      if (!ReadTwoDigits(q, end, 59, &field)) {
        field = 0;
        break;
      }
      p = q + 2;
    }
    offset = sign * (hours * 3600 + fields[0] * 60 + fields[1]);
  } else {
    return false;
  }
  if (!AllSpace(std::string_view(p, static_cast<std::size_t>(end - p)))) {
    return false;
  }
  const int64_t days =
      impl::ymd_ord(year, static_cast<chrn::detail::month_t>(month),
                    static_cast<chrn::detail::day_t>(day));
  const int64_t seconds =
      days * 86400 + hour * 3600 + minute * 60 + second - offset;
  *t = time_internal::FromUnixDuration(time_internal::MakeDuration(
      seconds, static_cast<uint32_t>(femtos / kFemtosPerTick)));
  return true;
}

bool TryParseRfc3339(std::string_view format, std::string_view input, Time* t) {
  const std::string_view kFull(RFC3339_full, sizeof(RFC3339_full) - 1);
  const std::string_view kSec(RFC3339_sec, sizeof(RFC3339_sec) - 1);
  if (format == kFull) return ParseRfc3339Shape(input, true, t);
  if (format == kSec) return ParseRfc3339Shape(input, false, t);
  return false;
}

}  // namespace

bool ParseTime(std::string_view format, std::string_view input, TimeZone tz,
               Time* t, std::string* err) {
  input = StripLeadingSpace(input);
  if (TryParseRfc3339(format, input, t)) return true;
  for (const Literal& lit : kLiterals) {
    if (input.substr(0, lit.text.size()) == lit.text &&
        AllSpace(input.substr(lit.text.size()))) {
      *t = lit.value;
      return true;
    }
  }
  // The engine reads C strings: a NUL would end the input early.
  if (input.find('\0') != std::string_view::npos) {
    if (err != nullptr) *err = kTrailingData;
    return false;
  }
  chrn::time_point<chrn::seconds> sec;
  chrn::detail::femtoseconds fs;
  const CString format_text(format);
  const CString input_text(input);
  if (!chrn::detail::parse(format_text.c_str(), input_text.c_str(),
                           static_cast<chrn::time_zone>(tz), &sec, &fs, err)) {
    return false;
  }
  *t = time_internal::FromUnixDuration(time_internal::MakeDuration(
      sec.time_since_epoch().count(),
      static_cast<uint32_t>(fs.count() / kFemtosPerTick)));
  return true;
}

bool ParseTime(std::string_view format, std::string_view input, Time* t,
               std::string* err) {
  return ParseTime(format, input, UTCTimeZone(), t, err);
}

bool OlvtParseFlag(std::string_view text, Time* t, std::string* error) {
  return ParseTime(RFC3339_full, text, UTCTimeZone(), t, error);
}
bool ParseFlag(const std::string& text, Time* t, std::string* error) {
  return OlvtParseFlag(text, t, error);
}

bool ParseCivilTime(std::string_view s, CivilSecond* c) {
  return ParseCivilAs(s, kSecondTail, c);
}
bool ParseCivilTime(std::string_view s, CivilMinute* c) {
  return ParseCivilAs(s, kMinuteTail, c);
}
bool ParseCivilTime(std::string_view s, CivilHour* c) {
  return ParseCivilAs(s, kHourTail, c);
}
bool ParseCivilTime(std::string_view s, CivilDay* c) {
  return ParseCivilAs(s, kDayTail, c);
}
bool ParseCivilTime(std::string_view s, CivilMonth* c) {
  return ParseCivilAs(s, kMonthTail, c);
}
bool ParseCivilTime(std::string_view s, CivilYear* c) {
  return ParseCivilAs(s, kYearTail, c);
}

bool ParseLenientCivilTime(std::string_view s, CivilSecond* c) {
  return ParseLenient(s, c);
}
bool ParseLenientCivilTime(std::string_view s, CivilMinute* c) {
  return ParseLenient(s, c);
}
bool ParseLenientCivilTime(std::string_view s, CivilHour* c) {
  return ParseLenient(s, c);
}
bool ParseLenientCivilTime(std::string_view s, CivilDay* c) {
  return ParseLenient(s, c);
}
bool ParseLenientCivilTime(std::string_view s, CivilMonth* c) {
  return ParseLenient(s, c);
}
bool ParseLenientCivilTime(std::string_view s, CivilYear* c) {
  return ParseLenient(s, c);
}

std::string FormatTime(std::string_view format, Time t, TimeZone tz) {
  if (t == InfiniteFuture()) return kInfiniteFutureText;
  if (t == InfinitePast()) return kInfinitePastText;
  const Duration d = time_internal::ToUnixDuration(t);
  const chrn::time_point<chrn::seconds> tp(
      chrn::seconds(time_internal::GetRepHi(d)));
  const chrn::detail::femtoseconds fs(
      static_cast<int64_t>(time_internal::GetRepLo(d)) * kFemtosPerTick);
  return chrn::detail::format(format.data(), format.data() + format.size(), tp,
                              fs, static_cast<chrn::time_zone>(tz));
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

std::string FormatCivilTime(CivilSecond c) {
  return FormatCivil(c, kSecondTail);
}
std::string FormatCivilTime(CivilMinute c) {
  return FormatCivil(c, kMinuteTail);
}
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

bool OlvtParseFlag(std::string_view s, CivilSecond* c, std::string*) {
  return ParseLenientCivilTime(s, c);
}
bool OlvtParseFlag(std::string_view s, CivilMinute* c, std::string*) {
  return ParseLenientCivilTime(s, c);
}
bool OlvtParseFlag(std::string_view s, CivilHour* c, std::string*) {
  return ParseLenientCivilTime(s, c);
}
bool OlvtParseFlag(std::string_view s, CivilDay* c, std::string*) {
  return ParseLenientCivilTime(s, c);
}
bool OlvtParseFlag(std::string_view s, CivilMonth* c, std::string*) {
  return ParseLenientCivilTime(s, c);
}
bool OlvtParseFlag(std::string_view s, CivilYear* c, std::string*) {
  return ParseLenientCivilTime(s, c);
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
