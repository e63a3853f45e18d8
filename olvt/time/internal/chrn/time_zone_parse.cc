// The parsing engine: strptime-like formats over text, giving an instant.
// The common conversions and the formatter's extensions are read here
// (64-bit years, offsets with colons, fractional seconds, leap seconds,
// week dates); every other conversion goes to the C library's strptime,
// one at a time, each into a struct tm of its own from which only the
// field that conversion reads is kept. The locale's composite conversions
// (%c, %x, %X, %r and their era forms, %D, %R) are walked here as the
// formats they stand for, as strptime itself walks them, so that each of
// their fields is kept the same way.

#include <langinfo.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <string_view>

#include "olvt/base/attributes.h"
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
  if (width == 2 && min >= 0) {
    // The two-digit fields of dates and times. A '-' can only fail here
    // ("-0", or a value below min), and so does a missing digit.
    if (!(dp[0] >= '0' && dp[0] <= '9')) return nullptr;
    T value = static_cast<T>(dp[0] - '0');
    ++dp;
    if (*dp >= '0' && *dp <= '9') {
      value = static_cast<T>(value * 10 + (*dp - '0'));
      ++dp;
    }
    if (value < min || value > max) return nullptr;
    *vp = value;
    return dp;
  }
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
    // value * 10 - d < kMin, tested without a division: past kMin / 10 the
    // product itself would overflow.
    if (value < kMin / 10 || value * 10 < kMin + d) return nullptr;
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

// Civil times in UTC of years up to this magnitude (their instants lie
// well inside int64 seconds) are converted directly, without the lookup.
constexpr year_t kMaxDirectUTCYear = 1000000000;

// The Unix seconds of cs read as UTC, for years of small magnitude.
std::int_fast64_t UnixSecondsOfUTC(const civil_second& cs) {
  const std::int_fast64_t days =
      impl::ymd_ord(cs.year(), static_cast<month_t>(cs.month()),
                    static_cast<day_t>(cs.day()));
  return days * 86400 + cs.hour() * 3600 + cs.minute() * 60 + cs.second();
}

// The month and day of day yday (0-based) of year y; false when the year
// has no such day. Out of line: the civil-day arithmetic inlined would
// take the resolution of every other format out of line with it.
OLVT_ATTRIBUTE_NOINLINE bool YearDayToDate(year_t y, int yday, std::tm* tm) {
  const civil_day cd = civil_day(y, 1, 1) + yday;
  if (cd.year() != y) return false;
  tm->tm_mon = cd.month() - 1;
  tm->tm_mday = cd.day();
  return true;
}

// The locale's text for item, or fallback where the locale has none (as
// strptime falls back to the "C" locale's formats).
const char* LocaleFormat(nl_item item, const char* fallback) {
  const char* const text = nl_langinfo(item);
  return (text == nullptr || *text == '\0') ? fallback : text;
}

bool LocaleHas(nl_item item) {
  const char* const text = nl_langinfo(item);
  return text != nullptr && *text != '\0';
}

// The most alternative digits a locale has: glibc keeps them as that many
// NUL-separated texts, the n-th spelling n.
constexpr int kMaxAltDigits = 100;

// A number within [0, max] in the locale's alternative digits (the longest
// spelling that matches) or, where none matches, in plain digits, as
// strptime reads its O forms. The end of what was read, or null.
const char* ParseAltNumber(const char* dp, int max, int* vp) {
  const char* digit = nl_langinfo(ALT_DIGITS);
  std::size_t longest = 0;
  for (int n = 0;
       digit != nullptr && *digit != '\0' && n != kMaxAltDigits && n <= max;
       ++n) {
    const std::size_t size = std::strlen(digit);
    if (size > longest && std::strncmp(dp, digit, size) == 0) {
      longest = size;
      *vp = n;
    }
    digit += size + 1;
  }
  if (longest != 0) return dp + longest;
  return ParseInt(dp, 0, 0, max, vp);
}

