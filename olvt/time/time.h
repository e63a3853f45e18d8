// Time, zones and their text: olvt::Duration, a signed span of time, and
// olvt::Time, an absolute instant, both exact to a quarter nanosecond;
// olvt::TimeZone, which converts instants to civil times (olvt/time/
// civil_time.h) and back; and FormatTime / ParseTime, the strftime- and
// strptime-like text of instants, with the RFC 3339 and RFC 1123 formats.
//
// Nothing wraps: a result too large to hold becomes InfiniteDuration() (or
// its negation), and infinities stay infinite through every operation.
//
//   olvt::Duration timeout = olvt::Seconds(2) + olvt::Milliseconds(500);
//   olvt::Time deadline = olvt::Now() + timeout;    // olvt/time/clock.h
//   int64_t ms = olvt::ToInt64Milliseconds(timeout);  // 2500
//   std::string text = olvt::FormatDuration(timeout);  // "2.5s"
//   std::string when = olvt::FormatTime(deadline, olvt::UTCTimeZone());

#ifndef OLVT_TIME_TIME_H_
#define OLVT_TIME_TIME_H_

#include <sys/time.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>
#include <ostream>
#include <ratio>
#include <string>
#include <string_view>
#include <type_traits>

#include "olvt/base/attributes.h"
#include "olvt/base/config.h"
#include "olvt/time/civil_time.h"
#include "olvt/time/internal/chrn/time_zone.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

class Duration;
class Time;
class TimeZone;

// The accessors that the classes below befriend and the conversion their
// member templates use; they and the other internals are defined at the
// end of this file.
namespace time_internal {
constexpr Duration MakeDuration(int64_t hi, uint32_t lo);
constexpr Duration MakeDuration(int64_t hi, int64_t lo);
constexpr int64_t GetRepHi(Duration d);
constexpr uint32_t GetRepLo(Duration d);
constexpr Time FromUnixDuration(Duration d);
constexpr Duration ToUnixDuration(Time t);
template <typename T>
constexpr int64_t ToInt64Saturated(T v);
}  // namespace time_internal

// A signed span of time: whole seconds (the floor of the value) and quarter
// nanoseconds beyond them. Copy it freely and pass it by value.
class Duration {
 public:
  // The zero Duration.
  constexpr Duration() : rep_hi_(0), rep_lo_(0) {}

  // Saturating arithmetic: see the file comment.
  Duration& operator+=(Duration rhs);
  Duration& operator-=(Duration rhs);
  Duration& operator*=(int64_t r);
  Duration& operator*=(double r);
  Duration& operator/=(int64_t r);
  Duration& operator/=(double r);
  // The remainder of the truncating division by rhs; its sign is that of
  // the dividend.
  Duration& operator%=(Duration rhs);

  // Other arithmetic types scale through int64_t or double.
  template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
  Duration& operator*=(T r) {
    return *this *= time_internal::ToInt64Saturated(r);
  }
  template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
  Duration& operator/=(T r) {
    return *this /= time_internal::ToInt64Saturated(r);
  }
  template <typename T, std::enable_if_t<std::is_floating_point_v<T>, int> = 0>
  Duration& operator*=(T r) {
    return *this *= static_cast<double>(r);
  }
  template <typename T, std::enable_if_t<std::is_floating_point_v<T>, int> = 0>
  Duration& operator/=(T r) {
    return *this /= static_cast<double>(r);
  }

 private:
  friend constexpr Duration time_internal::MakeDuration(int64_t hi,
                                                        uint32_t lo);
  friend constexpr int64_t time_internal::GetRepHi(Duration d);
  friend constexpr uint32_t time_internal::GetRepLo(Duration d);

  constexpr Duration(int64_t hi, uint32_t lo) : rep_hi_(hi), rep_lo_(lo) {}

  int64_t rep_hi_;   // seconds
  uint32_t rep_lo_;  // quarter nanoseconds, or kInfiniteTicks
};

// Comparisons. Minus infinity sorts below every finite value.
constexpr bool operator<(Duration lhs, Duration rhs);
constexpr bool operator>(Duration lhs, Duration rhs) { return rhs < lhs; }
constexpr bool operator>=(Duration lhs, Duration rhs) { return !(lhs < rhs); }
constexpr bool operator<=(Duration lhs, Duration rhs) { return !(rhs < lhs); }
constexpr bool operator==(Duration lhs, Duration rhs);
constexpr bool operator!=(Duration lhs, Duration rhs) { return !(lhs == rhs); }

constexpr Duration operator-(Duration d);

inline Duration operator+(Duration lhs, Duration rhs) { return lhs += rhs; }
inline Duration operator-(Duration lhs, Duration rhs) { return lhs -= rhs; }
template <typename T, std::enable_if_t<std::is_arithmetic_v<T>, int> = 0>
Duration operator*(Duration lhs, T rhs) {
  return lhs *= rhs;
}
template <typename T, std::enable_if_t<std::is_arithmetic_v<T>, int> = 0>
Duration operator*(T lhs, Duration rhs) {
  return rhs *= lhs;
}
template <typename T, std::enable_if_t<std::is_arithmetic_v<T>, int> = 0>
Duration operator/(Duration lhs, T rhs) {
  return lhs /= rhs;
}
inline Duration operator%(Duration lhs, Duration rhs) { return lhs %= rhs; }

// The quotient num / den truncated toward zero, saturating to INT64_MAX or
// INT64_MIN; *rem receives num - quotient * den.
int64_t IDivDuration(Duration num, Duration den, Duration* rem);
// The quotient num / den as a double (infinite for a zero den).
double FDivDuration(Duration num, Duration den);