// The "C" locale's composites, which strptime uses where a locale has no
// text of its own.
constexpr char kDateFormat[] = "%m/%d/%y";
constexpr char kTimeFormat[] = "%H:%M:%S";
constexpr char kTwelveHourFormat[] = "%I:%M:%S %p";
constexpr char kDateTimeFormat[] = "%a %b %e %H:%M:%S %Y";
// How deep composites may stand for composites (a locale's %X as "%r"
// takes two levels); deeper locale text fails to parse.
constexpr int kMaxCompositeDepth = 4;

bool Fail(std::string* err, const char* message) {
  if (err != nullptr) *err = message;
  return false;
}

constexpr std::int_fast64_t kInt64Min =
    std::numeric_limits<std::int_fast64_t>::min();
constexpr std::int_fast64_t kInt64Max =
    std::numeric_limits<std::int_fast64_t>::max();

// One run of the engine: the walk of the format over the input, the
// fields it read, and their interpretation as an instant.
class Parser {
 public:
  explicit Parser(const char* input) : data_(SkipSpace(input)) {
    tm_.tm_year = 70;
    tm_.tm_mon = 0;
    tm_.tm_mday = 1;
    tm_.tm_wday = 4;  // Thursday, the weekday of 1970-01-01
  }

  // Reads the input by the format; data_ is null once it fails to match.
  // Inlined, with the conversions read here, into the engine and into the
  // walk of a composite's text.
  OLVT_ATTRIBUTE_ALWAYS_INLINE inline void Walk(const char* fmt);
  // The instant of what was read, or false with the message in *err.
  bool Finish(const time_zone& tz, time_point<seconds>* sec, femtoseconds* fs,
              std::string* err);

 private:
  // What decides the year that strptime reads (the year of tm_ without
  // one read here): a century with a two-digit year, a whole year (as a
  // composite's %Y reads it), or an era's name with its year. The kind
  // read last decides; a year read here outranks them all.
  enum class LibraryYear { kNone, kCenturyAndYear, kWhole, kEra };

  // The field of the parse state that a conversion handed to strptime
  // reads.
  enum class Field {
    kNone,
    kWeekday,
    kMonth,
    kMonthDay,
    kYearDay,
    kCentury,
    kYearOfCentury,
    kYear,
    kEraName,
    kEraYear,
    kHour,
    kMinute,
    kSecond,
    kAfternoon,
  };

  // The conversion c (after its '%'), advancing fmt_ past what follows
  // it; the plain ones, those read here and those for strptime.
  OLVT_ATTRIBUTE_ALWAYS_INLINE inline void Convert(char c);
  void ConvertPlainForm(char c);
  void ConvertColonOffset();
  void ConvertExtension();
  void ConvertAlternativeDigits();
  void Composite(const char* fmt);
  void ConvertByStrptime(char modifier, char c, Field field);
  void ReadByStrptime(const char* spec, Field field);
  void Keep(Field field, const std::tm& read, const char* orig);
  void ReadEraYear();
  void ReadLibraryYear(LibraryYear kind);
  bool ResolveEra();
  year_t ResolveYear() const;
  bool Resolve(const time_zone& ptz, time_point<seconds>* sec, femtoseconds* fs,
               std::string* err);

  // The conversions read here.
  void Year();
  void Month();
  void Day();
  void IsoDate();
  void Week(weekday start);
  void AltWeek(weekday start);
  void WeekdayFromMonday();
  void WeekdayFromSunday();
  void Hour();
  void Minute();
  void Second();
  void IsoTime();
  void Offset(char sep);
  void ZoneAbbr() { data_ = ParseZoneAbbr(data_); }
  void UnixSeconds();
  void Literal(char c) { data_ = (*data_ == c) ? data_ + 1 : nullptr; }
  void LiteralT();
  void SecondsWithFraction();
  void Fraction();
  void Year4();

  const char* data_;
  const char* fmt_ = nullptr;
  int depth_ = 0;  // of composites within composites

  // The month, day of the month, weekday and time of day read: a state of
  // their own, never handed to strptime, which would recompute fields an
  // earlier conversion set from the others.
  std::tm tm_{};
  year_t year_ = 1970;
  bool saw_year_ = false;
  std::int_fast64_t subseconds_ = 0;
  int offset_ = 0;
  bool saw_offset_ = false;
  bool twelve_hour_ = false;
  bool afternoon_ = false;
  int week_num_ = -1;
  weekday week_start_ = weekday::sunday;
  std::int_fast64_t percent_s_ = 0;
  bool saw_percent_s_ = false;
  // What %j, %C and %y read, -1 until they do; they make the date only at
  // the end. The day of the year (0..365) builds the date only when
  // neither a month nor a day of the month was read.
  int year_day_ = -1;
  int century_ = -1;
  int year_of_century_ = -1;
  bool saw_month_or_day_ = false;
  LibraryYear library_year_ = LibraryYear::kNone;
  year_t whole_year_ = 1970;
  // The texts that %EC and %Ey read, views into the input: strptime makes
  // a year of an era's name and its year only when it reads the two
  // together, so they are read together once the walk is done.
  std::string_view era_name_;
  std::string_view era_year_;
};

void Parser::Walk(const char* fmt) {
  fmt_ = fmt;
  while (data_ != nullptr && *fmt_ != '\0') {
    if (IsSpace(*fmt_)) {
      data_ = SkipSpace(data_);
      while (IsSpace(*++fmt_)) {
      }
      continue;
    }
    if (*fmt_ != '%') {
      Literal(*fmt_++);
      continue;
    }
    if (*++fmt_ == '\0') {
      data_ = nullptr;
      continue;
    }
    Convert(*fmt_++);
  }
}

// The text of a composite conversion, walked where the conversion stood.
// Out of line, so that the walk of the format stays inlined.
OLVT_ATTRIBUTE_NOINLINE void Parser::Composite(const char* fmt) {
  if (depth_ == kMaxCompositeDepth) {
    data_ = nullptr;
    return;
  }
  const char* const resume = fmt_;
  ++depth_;
  Walk(fmt);
  --depth_;
  fmt_ = resume;
}

// The conversion c, whose '%' fmt_ has passed; fmt_ is after c and
// moves past a modifier's conversion.
void Parser::Convert(char c) {
  switch (c) {
    case ':':
      return ConvertColonOffset();
    case 'E':
      return ConvertExtension();
    case 'O':
      return ConvertAlternativeDigits();
    case 'Y':
      // A composite's year is the one strptime reads with the composite.
      if (depth_ != 0) return ConvertByStrptime('\0', c, Field::kYear);
      return Year();
    case 'm':
      return Month();
    case 'd':
    case 'e':
      return Day();
    case 'F':
      if (depth_ != 0) return Composite("%Y-%m-%d");
      return IsoDate();
    case 'U':
      return Week(weekday::sunday);
    case 'W':
      return Week(weekday::monday);
    case 'u':
      return WeekdayFromMonday();
    case 'w':
      return WeekdayFromSunday();
    case 'H':
      return Hour();
    case 'M':
      return Minute();
    case 'S':
      return Second();
    case 'T':
      return IsoTime();
    case 'z':
      return Offset('\0');
    case 'Z':
      return ZoneAbbr();
    case 's':
      return UnixSeconds();
    case '%':
      return Literal('%');
    case 'a':
    case 'A':
      return ConvertByStrptime('\0', c, Field::kWeekday);
    case 'b':
    case 'B':
    case 'h':
      return ConvertByStrptime('\0', c, Field::kMonth);
    case 'j':
      return ConvertByStrptime('\0', c, Field::kYearDay);
    case 'C':
      return ConvertByStrptime('\0', c, Field::kCentury);
    case 'y':
      return ConvertByStrptime('\0', c, Field::kYearOfCentury);
    case 'I':
    case 'l':
      twelve_hour_ = true;
      return ConvertByStrptime('\0', c, Field::kHour);
    case 'k':
      return ConvertByStrptime('\0', c, Field::kHour);
    case 'p':
      return ConvertByStrptime('\0', c, Field::kAfternoon);
    case 'D':
      return Composite(kDateFormat);
    case 'x':
      return Composite(LocaleFormat(D_FMT, kDateFormat));
    case 'R':
      twelve_hour_ = false;
      return Composite("%H:%M");
    case 'X':
      twelve_hour_ = false;
      return Composite(LocaleFormat(T_FMT, kTimeFormat));
    case 'c':
      twelve_hour_ = false;
      return Composite(LocaleFormat(D_T_FMT, kDateTimeFormat));
    case 'r':
      twelve_hour_ = true;
      return Composite(LocaleFormat(T_FMT_AMPM, kTwelveHourFormat));
    default:
      // %n, %t, the ISO week-based years and weeks strptime reads and
      // drops, and what it does not know (which fails).
      return ConvertByStrptime('\0', c, Field::kNone);
  }
}