// Duration / Duration is the integer quotient, truncated toward zero.
inline int64_t operator/(Duration lhs, Duration rhs);

constexpr Duration ZeroDuration() { return Duration(); }

// Greater than every finite Duration; -InfiniteDuration() is less than all.
constexpr Duration InfiniteDuration();

// |d|, saturating: the absolute value of the most negative finite
// Duration is InfiniteDuration().
inline Duration AbsDuration(Duration d) { return d < ZeroDuration() ? -d : d; }

// d rounded to a multiple of unit: toward zero, down and up.
Duration Trunc(Duration d, Duration unit);
Duration Floor(Duration d, Duration unit);
Duration Ceil(Duration d, Duration unit);

// Unit factories. Integers are exact (and saturate for minutes and hours);
// floating values are rounded to the nearest quarter nanosecond, and a NaN
// gives -InfiniteDuration().
template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
constexpr Duration Nanoseconds(T n);
template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
constexpr Duration Microseconds(T n);
template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
constexpr Duration Milliseconds(T n);
template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
constexpr Duration Seconds(T n);
template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
constexpr Duration Minutes(T n);
template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
constexpr Duration Hours(T n);
template <typename T, std::enable_if_t<std::is_floating_point_v<T>, int> = 0>
Duration Nanoseconds(T n);
template <typename T, std::enable_if_t<std::is_floating_point_v<T>, int> = 0>
Duration Microseconds(T n);
template <typename T, std::enable_if_t<std::is_floating_point_v<T>, int> = 0>
Duration Milliseconds(T n);
template <typename T, std::enable_if_t<std::is_floating_point_v<T>, int> = 0>
Duration Seconds(T n);
template <typename T, std::enable_if_t<std::is_floating_point_v<T>, int> = 0>
Duration Minutes(T n);
template <typename T, std::enable_if_t<std::is_floating_point_v<T>, int> = 0>
Duration Hours(T n);

// Integer counts, truncated toward zero and saturating (INT64_MAX or
// INT64_MIN for the infinities). Small non-negative values take a 64-bit
// path inline; other components compile their own copies of these, and
// olvt_time exports them as weak symbols.
inline int64_t ToInt64Nanoseconds(Duration d);
inline int64_t ToInt64Microseconds(Duration d);
inline int64_t ToInt64Milliseconds(Duration d);
// Whole seconds, minutes and hours, truncated toward zero.
inline int64_t ToInt64Seconds(Duration d);
inline int64_t ToInt64Minutes(Duration d);
inline int64_t ToInt64Hours(Duration d);

// The Duration as a double count of the unit (FDivDuration by the unit).
double ToDoubleNanoseconds(Duration d);
double ToDoubleMicroseconds(Duration d);
double ToDoubleMilliseconds(Duration d);
double ToDoubleSeconds(Duration d);
double ToDoubleMinutes(Duration d);
double ToDoubleHours(Duration d);

// C structures. A tv_nsec or tv_usec outside its range is carried into the
// seconds; ToTimespec and ToTimeval truncate toward zero.
Duration DurationFromTimespec(timespec ts);
Duration DurationFromTimeval(timeval tv);
timespec ToTimespec(Duration d);
timeval ToTimeval(Duration d);

// Standard chrono durations with 64-bit counts, both ways. To chrono,
// counts truncate toward zero and the infinities give the chrono type's
// min() or max(); from chrono, integer counts are exact (saturating) and
// floating counts round to a quarter nanosecond.
std::chrono::nanoseconds ToChronoNanoseconds(Duration d);
std::chrono::microseconds ToChronoMicroseconds(Duration d);
std::chrono::milliseconds ToChronoMilliseconds(Duration d);
std::chrono::seconds ToChronoSeconds(Duration d);
std::chrono::minutes ToChronoMinutes(Duration d);
std::chrono::hours ToChronoHours(Duration d);

template <typename Rep, typename Period>
constexpr Duration FromChrono(const std::chrono::duration<Rep, Period>& d);

// Text: FormatDuration gives the shortest form of hours, minutes and
// fractional seconds ("72h3m0.5s", "1.5ms", "-0.25ns", "0", "inf", "-inf").
// ParseDuration accepts a sign and a sequence of decimal numbers each
// followed by one of the units "ns", "us", "ms", "s", "m", "h" (or "0",
// "inf"); on failure *d is unchanged.
std::string FormatDuration(Duration d);
bool ParseDuration(std::string_view dur_string, Duration* d);

inline std::ostream& operator<<(std::ostream& os, Duration d) {
  return os << FormatDuration(d);
}

// Flag hooks: a Duration flag reads and writes the text forms above. The
// parse hooks never write *error.
bool OlvtParseFlag(std::string_view text, Duration* dst, std::string* error);
std::string OlvtUnparseFlag(Duration d);
bool ParseFlag(const std::string& text, Duration* dst, std::string* error);
std::string UnparseFlag(Duration d);

// An absolute instant: the Duration since the Unix epoch, 1970-01-01
// 00:00:00 UTC. Its default value is the epoch.
class Time {
 public:
  constexpr Time() = default;

  // The civil fields of an instant in a zone (see Time::In).
  struct CivilParts {
    int64_t year;
    int month;           // 1..12
    int day;             // 1..31
    int hour;            // 0..23
    int minute;          // 0..59
    int second;          // 0..59
    Duration subsecond;  // [0, 1 s); an infinity for the infinite instants
    int weekday;         // Monday 1 .. Sunday 7
    int yearday;         // 1..366
    int offset;          // seconds east of UTC
    bool dst;
    const char* abbr;  // zone-owned, valid for the life of the process
  };

  // This instant's civil fields in tz. The infinite future reads as the
  // last second of year INT64_MAX, the infinite past as the first of
  // INT64_MIN, both with abbreviation "-00".
  CivilParts In(TimeZone tz) const;