// A plain conversion spelled with a modifier, out of line: the plain
// conversions are inlined into the walk of the format.
OLVT_ATTRIBUTE_NOINLINE void Parser::ConvertPlainForm(char c) { Convert(c); }

// %:z, %::z, %:::z.
void Parser::ConvertColonOffset() {
  const int colons = (fmt_[0] == 'z')                                       ? 1
                     : (fmt_[0] == ':' && fmt_[1] == 'z')                   ? 2
                     : (fmt_[0] == ':' && fmt_[1] == ':' && fmt_[2] == 'z') ? 3
                                                                            : 0;
  if (colons == 0) return ConvertByStrptime('\0', ':', Field::kNone);
  Offset(':');
  fmt_ += colons;
}

// The %E extensions, then the era forms. In a locale without eras %EC,
// %Ey and %EY are %C, %y and %Y, as POSIX has them; the era composites
// are the plain ones where the locale has no era text for them.
void Parser::ConvertExtension() {
  if (fmt_[0] == 'T') {
    ++fmt_;
    return LiteralT();
  }
  if (fmt_[0] == 'z' || (fmt_[0] == '*' && fmt_[1] == 'z')) {
    fmt_ += (fmt_[0] == 'z') ? 1 : 2;
    return Offset(':');
  }
  if (fmt_[0] == '*' && (fmt_[1] == 'S' || fmt_[1] == 'f')) {
    const bool with_seconds = fmt_[1] == 'S';
    fmt_ += 2;
    return with_seconds ? SecondsWithFraction() : Fraction();
  }
  if (fmt_[0] == '4' && fmt_[1] == 'Y') {
    fmt_ += 2;
    return Year4();
  }
  if (fmt_[0] >= '0' && fmt_[0] <= '9') {
    // The precision of %E#S and %E#f does not matter when reading.
    int n = 0;
    const char* const np = ParseInt(fmt_, 0, 0, kMaxFractionWidth, &n);
    if (np != nullptr && (*np == 'S' || *np == 'f')) {
      fmt_ = np + 1;
      return *np == 'S' ? SecondsWithFraction() : Fraction();
    }
  }
  const char c = *fmt_;
  if (c == '\0') return ConvertByStrptime('\0', 'E', Field::kNone);
  ++fmt_;
  switch (c) {
    case 'C':
    case 'y':
    case 'Y':
      if (!LocaleHas(ERA)) return ConvertPlainForm(c);
      if (c == 'Y') return ReadEraYear();
      return ConvertByStrptime('E', c,
                               c == 'C' ? Field::kEraName : Field::kEraYear);
    case 'c':
      twelve_hour_ = false;
      return Composite(
          LocaleFormat(ERA_D_T_FMT, LocaleFormat(D_T_FMT, kDateTimeFormat)));
    case 'x':
      return Composite(
          LocaleFormat(ERA_D_FMT, LocaleFormat(D_FMT, kDateFormat)));
    case 'X':
      twelve_hour_ = false;
      return Composite(
          LocaleFormat(ERA_T_FMT, LocaleFormat(T_FMT, kTimeFormat)));
    default:
      return ConvertByStrptime('E', c, Field::kNone);
  }
}

// The %O forms: in a locale without alternative digits they are the plain
// conversions, as POSIX has them; otherwise strptime reads the digits.
void Parser::ConvertAlternativeDigits() {
  const char c = *fmt_;
  if (c == '\0') return ConvertByStrptime('\0', 'O', Field::kNone);
  ++fmt_;
  const bool alternative = LocaleHas(ALT_DIGITS);
  switch (c) {
    case 'd':
    case 'e':
      if (!alternative) return ConvertPlainForm(c);
      week_num_ = -1;
      return ConvertByStrptime('O', c, Field::kMonthDay);
    case 'm':
      if (!alternative) return ConvertPlainForm(c);
      week_num_ = -1;
      return ConvertByStrptime('O', c, Field::kMonth);
    case 'H':
      twelve_hour_ = false;
      if (!alternative) return ConvertPlainForm(c);
      return ConvertByStrptime('O', c, Field::kHour);
    case 'I':
      twelve_hour_ = true;
      if (!alternative) return ConvertPlainForm(c);
      return ConvertByStrptime('O', c, Field::kHour);
    case 'M':
      if (!alternative) return ConvertPlainForm(c);
      return ConvertByStrptime('O', c, Field::kMinute);
    case 'S':
      if (!alternative) return ConvertPlainForm(c);
      return ConvertByStrptime('O', c, Field::kSecond);
    case 'w':
      if (!alternative) return ConvertPlainForm(c);
      return ConvertByStrptime('O', c, Field::kWeekday);
    case 'y':
      if (!alternative) return ConvertPlainForm(c);
      return ConvertByStrptime('O', c, Field::kYearOfCentury);
    case 'U':
    case 'W':
      // strptime keeps a week number to itself: it is read here.
      if (!alternative) return ConvertPlainForm(c);
      return AltWeek(c == 'U' ? weekday::sunday : weekday::monday);
    default:
      return ConvertByStrptime('O', c, Field::kNone);
  }
}

// One conversion by strptime, into a struct tm of its own: whatever else
// strptime works out from the fields it holds (a weekday, a day of the
// year, a year from a century) is dropped, and only the field that the
// conversion reads is kept.
void Parser::ConvertByStrptime(char modifier, char c, Field field) {
  char spec[4] = {'%', modifier, c, '\0'};
  if (modifier == '\0') {
    spec[1] = c;
    spec[2] = '\0';
  }
  ReadByStrptime(spec, field);
}

void Parser::ReadByStrptime(const char* spec, Field field) {
  std::tm read{};
  read.tm_year = 70;
  read.tm_mday = 1;
  const char* const orig = data_;
  data_ = strptime(data_, spec, &read);
  if (data_ != nullptr) Keep(field, read, orig);
}