  Time& operator+=(Duration d) {
    rep_ += d;
    return *this;
  }
  Time& operator-=(Duration d) {
    rep_ -= d;
    return *this;
  }

 private:
  friend constexpr Time time_internal::FromUnixDuration(Duration d);
  friend constexpr Duration time_internal::ToUnixDuration(Time t);
  friend constexpr bool operator<(Time lhs, Time rhs);
  friend constexpr bool operator==(Time lhs, Time rhs);
  friend Duration operator-(Time lhs, Time rhs);

  constexpr explicit Time(Duration rep) : rep_(rep) {}

  Duration rep_;
};

constexpr bool operator<(Time lhs, Time rhs) { return lhs.rep_ < rhs.rep_; }
constexpr bool operator>(Time lhs, Time rhs) { return rhs < lhs; }
constexpr bool operator>=(Time lhs, Time rhs) { return !(lhs < rhs); }
constexpr bool operator<=(Time lhs, Time rhs) { return !(rhs < lhs); }
constexpr bool operator==(Time lhs, Time rhs) { return lhs.rep_ == rhs.rep_; }
constexpr bool operator!=(Time lhs, Time rhs) { return !(lhs == rhs); }

inline Time operator+(Time lhs, Duration rhs) { return lhs += rhs; }
inline Time operator+(Duration lhs, Time rhs) { return rhs += lhs; }
inline Time operator-(Time lhs, Duration rhs) { return lhs -= rhs; }
inline Duration operator-(Time lhs, Time rhs) { return lhs.rep_ - rhs.rep_; }

constexpr Time UnixEpoch() { return Time(); }

// 0001-01-01 00:00:00 UTC, the origin of Universal 100-ns counts.
constexpr Time UniversalEpoch() {
  return time_internal::FromUnixDuration(
      time_internal::MakeDuration(-62135596800, uint32_t{0}));
}

constexpr Time InfiniteFuture() {
  return time_internal::FromUnixDuration(InfiniteDuration());
}
constexpr Time InfinitePast() {
  return time_internal::FromUnixDuration(-InfiniteDuration());
}

// Instants from Unix counts (exact, saturating).
template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
constexpr Time FromUnixNanos(T ns) {
  return time_internal::FromUnixDuration(Nanoseconds(ns));
}
template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
constexpr Time FromUnixMicros(T us) {
  return time_internal::FromUnixDuration(Microseconds(us));
}
template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
constexpr Time FromUnixMillis(T ms) {
  return time_internal::FromUnixDuration(Milliseconds(ms));
}
template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
constexpr Time FromUnixSeconds(T s) {
  return time_internal::FromUnixDuration(Seconds(s));
}
constexpr Time FromTimeT(time_t t) {
  return time_internal::FromUnixDuration(Seconds(t));
}

// Unix counts, floored to the unit and saturating (INT64_MAX for the
// infinite future, INT64_MIN for the infinite past).
int64_t ToUnixNanos(Time t);
int64_t ToUnixMicros(Time t);
int64_t ToUnixMillis(Time t);
int64_t ToUnixSeconds(Time t);
time_t ToTimeT(Time t);

// C structures; out of Time the fields floor, so 0 <= tv_nsec < 1e9.
Time TimeFromTimespec(timespec ts);
Time TimeFromTimeval(timeval tv);
timespec ToTimespec(Time t);
timeval ToTimeval(Time t);

// UDate: double milliseconds since the Unix epoch.
Time FromUDate(double udate);
double ToUDate(Time t);

// Universal: 100-nanosecond counts since UniversalEpoch().
Time FromUniversal(int64_t universal);
int64_t ToUniversal(Time t);

// The standard system clock's time points. Out of Time the value floors to
// the clock's tick and saturates to time_point::min() and max().
Time FromChrono(const std::chrono::system_clock::time_point& tp);
std::chrono::system_clock::time_point ToChronoTime(Time t);

// A time zone: a copyable handle to zone data loaded once per process,
// converting between Time and civil times.
//
//   olvt::TimeZone nyc;
//   if (!olvt::LoadTimeZone("America/New_York", &nyc)) { /* nyc is UTC */ }
//   olvt::TimeZone::InstantInfo info = nyc.At(olvt::Now());
//   // info.civil, info.offset, info.abbr ("EST" or "EDT")
//   olvt::Time t = nyc.At(olvt::CivilSecond(2024, 3, 10, 2, 30, 0)).after;
class TimeZone {
 public:
  // UTC.
  TimeZone() = default;
  explicit TimeZone(time_internal::chrn::time_zone tz) : tz_(tz) {}
  explicit operator time_internal::chrn::time_zone() const { return tz_; }

  // The name the zone was loaded by; "UTC" for UTC.
  std::string name() const { return tz_.name(); }

  // The civil fields of an instant.
  struct InstantInfo {
    CivilSecond civil;
    Duration subsecond;  // [0, 1 s); an infinity for the infinite instants
    int offset;          // seconds east of UTC
    bool dst;
    const char* abbr;  // zone-owned, valid for the life of the process
  };
  // The infinite future breaks down to the last second of year INT64_MAX,
  // the infinite past to the first of INT64_MIN, both with offset 0 and
  // abbreviation "-00".
  InstantInfo At(Time t) const;

  // The instants of a civil time. Unique: all three are the one instant.
  // Skipped (in a gap): `before` uses the offset before the transition,
  // `after` the one after it, so after < transition <= before. Repeated
  // (in an overlap): `before` is the earlier instant and `after` the
  // later. Civil times beyond what an instant can hold give the infinite
  // future or past.
  struct CivilMapping {
    enum Kind {
      kUnique = 0,
      kSkipped = 1,
      kRepeated = 2,
    } kind;
    Time before;
    Time transition;
    Time after;
  };
  CivilMapping At(CivilSecond ct) const;