void Parser::Keep(Field field, const std::tm& read, const char* orig) {
  switch (field) {
    case Field::kNone:
      return;
    case Field::kWeekday:
      tm_.tm_wday = read.tm_wday;
      return;
    case Field::kMonth:
      tm_.tm_mon = read.tm_mon;
      saw_month_or_day_ = true;
      return;
    case Field::kMonthDay:
      tm_.tm_mday = read.tm_mday;
      saw_month_or_day_ = true;
      return;
    case Field::kYearDay:
      year_day_ = read.tm_yday;
      return;
    case Field::kCentury:
      // Alone in its call, the century sets the year to its first.
      ReadLibraryYear(LibraryYear::kCenturyAndYear);
      century_ = read.tm_year / 100 + 19;
      return;
    case Field::kYearOfCentury:
      // 69..99 are 1969..1999 and 00..68 2000..2068.
      ReadLibraryYear(LibraryYear::kCenturyAndYear);
      year_of_century_ = read.tm_year % 100;
      return;
    case Field::kYear:
      ReadLibraryYear(LibraryYear::kWhole);
      whole_year_ = read.tm_year + year_t{1900};
      return;
    case Field::kEraName:
      ReadLibraryYear(LibraryYear::kEra);
      era_name_ =
          std::string_view(orig, static_cast<std::size_t>(data_ - orig));
      return;
    case Field::kEraYear:
      ReadLibraryYear(LibraryYear::kEra);
      era_year_ =
          std::string_view(orig, static_cast<std::size_t>(data_ - orig));
      return;
    case Field::kHour:
      tm_.tm_hour = read.tm_hour;
      return;
    case Field::kMinute:
      tm_.tm_min = read.tm_min;
      return;
    case Field::kSecond:
      tm_.tm_sec = read.tm_sec;
      return;
    case Field::kAfternoon: {
      // Whether %p read the afternoon: read it again after hour 1.
      const std::string test_input = "1" + std::string(orig, data_);
      std::tm tmp{};
      const char* const tp = strptime(test_input.c_str(), "%I%p", &tmp);
      if (tp != nullptr) afternoon_ = (tmp.tm_hour == 13);
      return;
    }
  }
}

// A year of the kind given replaces one of another kind; a century and a
// two-digit year make one year together, and so do an era's name and year.
void Parser::ReadLibraryYear(LibraryYear kind) {
  if (library_year_ == kind) return;
  if (library_year_ == LibraryYear::kCenturyAndYear) {
    century_ = -1;
    year_of_century_ = -1;
  }
  library_year_ = kind;
}

// %EY in a locale with eras: the era's name and its year where the text
// starts with them (as the locale's era formats spell most years), which
// a later %EC or %Ey may replace each; else the whole year strptime read
// (the first year of an era, spelled by a word of its own).
void Parser::ReadEraYear() {
  const char* const orig = data_;
  std::tm read{};
  read.tm_year = 70;
  read.tm_mday = 1;
  data_ = strptime(data_, "%EY", &read);
  if (data_ == nullptr) return;
  std::tm part{};
  const char* const name_end = strptime(orig, "%EC", &part);
  const char* const year_end = (name_end != nullptr && name_end <= data_)
                                   ? strptime(name_end, "%Ey", &part)
                                   : nullptr;
  if (year_end == nullptr || year_end > data_) {
    ReadLibraryYear(LibraryYear::kWhole);
    whole_year_ = read.tm_year + year_t{1900};
    return;
  }
  ReadLibraryYear(LibraryYear::kEra);
  era_name_ = std::string_view(orig, static_cast<std::size_t>(name_end - orig));
  era_year_ =
      std::string_view(name_end, static_cast<std::size_t>(year_end - name_end));
}

void Parser::Year() {
  data_ = ParseInt<std::int_fast64_t>(data_, 0, kInt64Min, kInt64Max, &year_);
  if (data_ != nullptr) saw_year_ = true;
}

void Parser::Month() {
  data_ = ParseInt(data_, 2, 1, 12, &tm_.tm_mon);
  if (data_ != nullptr) tm_.tm_mon -= 1;
  week_num_ = -1;
  saw_month_or_day_ = true;
}

void Parser::Day() {
  data_ = ParseInt(data_, 2, 1, 31, &tm_.tm_mday);
  week_num_ = -1;
  saw_month_or_day_ = true;
}

void Parser::IsoDate() {
  Year();
  if (data_ != nullptr) Literal('-');
  data_ = ParseInt(data_, 2, 1, 12, &tm_.tm_mon);
  if (data_ != nullptr) {
    tm_.tm_mon -= 1;
    Literal('-');
  }
  Day();
}

void Parser::Week(weekday start) {
  data_ = ParseInt(data_, 0, 0, 53, &week_num_);
  week_start_ = start;
}

void Parser::AltWeek(weekday start) {
  data_ = ParseAltNumber(data_, 53, &week_num_);
  week_start_ = start;
}

// Monday 1 .. Sunday 7, kept as Sunday 0 .. Saturday 6.
void Parser::WeekdayFromMonday() {
  data_ = ParseInt(data_, 0, 1, 7, &tm_.tm_wday);
  tm_.tm_wday %= 7;
}

void Parser::WeekdayFromSunday() {
  data_ = ParseInt(data_, 0, 0, 6, &tm_.tm_wday);
}

void Parser::Hour() {
  data_ = ParseInt(data_, 2, 0, 23, &tm_.tm_hour);
  twelve_hour_ = false;
}

void Parser::Minute() { data_ = ParseInt(data_, 2, 0, 59, &tm_.tm_min); }

// 60 for a leap second.
void Parser::Second() { data_ = ParseInt(data_, 2, 0, 60, &tm_.tm_sec); }

void Parser::IsoTime() {
  data_ = ParseInt(data_, 2, 0, 23, &tm_.tm_hour);
  if (data_ != nullptr) Literal(':');
  Minute();
  if (data_ != nullptr) Literal(':');
  Second();
  twelve_hour_ = false;
}

void Parser::Offset(char sep) {
  data_ = ParseUtcOffset(data_, sep, &offset_);
  if (data_ != nullptr) saw_offset_ = true;
}

void Parser::UnixSeconds() {
  data_ =
      ParseInt<std::int_fast64_t>(data_, 0, kInt64Min, kInt64Max, &percent_s_);
  if (data_ != nullptr) saw_percent_s_ = true;
}

void Parser::LiteralT() {
  data_ = (*data_ == 'T' || *data_ == 't') ? data_ + 1 : nullptr;
}

void Parser::SecondsWithFraction() {
  Second();
  if (data_ != nullptr && *data_ == '.') {
    data_ = ParseFraction(data_ + 1, &subseconds_);
  }
}

// Only when a digit follows: the fraction may be absent.
void Parser::Fraction() {
  if (*data_ >= '0' && *data_ <= '9') {
    data_ = ParseFraction(data_, &subseconds_);
  }
}

// Exactly four characters, the '-' counted.
void Parser::Year4() {
  const char* const bp = data_;
  data_ = ParseInt<std::int_fast64_t>(data_, 4, -999, 9999, &year_);
  if (data_ == nullptr) return;
  if (data_ - bp == 4) {
    saw_year_ = true;
  } else {
    data_ = nullptr;
  }
}

bool Parser::Finish(const time_zone& tz, time_point<seconds>* sec,
                    femtoseconds* fs, std::string* err) {
  if (twelve_hour_ && afternoon_ && tm_.tm_hour < 12) tm_.tm_hour += 12;

  if (data_ == nullptr) return Fail(err, kFailedToParse);
  if (library_year_ == LibraryYear::kEra && !ResolveEra()) {
    return Fail(err, kFailedToParse);
  }
  data_ = SkipSpace(data_);
  if (*data_ != '\0') return Fail(err, kTrailingData);

  if (saw_percent_s_) {
    *sec = time_point<seconds>(seconds(percent_s_));
    *fs = femtoseconds::zero();
    return true;
  }
  return Resolve(saw_offset_ ? utc_time_zone() : tz, sec, fs, err);
}

// The year of the era's name and its year read, by one strptime over the
// two texts (an era's name alone is its first year; its year alone is a
// year of the first era that has it); false where the two disagree.
bool Parser::ResolveEra() {
  const std::string spec = std::string(era_name_.empty() ? "" : "%EC ") +
                           (era_year_.empty() ? "" : "%Ey");
  const std::string text =
      std::string(era_name_) + " " + std::string(era_year_);
  std::tm read{};
  read.tm_year = 70;
  read.tm_mday = 1;
  const char* const end = strptime(text.c_str(), spec.c_str(), &read);
  if (end == nullptr || *SkipSpace(end) != '\0') return false;
  whole_year_ = read.tm_year + year_t{1900};
  return true;
}