  // The first offset change after t, or the last one before it, as the
  // civil times it goes from and to; false when the zone data knows none.
  // Fractions of t are ignored.
  struct CivilTransition {
    CivilSecond old_civil;  // the first civil second that is no longer
    CivilSecond new_civil;  // the civil second that comes instead
  };
  bool NextTransition(Time t, CivilTransition* trans) const;
  bool PrevTransition(Time t, CivilTransition* trans) const;

  friend bool operator==(TimeZone a, TimeZone b) { return a.tz_ == b.tz_; }
  friend bool operator!=(TimeZone a, TimeZone b) { return a.tz_ != b.tz_; }

 private:
  time_internal::chrn::time_zone tz_;
};

// Loads a zone by name: a zone of the zone data ("Europe/Paris"), an
// absolute TZif file path, "UTC", a fixed offset ("Fixed/UTC+05:30:00") or
// "libc:localtime". Each name is read once per process. A name that cannot
// be loaded gives false and sets *tz to UTC (for ever, for that name).
bool LoadTimeZone(std::string_view name, TimeZone* tz);

// UTC, and the zone of a fixed offset east of UTC (UTC beyond a day).
TimeZone UTCTimeZone();
TimeZone FixedTimeZone(int seconds);

// The process's local zone, looked up on each call: the platform's zone
// setting, replaced by $TZ when set; UTC when it cannot be loaded.
TimeZone LocalTimeZone();

// The instants of a civil time given as separate, possibly out-of-range
// fields (month 13, second -1, ...), which are normalised first.
struct DateTimeConversion {
  Time before;
  Time transition;
  Time after;
  enum Kind {
    kUnique = 0,
    kSkipped = 1,
    kRepeated = 2,
  } kind;
  bool normalized;  // some field was out of range
};
// Years beyond ±3e11 give the infinite future or past.
DateTimeConversion ConvertDateTime(int64_t year, int month, int day, int hour,
                                   int minute, int second, TimeZone tz);

// struct tm in a zone and back. FromTM normalises the fields and, for a
// skipped or repeated time, takes the later instant when tm_isdst is 0
// and the earlier one otherwise. ToTM saturates tm_year and leaves the
// offset and zone-name fields zero.
Time FromTM(const struct tm& tm, TimeZone tz);
struct tm ToTM(Time t, TimeZone tz);

// Formats for FormatTime: RFC 3339 with all the fraction there is
// ("2024-03-10T02:30:00.25-05:00") or whole seconds, and RFC 1123 with or
// without the weekday ("Sun, 10 Mar 2024 02:30:00 -0500"). The RFC 1123
// names of days and months are the C library's %a and %b, so they follow
// the locale (LC_TIME) both ways: a server writing or reading HTTP dates
// should do it in the "C" locale.
extern const char RFC3339_full[];
extern const char RFC3339_sec[];
extern const char RFC1123_full[];
extern const char RFC1123_no_wday[];

// t in tz by a strftime-like format. Olvet renders %Y (any year), %m %d
// %e %F %H %M %S %T %U %W %u %w %z %Z %s itself, and the extensions %Ez
// (+hh:mm), %E*z (+hh:mm:ss), %:z %::z %:::z, %ET ("T"), %E*S and %E*f
// (all fraction digits), %E#S and %E#f (# fraction digits) and %E4Y (at
// least four characters); the rest goes to strftime. The infinite future
// and past format as "infinite-future" and "infinite-past" whatever the
// format.
//
//   olvt::FormatTime(olvt::RFC3339_full, olvt::UnixEpoch() +
//                    olvt::Milliseconds(1500), olvt::UTCTimeZone());
//   // "1970-01-01T00:00:01.5+00:00"
std::string FormatTime(std::string_view format, Time t, TimeZone tz);
// RFC3339_full in tz; RFC3339_full in the local zone, looked up each call.
std::string FormatTime(Time t, TimeZone tz);
std::string FormatTime(Time t);

// Reads an instant by a strptime-like format (the conversions of
// FormatTime, %Y any year, %S up to 60, %E*S any fraction); the fields are
// a civil time in tz (UTC without one), or in UTC less an offset read by
// %z, %Ez or their forms. A skipped or repeated local time takes the
// instant of the earlier offset. "infinite-future" and "infinite-past"
// parse whatever the format. A day of the year (%j) gives the date when
// no month or day of the month is read. Leading and trailing whitespace
// is allowed. On failure *t is untouched and *err (when not null) says why.
//
//   olvt::Time t;
//   std::string err;
//   if (!olvt::ParseTime(olvt::RFC3339_full, "2024-03-10T02:30:00-05:00",
//                        &t, &err)) { /* err: "Failed to parse input" */ }
bool ParseTime(std::string_view format, std::string_view input, TimeZone tz,
               Time* t, std::string* err);
bool ParseTime(std::string_view format, std::string_view input, Time* t,
               std::string* err);

// The text of a Time flag: RFC3339_full in UTC, both ways.
bool OlvtParseFlag(std::string_view text, Time* t, std::string* error);
bool ParseFlag(const std::string& text, Time* t, std::string* error);
std::string OlvtUnparseFlag(Time t);
std::string UnparseFlag(Time t);

// ---------------------------------------------------------------------------
// Implementation details.

namespace time_internal {

// Quarter nanoseconds per second: the resolution of Duration and Time.
inline constexpr uint32_t kTicksPerSecond = 4000000000u;
inline constexpr uint32_t kTicksPerNanosecond = 4;
// The ticks value that marks an infinite Duration.
inline constexpr uint32_t kInfiniteTicks = ~uint32_t{0};

// The exact, 128-bit path of integer multiplication.
Duration MultiplySlow(Duration d, int64_t r);

constexpr Duration MakeDuration(int64_t hi, uint32_t lo) {
  return Duration(hi, lo);
}
constexpr Duration MakeDuration(int64_t hi, int64_t lo) {
  return MakeDuration(hi, static_cast<uint32_t>(lo));
}
constexpr int64_t GetRepHi(Duration d) { return d.rep_hi_; }
constexpr uint32_t GetRepLo(Duration d) { return d.rep_lo_; }
constexpr bool IsInfiniteDuration(Duration d) {
  return GetRepLo(d) == kInfiniteTicks;
}

constexpr Time FromUnixDuration(Duration d) { return Time(d); }
constexpr Duration ToUnixDuration(Time t) { return t.rep_; }

// An integral value as int64_t; unsigned values above INT64_MAX saturate.
template <typename T>
constexpr int64_t ToInt64Saturated(T v) {
  if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(int64_t)) {
    if (v > static_cast<T>(std::numeric_limits<int64_t>::max())) {
      return std::numeric_limits<int64_t>::max();
    }
  }
  return static_cast<int64_t>(v);
}

// v units of 1/N second, split by floor division into seconds and
// non-negative ticks. N divides 4e9 for every unit used (1e9, 1e6, 1e3, 1).
template <std::intmax_t N>
constexpr Duration FromInt64(int64_t v, std::ratio<1, N>) {
  static_assert(0 < N && N <= 1000000000 && kTicksPerSecond % N == 0,
                "unit must divide a quarter nanosecond evenly");
  const int64_t ticks_per_unit = kTicksPerSecond / N;
  int64_t sec = v / N;
  int64_t rem = v % N;
  if (rem < 0) {
    --sec;
    rem += N;
  }
  return MakeDuration(sec, rem * ticks_per_unit);
}

constexpr Duration FromInt64(int64_t v, std::ratio<60>) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max() / 60;
  if (v > kMax) return InfiniteDuration();
  if (v < -kMax) return -InfiniteDuration();
  return MakeDuration(v * 60, uint32_t{0});
}
constexpr Duration FromInt64(int64_t v, std::ratio<3600>) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max() / 3600;
  if (v > kMax) return InfiniteDuration();
  if (v < -kMax) return -InfiniteDuration();
  return MakeDuration(v * 3600, uint32_t{0});
}

// Chrono types with a standard period map onto the unit factories; other
// integral periods go through the exact factories where they can, and
// everything else through floating seconds.
template <typename Rep, typename Period>
constexpr Duration FromChronoImpl(const std::chrono::duration<Rep, Period>& d) {
  if constexpr (std::is_floating_point_v<Rep>) {
    return Seconds(static_cast<double>(d.count()) * Period::num / Period::den);
  } else if constexpr (Period::num == 1 && Period::den == 1) {
    return Seconds(d.count());
  } else if constexpr (Period::num == 1 &&
                       (Period::den == 1000 || Period::den == 1000000 ||
                        Period::den == 1000000000)) {
    return FromInt64(ToInt64Saturated(d.count()), std::ratio<1, Period::den>{});
  } else if constexpr (Period::num == 60 && Period::den == 1) {
    return Minutes(d.count());
  } else if constexpr (Period::num == 3600 && Period::den == 1) {
    return Hours(d.count());
  } else if constexpr (Period::den == 1) {
    return Seconds(d.count()) * static_cast<int64_t>(Period::num);
  } else {
    return Seconds(static_cast<double>(d.count()) * Period::num / Period::den);
  }
}

// Chrono durations of the six standard units, picked by type.
inline std::chrono::nanoseconds ToChronoDurationOf(std::chrono::nanoseconds*,
                                                   Duration d) {
  return ToChronoNanoseconds(d);
}
inline std::chrono::microseconds ToChronoDurationOf(std::chrono::microseconds*,
                                                    Duration d) {
  return ToChronoMicroseconds(d);
}
inline std::chrono::milliseconds ToChronoDurationOf(std::chrono::milliseconds*,
                                                    Duration d) {
  return ToChronoMilliseconds(d);
}
inline std::chrono::seconds ToChronoDurationOf(std::chrono::seconds*,
                                               Duration d) {
  return ToChronoSeconds(d);
}
inline std::chrono::minutes ToChronoDurationOf(std::chrono::minutes*,
                                               Duration d) {
  return ToChronoMinutes(d);
}
inline std::chrono::hours ToChronoDurationOf(std::chrono::hours*, Duration d) {
  return ToChronoHours(d);
}
template <typename D>
D ToChronoDuration(Duration d) {
  return ToChronoDurationOf(static_cast<D*>(nullptr), d);
}

// A system-clock time point of any standard tick, both ways. The library's
// FromChrono and ToChronoTime are these with the clock's own tick; the
// microsecond form is the one the target's standard library uses.
template <typename D>
Time FromChronoTimePoint(
    const std::chrono::time_point<std::chrono::system_clock, D>& tp) {
  return FromUnixDuration(FromChronoImpl(tp.time_since_epoch()));
}
template <typename D>
std::chrono::time_point<std::chrono::system_clock, D> ToChronoTimePoint(
    Time t) {
  Duration d = ToUnixDuration(t);
  if (d < ZeroDuration()) d = Floor(d, FromChronoImpl(D(1)));
  return std::chrono::time_point<std::chrono::system_clock, D>(
      ToChronoDuration<D>(d));
}

}  // namespace time_internal

constexpr Duration InfiniteDuration() {
  return time_internal::MakeDuration(std::numeric_limits<int64_t>::max(),
                                     time_internal::kInfiniteTicks);
}

template <typename T, std::enable_if_t<std::is_integral_v<T>, int>>
constexpr Duration Nanoseconds(T n) {
  return time_internal::FromInt64(time_internal::ToInt64Saturated(n),
                                  std::nano{});
}
template <typename T, std::enable_if_t<std::is_integral_v<T>, int>>
constexpr Duration Microseconds(T n) {
  return time_internal::FromInt64(time_internal::ToInt64Saturated(n),
                                  std::micro{});
}
template <typename T, std::enable_if_t<std::is_integral_v<T>, int>>
constexpr Duration Milliseconds(T n) {
  return time_internal::FromInt64(time_internal::ToInt64Saturated(n),
                                  std::milli{});
}
template <typename T, std::enable_if_t<std::is_integral_v<T>, int>>
constexpr Duration Seconds(T n) {
  return time_internal::FromInt64(time_internal::ToInt64Saturated(n),
                                  std::ratio<1>{});
}
template <typename T, std::enable_if_t<std::is_integral_v<T>, int>>
constexpr Duration Minutes(T n) {
  return time_internal::FromInt64(time_internal::ToInt64Saturated(n),
                                  std::ratio<60>{});
}
template <typename T, std::enable_if_t<std::is_integral_v<T>, int>>
constexpr Duration Hours(T n) {
  return time_internal::FromInt64(time_internal::ToInt64Saturated(n),
                                  std::ratio<3600>{});
}

template <typename T, std::enable_if_t<std::is_floating_point_v<T>, int>>
Duration Nanoseconds(T n) {
  return n * Nanoseconds(1);
}
template <typename T, std::enable_if_t<std::is_floating_point_v<T>, int>>
Duration Microseconds(T n) {
  return n * Microseconds(1);
}
template <typename T, std::enable_if_t<std::is_floating_point_v<T>, int>>
Duration Milliseconds(T n) {
  return n * Milliseconds(1);
}
template <typename T, std::enable_if_t<std::is_floating_point_v<T>, int>>
Duration Seconds(T n) {
  return n * Seconds(1);
}
template <typename T, std::enable_if_t<std::is_floating_point_v<T>, int>>
Duration Minutes(T n) {
  return n * Minutes(1);
}
template <typename T, std::enable_if_t<std::is_floating_point_v<T>, int>>
Duration Hours(T n) {
  return n * Hours(1);
}

inline int64_t ToInt64Nanoseconds(Duration d) {
  const int64_t hi = time_internal::GetRepHi(d);
  if (hi >= 0 && hi >> 33 == 0) {
    return hi * 1000000000 +
           time_internal::GetRepLo(d) / time_internal::kTicksPerNanosecond;
  }
  return d / Nanoseconds(1);
}
inline int64_t ToInt64Microseconds(Duration d) {
  const int64_t hi = time_internal::GetRepHi(d);
  if (hi >= 0 && hi >> 43 == 0) {
    return hi * 1000000 + time_internal::GetRepLo(d) / 4000;
  }
  return d / Microseconds(1);
}
inline int64_t ToInt64Milliseconds(Duration d) {
  const int64_t hi = time_internal::GetRepHi(d);
  if (hi >= 0 && hi >> 53 == 0) {
    return hi * 1000 + time_internal::GetRepLo(d) / 4000000;
  }
  return d / Milliseconds(1);
}
inline int64_t ToInt64Seconds(Duration d) {
  const int64_t hi = time_internal::GetRepHi(d);
  if (time_internal::IsInfiniteDuration(d)) return hi;
  if (hi < 0 && time_internal::GetRepLo(d) != 0) return hi + 1;
  return hi;
}
inline int64_t ToInt64Minutes(Duration d) {
  const int64_t hi = time_internal::GetRepHi(d);
  if (time_internal::IsInfiniteDuration(d)) return hi;
  return ToInt64Seconds(d) / 60;
}
inline int64_t ToInt64Hours(Duration d) {
  const int64_t hi = time_internal::GetRepHi(d);
  if (time_internal::IsInfiniteDuration(d)) return hi;
  return ToInt64Seconds(d) / 3600;
}

constexpr bool operator<(Duration lhs, Duration rhs) {
  const int64_t lhs_hi = time_internal::GetRepHi(lhs);
  const int64_t rhs_hi = time_internal::GetRepHi(rhs);
  if (lhs_hi != rhs_hi) return lhs_hi < rhs_hi;
  // Minus infinity's ticks (all ones) wrap to 0 here, so it sorts below
  // (INT64_MIN, 0), the most negative finite value.
  if (lhs_hi == std::numeric_limits<int64_t>::min()) {
    return static_cast<uint32_t>(time_internal::GetRepLo(lhs) + 1) <
           static_cast<uint32_t>(time_internal::GetRepLo(rhs) + 1);
  }
  return time_internal::GetRepLo(lhs) < time_internal::GetRepLo(rhs);
}

constexpr bool operator==(Duration lhs, Duration rhs) {
  return time_internal::GetRepHi(lhs) == time_internal::GetRepHi(rhs) &&
         time_internal::GetRepLo(lhs) == time_internal::GetRepLo(rhs);
}

constexpr Duration operator-(Duration d) {
  const int64_t hi = time_internal::GetRepHi(d);
  const uint32_t lo = time_internal::GetRepLo(d);
  if (lo == 0) {
    return hi == std::numeric_limits<int64_t>::min()
               ? InfiniteDuration()
               : time_internal::MakeDuration(-hi, uint32_t{0});
  }
  if (time_internal::IsInfiniteDuration(d)) {
    return hi < 0 ? InfiniteDuration()
                  : time_internal::MakeDuration(
                        std::numeric_limits<int64_t>::min(),
                        time_internal::kInfiniteTicks);
  }
  // ~hi is -hi - 1, exact also for INT64_MIN.
  return time_internal::MakeDuration(~hi, time_internal::kTicksPerSecond - lo);
}

template <typename Rep, typename Period>
constexpr Duration FromChrono(const std::chrono::duration<Rep, Period>& d) {
  return time_internal::FromChronoImpl(d);
}

// Addition, subtraction, small multiplications and division by the common
// units are inline: they need only 64-bit arithmetic.

namespace time_internal {

// The 64-bit cases of the integer division of num by den, for finite
// operands: den of 1 ns, 100 ns, 1 us or 1 ms with a non-negative num small
// enough for the quotient, or den a whole number of seconds. The quotient
// truncates toward zero and the remainder keeps num's sign. False when
// neither applies.
inline bool IDivFastPath(Duration num, Duration den, int64_t* q,
                         Duration* rem) {
  // Largest num seconds whose quotient by 1 ns, 100 ns, 1 us and 1 ms fits
  // int64_t with the ticks added: INT64_MAX / units per second, less what
  // keeps the sum of the ticks' part within range.
  constexpr int64_t kMaxSecondsForNanos = 9223372031;
  constexpr int64_t kMaxSecondsFor100Nanos = 922337203284;
  constexpr int64_t kMaxSecondsForMicros = 9223372032853;
  constexpr int64_t kMaxSecondsForMillis = 9223372032854774;
  if (IsInfiniteDuration(num) || IsInfiniteDuration(den)) return false;
  const int64_t num_hi = GetRepHi(num);
  const uint32_t num_lo = GetRepLo(num);
  const int64_t den_hi = GetRepHi(den);
  const uint32_t den_lo = GetRepLo(den);
  if (den_hi == 0) {
    if (num_hi < 0) return false;
    int64_t per_second;
    int64_t max_seconds;
    switch (den_lo) {
      case 4:
        per_second = 1000000000;
        max_seconds = kMaxSecondsForNanos;
        break;
      case 400:
        per_second = 10000000;
        max_seconds = kMaxSecondsFor100Nanos;
        break;
      case 4000:
        per_second = 1000000;
        max_seconds = kMaxSecondsForMicros;
        break;
      case 4000000:
        per_second = 1000;
        max_seconds = kMaxSecondsForMillis;
        break;
      default:
        return false;
    }
    if (num_hi > max_seconds) return false;
    *q = num_hi * per_second + num_lo / den_lo;
    *rem = MakeDuration(int64_t{0}, num_lo % den_lo);
    return true;
  }
  if (den_hi < 0 || den_lo != 0) return false;
  if (num_hi >= 0) {
    if (den_hi == 1) {
      *q = num_hi;
      *rem = MakeDuration(int64_t{0}, num_lo);
      return true;
    }
    *q = num_hi / den_hi;
    *rem = MakeDuration(num_hi % den_hi, num_lo);
    return true;
  }
  // With a fraction, count the whole seconds of -(num + 1 s) instead, so
  // the magnitude m is exact (also for INT64_MIN) and the remainder keeps
  // num's ticks.
  const int64_t carry = num_lo != 0 ? 1 : 0;
  const uint64_t m = uint64_t{0} - static_cast<uint64_t>(num_hi + carry);
  const uint64_t d = static_cast<uint64_t>(den_hi);
  const uint64_t mq = m / d;
  *q = mq == uint64_t{1} << 63 ? std::numeric_limits<int64_t>::min()
                               : -static_cast<int64_t>(mq);
  *rem = MakeDuration(-static_cast<int64_t>(m % d) - carry, num_lo);
  return true;
}

}  // namespace time_internal

namespace time_internal {

// True when both second counts lie in [-2^62, 2^62): neither Duration is
// infinite (an infinity has INT64_MAX or INT64_MIN seconds), and their sum
// or difference, with a carry or borrow of one, cannot leave the range.
inline bool SecondsAreModerate(int64_t a, int64_t b) {
  constexpr uint64_t kHalfRange = uint64_t{1} << 62;
  return ((static_cast<uint64_t>(a) + kHalfRange) |
          (static_cast<uint64_t>(b) + kHalfRange)) >>
             63 ==
         0;
}

// The sum and difference for all other operands, with the infinities and
// the saturation: the second counts are added with two's-complement wrap,
// and the sum left the range just when they moved the wrong way from the
// left side's. Out of line, off the path of ordinary values.
OLVT_ATTRIBUTE_NOINLINE inline Duration AddSlow(Duration lhs, Duration rhs) {
  if (IsInfiniteDuration(lhs)) return lhs;
  if (IsInfiniteDuration(rhs)) return rhs;
  const uint32_t lhs_lo = GetRepLo(lhs);
  const uint32_t rhs_lo = GetRepLo(rhs);
  const int64_t rhs_hi = GetRepHi(rhs);
  const int64_t orig_hi = GetRepHi(lhs);
  uint64_t hi = static_cast<uint64_t>(orig_hi) + static_cast<uint64_t>(rhs_hi);
  uint32_t lo = lhs_lo;
  if (lo >= kTicksPerSecond - rhs_lo) {
    hi += 1;
    lo -= kTicksPerSecond;
  }
  lo += rhs_lo;
  const int64_t new_hi = static_cast<int64_t>(hi);
  if (rhs_hi < 0 ? new_hi > orig_hi : new_hi < orig_hi) {
    return rhs_hi < 0 ? -InfiniteDuration() : InfiniteDuration();
  }
  return MakeDuration(new_hi, lo);
}

OLVT_ATTRIBUTE_NOINLINE inline Duration SubtractSlow(Duration lhs,
                                                     Duration rhs) {
  const int64_t rhs_hi = GetRepHi(rhs);
  if (IsInfiniteDuration(lhs)) return lhs;
  if (IsInfiniteDuration(rhs)) {
    return rhs_hi >= 0 ? -InfiniteDuration() : InfiniteDuration();
  }
  const uint32_t lhs_lo = GetRepLo(lhs);
  const uint32_t rhs_lo = GetRepLo(rhs);
  const int64_t orig_hi = GetRepHi(lhs);
  uint64_t hi = static_cast<uint64_t>(orig_hi) - static_cast<uint64_t>(rhs_hi);
  uint32_t lo = lhs_lo;
  if (lo < rhs_lo) {
    hi -= 1;
    lo += kTicksPerSecond;
  }
  lo -= rhs_lo;
  const int64_t new_hi = static_cast<int64_t>(hi);
  if (rhs_hi < 0 ? new_hi < orig_hi : new_hi > orig_hi) {
    return rhs_hi >= 0 ? -InfiniteDuration() : InfiniteDuration();
  }
  return MakeDuration(new_hi, lo);
}

}  // namespace time_internal

// Ordinary sums and differences, with seconds well inside the range, take
// no data-dependent branch: the tick carry (or borrow) is a comparison
// folded into the seconds, and no range test is needed. Everything else
// goes to the slow forms above.
inline Duration& Duration::operator+=(Duration rhs) {
  if (OLVT_PREDICT_FALSE(
          !time_internal::SecondsAreModerate(rep_hi_, rhs.rep_hi_))) {
    return *this = time_internal::AddSlow(*this, rhs);
  }
  // Arithmetic on the carry rather than a choice, which a compiler may
  // turn back into a branch.
  const uint64_t ticks = uint64_t{rep_lo_} + rhs.rep_lo_;
  const uint64_t carry = ticks >= time_internal::kTicksPerSecond ? 1 : 0;
  rep_hi_ += rhs.rep_hi_ + static_cast<int64_t>(carry);
  rep_lo_ =
      static_cast<uint32_t>(ticks - carry * time_internal::kTicksPerSecond);
  return *this;
}

inline Duration& Duration::operator-=(Duration rhs) {
  if (OLVT_PREDICT_FALSE(
          !time_internal::SecondsAreModerate(rep_hi_, rhs.rep_hi_))) {
    return *this = time_internal::SubtractSlow(*this, rhs);
  }
  const uint32_t borrow = rep_lo_ < rhs.rep_lo_ ? 1 : 0;
  rep_hi_ -= rhs.rep_hi_ + static_cast<int64_t>(borrow);
  rep_lo_ = rep_lo_ - rhs.rep_lo_ + borrow * time_internal::kTicksPerSecond;
  return *this;
}

inline Duration& Duration::operator*=(int64_t r) {
  // Below one second the tick count is under 2^32, so the product of a
  // non-negative sub-second Duration and a factor below 2^10 is under 2^42
  // and a factor below 2^31 keeps it under 2^63. One test covers the
  // seconds and the factor for each bound.
  const uint64_t hi = static_cast<uint64_t>(rep_hi_);
  const uint64_t factor = static_cast<uint64_t>(r);
  if ((hi | (factor >> 10)) == 0) {
    // kTicksPerSecond is 2^11 * 5^9: the low 11 bits go by a shift, and
    // below 2^31 one 64-bit multiply by ceil(2^51 / 5^9) and a shift give
    // the exact quotient by 5^9 (Granlund and Montgomery: the reciprocal's
    // error, 767877, times 2^31 stays below 2^51).
    constexpr uint64_t kReciprocal = 1152921505;
    static_assert(time_internal::kTicksPerSecond == (1u << 11) * 1953125u,
                  "kReciprocal is ceil(2^51 / 5^9)");
    static_assert(
        kReciprocal * 1953125 - (uint64_t{1} << 51) <= uint64_t{1} << (51 - 31),
        "the reciprocal is exact below 2^31");
    const uint64_t product = uint64_t{rep_lo_} * factor;
    const uint64_t seconds = ((product >> 11) * kReciprocal) >> 51;
    rep_hi_ = static_cast<int64_t>(seconds);
    rep_lo_ = static_cast<uint32_t>(product -
                                    seconds * time_internal::kTicksPerSecond);
    return *this;
  }
  if ((hi | (factor >> 31)) == 0) {
    // Below 2^63 one multiply-high by ceil(2^95 / kTicksPerSecond) and a
    // shift give the exact quotient (the reciprocal's error times 2^63
    // stays below 2^95).
    constexpr uint64_t kReciprocal = 0x89705F4136B4A598u;
    static_assert(time_internal::kTicksPerSecond == 4000000000u,
                  "kReciprocal is ceil(2^95 / 4e9)");
    const uint64_t product = uint64_t{rep_lo_} * factor;
    const uint64_t seconds = static_cast<uint64_t>(
        __extension__(static_cast<unsigned __int128>(product) * kReciprocal) >>
        95);
    rep_hi_ = static_cast<int64_t>(seconds);
    rep_lo_ = static_cast<uint32_t>(product -
                                    seconds * time_internal::kTicksPerSecond);
    return *this;
  }
  return *this = time_internal::MultiplySlow(*this, r);
}

inline int64_t operator/(Duration lhs, Duration rhs) {
  int64_t q;
  Duration rem;
  if (time_internal::IDivFastPath(lhs, rhs, &q, &rem)) return q;
  return IDivDuration(lhs, rhs, &rem);
}

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_TIME_TIME_H_