// The year without one read here: the kind strptime read last, a whole
// year, or a century with the two-digit year (its first year without
// one), else the two-digit year alone in 1969..2068; else 1970, the year
// of tm_.
year_t Parser::ResolveYear() const {
  if (library_year_ == LibraryYear::kWhole ||
      library_year_ == LibraryYear::kEra) {
    return whole_year_;
  }
  if (century_ != -1) return century_ * 100 + std::max(year_of_century_, 0);
  if (year_of_century_ != -1) {
    return year_of_century_ + (year_of_century_ >= 69 ? 1900 : 2000);
  }
  return tm_.tm_year + year_t{1900};
}

// The fields as a civil time in ptz, moved by the offset read.
bool Parser::Resolve(const time_zone& ptz, time_point<seconds>* sec,
                     femtoseconds* fs, std::string* err) {
  if (tm_.tm_sec == 60) {
    // A leap second reads as the first second of the next minute.
    tm_.tm_sec -= 1;
    offset_ -= 1;
    subseconds_ = 0;
  }

  if (!saw_year_) year_ = ResolveYear();

  if (week_num_ != -1 && !WeekToDate(week_num_, week_start_, &year_, &tm_)) {
    return Fail(err, kOutOfRange);
  }
  if (year_day_ != -1 && !saw_month_or_day_ && week_num_ == -1 &&
      !YearDayToDate(year_, year_day_, &tm_)) {
    return Fail(err, kOutOfRange);
  }

  const int month = tm_.tm_mon + 1;
  civil_second cs(year_, month, tm_.tm_mday, tm_.tm_hour, tm_.tm_min,
                  tm_.tm_sec);
  // No rollover: 31 September is not 1 October.
  if (cs.month() != month || cs.day() != tm_.tm_mday) {
    return Fail(err, kOutOfRange);
  }

  const civil_second kMaxCivil((std::numeric_limits<year_t>::max)(), 12, 31, 23,
                               59, 59);
  const civil_second kMinCivil((std::numeric_limits<year_t>::min)(), 1, 1, 0, 0,
                               0);
  if ((offset_ < 0 && cs > kMaxCivil + offset_) ||
      (offset_ > 0 && cs < kMinCivil + offset_)) {
    return Fail(err, kOutOfRange);
  }
  cs -= offset_;

  if (ptz == utc_time_zone() && -kMaxDirectUTCYear <= cs.year() &&
      cs.year() <= kMaxDirectUTCYear) {
    // UTC maps each civil time to the one instant that many seconds from
    // the epoch; within these years its lookup could say nothing else.
    *sec = time_point<seconds>(seconds(UnixSecondsOfUTC(cs)));
    *fs = femtoseconds(subseconds_);
    return true;
  }
  const time_point<seconds> tp = ptz.lookup(cs).before;
  if ((tp == time_point<seconds>::max() &&
       cs > ptz.lookup(time_point<seconds>::max()).civil) ||
      (tp == time_point<seconds>::min() &&
       cs < ptz.lookup(time_point<seconds>::min()).civil)) {
    return Fail(err, kOutOfRange);
  }

  *sec = tp;
  *fs = femtoseconds(subseconds_);
  return true;
}

}  // namespace

bool parse(const char* format, const char* input, const time_zone& tz,
           time_point<seconds>* sec, femtoseconds* fs, std::string* err) {
  Parser parser(input);
  parser.Walk(format);
  return parser.Finish(tz, sec, fs, err);
}

bool parse(const std::string& format, const std::string& input,
           const time_zone& tz, time_point<seconds>* sec, femtoseconds* fs,
           std::string* err) {
  return detail::parse(format.c_str(), input.c_str(), tz, sec, fs, err);
}

}  // namespace detail
}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt
