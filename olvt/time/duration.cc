// Duration arithmetic, division, rounding and conversions, with the text
// form and grammar. Results that do not fit saturate to the infinities;
// exact work goes through 128-bit tick magnitudes, with 64-bit fast paths
// for the common units.

#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <string_view>

#include "olvt/base/attributes.h"
#include "olvt/base/config.h"
#include "olvt/strings/ascii.h"
#include "olvt/strings/numbers.h"
#include "olvt/strings/str_cat.h"
#include "olvt/time/time.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

namespace {

using time_internal::GetRepHi;
using time_internal::GetRepLo;
using time_internal::IsInfiniteDuration;
using time_internal::kInfiniteTicks;
using time_internal::kTicksPerSecond;
using time_internal::MakeDuration;

using NativeUint128 = unsigned __int128;

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr NativeUint128 kUint128Max = ~NativeUint128{0};

// The high 64 bits of 2^63 seconds in ticks (2^63 * 4e9 / 2^64): magnitudes
// at or above it do not fit a Duration.
constexpr uint64_t kMaxRepHiOfMagnitude = 2000000000;

constexpr Duration MinusInfinity() { return -InfiniteDuration(); }

// The infinity whose sign is `negative`.
Duration Infinity(bool negative) {
  return negative ? MinusInfinity() : InfiniteDuration();
}

// |v| as unsigned, exact for INT64_MIN.
uint64_t UnsignedAbs(int64_t v) {
  return v < 0 ? uint64_t{0} - static_cast<uint64_t>(v)
               : static_cast<uint64_t>(v);
}

// The exact absolute value of a finite Duration in ticks.
NativeUint128 MakeU128Ticks(Duration d) {
  int64_t hi = GetRepHi(d);
  uint32_t lo = GetRepLo(d);
  if (hi < 0) {
    ++hi;
    hi = -hi;
    lo = kTicksPerSecond - lo;
  }
  return NativeUint128{static_cast<uint64_t>(hi)} * kTicksPerSecond + lo;
}

// A tick magnitude back to a Duration of the given sign, saturating.
Duration MakeDurationFromU128(NativeUint128 u128, bool is_neg) {
  const uint64_t h64 = static_cast<uint64_t>(u128 >> 64);
  const uint64_t l64 = static_cast<uint64_t>(u128);
  int64_t rep_hi;
  uint32_t rep_lo;
  if (h64 == 0) {
    rep_hi = static_cast<int64_t>(l64 / kTicksPerSecond);
    rep_lo = static_cast<uint32_t>(l64 % kTicksPerSecond);
  } else {
    if (h64 >= kMaxRepHiOfMagnitude) {
      if (is_neg && h64 == kMaxRepHiOfMagnitude && l64 == 0) {
        return MakeDuration(kInt64Min, uint32_t{0});
      }
      return Infinity(is_neg);
    }
    const NativeUint128 q = u128 / kTicksPerSecond;
    rep_hi = static_cast<int64_t>(static_cast<uint64_t>(q));
    rep_lo = static_cast<uint32_t>(u128 - q * kTicksPerSecond);
  }
  if (is_neg) {
    rep_hi = -rep_hi;
    if (rep_lo != 0) {
      --rep_hi;
      rep_lo = kTicksPerSecond - rep_lo;
    }
  }
  return MakeDuration(rep_hi, rep_lo);
}

// a * b, or 2^128 - 1 when the product does not fit.
NativeUint128 SaturatingMul(NativeUint128 a, uint64_t b) {
  const NativeUint128 lo = NativeUint128{static_cast<uint64_t>(a)} * b;
  const NativeUint128 hi = NativeUint128{static_cast<uint64_t>(a >> 64)} * b;
  if ((hi >> 64) != 0) return kUint128Max;
  const NativeUint128 hi_shifted = hi << 64;
  const NativeUint128 sum = hi_shifted + lo;
  if (sum < lo) return kUint128Max;
  return sum;
}

// The shared core of IDivDuration (satq: the quotient saturates) and %=
// (only the remainder is kept, exactly).
int64_t IDivDurationImpl(bool satq, Duration num, Duration den, Duration* rem) {
  int64_t q64_fast;
  if (time_internal::IDivFastPath(num, den, &q64_fast, rem)) return q64_fast;

  const int64_t num_hi = GetRepHi(num);
  const int64_t den_hi = GetRepHi(den);
  const bool num_neg = num_hi < 0;
  const bool q_neg = num_neg != (den_hi < 0);
  if (IsInfiniteDuration(num) || den == ZeroDuration()) {
    *rem = Infinity(num_neg);
    return q_neg ? kInt64Min : kInt64Max;
  }
  if (IsInfiniteDuration(den)) {
    *rem = num;
    return 0;
  }

  const NativeUint128 a = MakeU128Ticks(num);
  const NativeUint128 b = MakeU128Ticks(den);
  NativeUint128 q = a / b;
  if (satq && q > NativeUint128{static_cast<uint64_t>(kInt64Max)}) {
    q = q_neg ? NativeUint128{uint64_t{1} << 63}
              : NativeUint128{uint64_t(kInt64Max)};
  }
  *rem = MakeDurationFromU128(a - q * b, num_neg);
  const uint64_t q64 = static_cast<uint64_t>(q);
  if (!q_neg || q == 0) {
    return static_cast<int64_t>(q64 & static_cast<uint64_t>(kInt64Max));
  }
  return -static_cast<int64_t>((q64 - 1) & static_cast<uint64_t>(kInt64Max)) -
         1;
}

// Floating scaling: op is x * r or x / r.
template <bool kMultiply>
double Apply(double x, double r) {
  return kMultiply ? x * r : x / r;
}

// The Duration d scaled by r, for finite d and an r the caller accepted.
// Any intermediate that is not finite means the true result is beyond the
// range, so it is the infinity of sign(r) XOR sign(d); this also keeps a
// NaN away from the integer casts below.
template <bool kMultiply>
Duration ScaleDouble(Duration d, double r) {
  const int64_t rep_hi = GetRepHi(d);
  const Duration overflow = Infinity(std::signbit(r) != (rep_hi < 0));
  const double hi_d = Apply<kMultiply>(static_cast<double>(rep_hi), r);
  double lo_d = Apply<kMultiply>(static_cast<double>(GetRepLo(d)), r);
  if (!std::isfinite(hi_d) || !std::isfinite(lo_d)) return overflow;

  double hi_int = 0;
  const double hi_frac = std::modf(hi_d, &hi_int);
  lo_d = lo_d / kTicksPerSecond + hi_frac;
  double lo_int = 0;
  const double lo_frac = std::modf(lo_d, &lo_int);

  // 2^63 as a double: the first value that does not fit int64_t.
  constexpr double kTwoTo63 = 9223372036854775808.0;
  double c = hi_int + lo_int;
  if (!std::isfinite(c)) return overflow;
  if (c >= kTwoTo63) return InfiniteDuration();
  if (c <= -kTwoTo63) return MinusInfinity();

  int64_t ticks = std::llround(lo_frac * kTicksPerSecond);
  c = static_cast<double>(static_cast<int64_t>(c)) +
      static_cast<double>(ticks / int64_t{kTicksPerSecond});
  if (c >= kTwoTo63) return InfiniteDuration();
  if (c <= -kTwoTo63) return MinusInfinity();

  ticks %= int64_t{kTicksPerSecond};
  int64_t seconds = static_cast<int64_t>(c);
  if (ticks < 0) {
    --seconds;
    ticks += kTicksPerSecond;
  }
  return MakeDuration(seconds, ticks);
}

}  // namespace

Duration time_internal::MultiplySlow(Duration d, int64_t r) {
  const bool is_neg = (GetRepHi(d) < 0) != (r < 0);
  if (IsInfiniteDuration(d)) return Infinity(is_neg);
  const NativeUint128 a = MakeU128Ticks(d);
  const uint64_t b = UnsignedAbs(r);
  NativeUint128 product;
  if ((a >> 32) == 0 && (b >> 32) == 0) {
    product = static_cast<uint64_t>(a) * b;
  } else if ((a >> 64) == 0) {
    product = NativeUint128{static_cast<uint64_t>(a)} * b;
  } else {
    product = SaturatingMul(a, b);
  }
  return MakeDurationFromU128(product, is_neg);
}

Duration& Duration::operator/=(int64_t r) {
  const bool is_neg = (rep_hi_ < 0) != (r < 0);
  if (IsInfiniteDuration(*this) || r == 0) return *this = Infinity(is_neg);
  const NativeUint128 a = MakeU128Ticks(*this);
  const uint64_t b = UnsignedAbs(r);
  const NativeUint128 q =
      (a >> 64) == 0 ? NativeUint128{static_cast<uint64_t>(a) / b} : a / b;
  return *this = MakeDurationFromU128(q, is_neg);
}

Duration& Duration::operator*=(double r) {
  if (IsInfiniteDuration(*this) || !std::isfinite(r)) {
    const bool is_neg = std::isnan(r) || std::signbit(r) != (rep_hi_ < 0);
    return *this = Infinity(is_neg);
  }
  return *this = ScaleDouble<true>(*this, r);
}

Duration& Duration::operator/=(double r) {
  if (IsInfiniteDuration(*this) || std::isnan(r) || r == 0.0) {
    const bool is_neg = std::isnan(r) || std::signbit(r) != (rep_hi_ < 0);
    return *this = Infinity(is_neg);
  }
  return *this = ScaleDouble<false>(*this, r);
}

Duration& Duration::operator%=(Duration rhs) {
  IDivDurationImpl(false, *this, rhs, this);
  return *this;
}

int64_t IDivDuration(Duration num, Duration den, Duration* rem) {
  return IDivDurationImpl(true, num, den, rem);
}

double FDivDuration(Duration num, Duration den) {
  if (IsInfiniteDuration(num) || den == ZeroDuration()) {
    const bool same_sign = (GetRepHi(num) < 0) == (GetRepHi(den) < 0);
    return same_sign ? std::numeric_limits<double>::infinity()
                     : -std::numeric_limits<double>::infinity();
  }
  if (IsInfiniteDuration(den)) return 0.0;
  const double a = std::fma(static_cast<double>(GetRepHi(num)), kTicksPerSecond,
                            GetRepLo(num));
  const double b = std::fma(static_cast<double>(GetRepHi(den)), kTicksPerSecond,
                            GetRepLo(den));
  return a / b;
}

Duration Trunc(Duration d, Duration unit) { return d - (d % unit); }

Duration Floor(Duration d, Duration unit) {
  const Duration t = Trunc(d, unit);
  return t <= d ? t : t - AbsDuration(unit);
}

Duration Ceil(Duration d, Duration unit) {
  const Duration t = Trunc(d, unit);
  return t >= d ? t : t + AbsDuration(unit);
}

Duration DurationFromTimespec(timespec ts) {
  constexpr uint64_t kNanosPerSecond = 1000000000;
  if (static_cast<uint64_t>(ts.tv_nsec) < kNanosPerSecond) {
    return MakeDuration(static_cast<int64_t>(ts.tv_sec),
                        static_cast<int64_t>(ts.tv_nsec) * 4);
  }
  return Seconds(ts.tv_sec) + Nanoseconds(ts.tv_nsec);
}

Duration DurationFromTimeval(timeval tv) {
  constexpr uint64_t kMicrosPerSecond = 1000000;
  if (static_cast<uint64_t>(tv.tv_usec) < kMicrosPerSecond) {
    return MakeDuration(static_cast<int64_t>(tv.tv_sec),
                        static_cast<int64_t>(tv.tv_usec) * 4000);
  }
  return Seconds(tv.tv_sec) + Microseconds(tv.tv_usec);
}

timespec ToTimespec(Duration d) {
  timespec ts;
  if (IsInfiniteDuration(d)) {
    if (d < ZeroDuration()) {
      ts.tv_sec = std::numeric_limits<time_t>::min();
      ts.tv_nsec = 0;
    } else {
      ts.tv_sec = std::numeric_limits<time_t>::max();
      ts.tv_nsec = 999999999;
    }
    return ts;
  }
  int64_t rep_hi = GetRepHi(d);
  uint32_t rep_lo = GetRepLo(d);
  if (rep_hi < 0) {
    // Rounding the ticks up to whole nanoseconds truncates toward zero for
    // negative values.
    rep_lo += time_internal::kTicksPerNanosecond - 1;
    if (rep_lo >= kTicksPerSecond) {
      rep_hi += 1;
      rep_lo -= kTicksPerSecond;
    }
  }
  ts.tv_sec = static_cast<time_t>(rep_hi);
  ts.tv_nsec = static_cast<long>(rep_lo / time_internal::kTicksPerNanosecond);
  return ts;
}

timeval ToTimeval(Duration d) {
  timespec ts = ToTimespec(d);
  if (ts.tv_sec < 0) {
    ts.tv_nsec += 999;
    if (ts.tv_nsec >= 1000000000) {
      ts.tv_sec += 1;
      ts.tv_nsec -= 1000000000;
    }
  }
  timeval tv;
  tv.tv_sec = ts.tv_sec;
  tv.tv_usec = static_cast<suseconds_t>(ts.tv_nsec / 1000);
  return tv;
}

double ToDoubleNanoseconds(Duration d) {
  return FDivDuration(d, Nanoseconds(1));
}
double ToDoubleMicroseconds(Duration d) {
  return FDivDuration(d, Microseconds(1));
}
double ToDoubleMilliseconds(Duration d) {
  return FDivDuration(d, Milliseconds(1));
}
double ToDoubleSeconds(Duration d) { return FDivDuration(d, Seconds(1)); }
double ToDoubleMinutes(Duration d) { return FDivDuration(d, Minutes(1)); }
double ToDoubleHours(Duration d) { return FDivDuration(d, Hours(1)); }

namespace {

// The chrono value for an infinity: min() or max() by its sign.
template <typename T>
T ChronoInfinity(Duration d) {
  return d < ZeroDuration() ? T::min() : T::max();
}

// Whole seconds, truncated toward zero, for a finite d.
int64_t TruncatedSeconds(Duration d) {
  const int64_t hi = GetRepHi(d);
  return hi < 0 && GetRepLo(d) != 0 ? hi + 1 : hi;
}

}  // namespace

std::chrono::nanoseconds ToChronoNanoseconds(Duration d) {
  if (IsInfiniteDuration(d)) return ChronoInfinity<std::chrono::nanoseconds>(d);
  return std::chrono::nanoseconds(ToInt64Nanoseconds(d));
}
std::chrono::microseconds ToChronoMicroseconds(Duration d) {
  if (IsInfiniteDuration(d)) {
    return ChronoInfinity<std::chrono::microseconds>(d);
  }
  return std::chrono::microseconds(ToInt64Microseconds(d));
}
std::chrono::milliseconds ToChronoMilliseconds(Duration d) {
  if (IsInfiniteDuration(d)) {
    return ChronoInfinity<std::chrono::milliseconds>(d);
  }
  return std::chrono::milliseconds(ToInt64Milliseconds(d));
}
std::chrono::seconds ToChronoSeconds(Duration d) {
  if (IsInfiniteDuration(d)) return ChronoInfinity<std::chrono::seconds>(d);
  return std::chrono::seconds(TruncatedSeconds(d));
}
std::chrono::minutes ToChronoMinutes(Duration d) {
  if (IsInfiniteDuration(d)) return ChronoInfinity<std::chrono::minutes>(d);
  return std::chrono::minutes(TruncatedSeconds(d) / 60);
}
std::chrono::hours ToChronoHours(Duration d) {
  if (IsInfiniteDuration(d)) return ChronoInfinity<std::chrono::hours>(d);
  return std::chrono::hours(TruncatedSeconds(d) / 3600);
}

// The inline integer conversions are also exported from this library as
// (weak) symbols; taking their addresses here makes the compiler emit them.
[[maybe_unused]] __attribute__((used))
int64_t (*const kExportedToInt64[])(Duration) = {
    &ToInt64Nanoseconds, &ToInt64Microseconds, &ToInt64Milliseconds};

// ---------------------------------------------------------------------------
// Text form and grammar.

namespace {

// A display unit: its abbreviation, the number of fraction digits that
// resolve a quarter nanosecond in it, and 10 to that power.
struct DisplayUnit {
  std::string_view abbr;
  int precision;
  double scale;
};
constexpr DisplayUnit kDisplayNano = {"ns", 2, 1e2};
constexpr DisplayUnit kDisplayMicro = {"us", 5, 1e5};
constexpr DisplayUnit kDisplayMilli = {"ms", 8, 1e8};
constexpr DisplayUnit kDisplaySec = {"s", 11, 1e11};
constexpr std::string_view kDisplayMin = "m";
constexpr std::string_view kDisplayHour = "h";

// Fraction digits are never padded beyond this many.
constexpr int kMaxFractionDigits = 15;

// n followed by the unit, or nothing when n is 0.
void AppendWholeNumber(int64_t n, std::string_view unit, std::string* out) {
  if (n == 0) return;
  StrAppend(out, n, unit);
}

// x's integer part, then its fraction to the unit's precision with the
// trailing zeros dropped, then the unit; nothing when both are 0.
void AppendFractionalNumber(double x, DisplayUnit unit, std::string* out) {
  double int_part = 0;
  const double frac_part = std::modf(x, &int_part);
  const double fraction = std::round(frac_part * unit.scale);
  if (int_part == 0 && fraction == 0) return;
  StrAppend(out, static_cast<uint64_t>(int_part));
  if (fraction != 0) {
    char digits[numbers_internal::kFastToBufferSize];
    const char* end = numbers_internal::FastIntToBuffer(
        static_cast<uint64_t>(fraction), digits);
    const size_t length = static_cast<size_t>(end - digits);
    const size_t width =
        static_cast<size_t>(std::min(unit.precision, kMaxFractionDigits));
    // The fraction is not 0, so its trailing zeros end before its first
    // digit and the padding zeros stay.
    while (end[-1] == '0') --end;
    out->push_back('.');
    if (width > length) out->append(width - length, '0');
    out->append(digits, static_cast<size_t>(end - digits));
  }
  out->append(unit.abbr);
}

}  // namespace

std::string FormatDuration(Duration d) {
  constexpr Duration kMinDuration = MakeDuration(kInt64Min, uint32_t{0});
  if (d == kMinDuration) {
    // Its negation does not fit; this is its text.
    return "-2562047788015215h30m8s";
  }
  std::string s;
  if (d < ZeroDuration()) {
    s.append("-");
    d = -d;
  }
  if (d == InfiniteDuration()) {
    s.append("inf");
  } else if (GetRepHi(d) == 0) {
    const uint32_t ticks = GetRepLo(d);
    if (ticks < 4000) {
      AppendFractionalNumber(FDivDuration(d, Nanoseconds(1)), kDisplayNano, &s);
    } else if (ticks < 4000000) {
      AppendFractionalNumber(FDivDuration(d, Microseconds(1)), kDisplayMicro,
                             &s);
    } else {
      AppendFractionalNumber(FDivDuration(d, Milliseconds(1)), kDisplayMilli,
                             &s);
    }
  } else {
    AppendWholeNumber(IDivDuration(d, Hours(1), &d), kDisplayHour, &s);
    AppendWholeNumber(IDivDuration(d, Minutes(1), &d), kDisplayMin, &s);
    AppendFractionalNumber(FDivDuration(d, Seconds(1)), kDisplaySec, &s);
  }
  // Assigned as a count and a character: GCC 12's -Wrestrict misreads the
  // copy that assigning a literal inlines, as of C++20.
  if (s.empty() || s == "-") s.assign(1, '0');
  return s;
}

namespace {

// One number of the grammar: integer digits, then optionally '.' and
// fraction digits, of which only those that keep the scale within
// INT64_MAX / 10 count. Fails on no digits at all or an integer part above
// INT64_MAX.
bool ConsumeDurationNumber(std::string_view* text, int64_t* int_part,
                           int64_t* frac_part, int64_t* frac_scale) {
  *int_part = 0;
  size_t pos = 0;
  while (pos < text->size() &&
         ascii_isdigit(static_cast<unsigned char>((*text)[pos])))
    ++pos;
  const bool int_part_empty = pos == 0;
  // Digits only, so the parser fails just when the value exceeds INT64_MAX.
  if (!int_part_empty && !SimpleAtoi(text->substr(0, pos), int_part)) {
    return false;
  }
  *frac_part = 0;
  *frac_scale = 1;
  if (pos == text->size() || (*text)[pos] != '.') {
    text->remove_prefix(pos);
    return !int_part_empty;
  }
  ++pos;
  for (; pos < text->size() &&
         ascii_isdigit(static_cast<unsigned char>((*text)[pos]));
       ++pos) {
    if (*frac_scale <= kInt64Max / 10) {
      *frac_part = *frac_part * 10 + ((*text)[pos] - '0');
      *frac_scale *= 10;
    }
  }
  text->remove_prefix(pos);
  return !int_part_empty || *frac_scale != 1;
}

// One unit of the grammar; "ms" wins over "m" followed by anything else.
bool ConsumeDurationUnit(std::string_view* text, Duration* unit) {
  if (text->size() >= 2) {
    const std::string_view two = text->substr(0, 2);
    const struct {
      std::string_view name;
      Duration unit;
    } kTwoCharUnits[] = {{"ns", Nanoseconds(1)},
                         {"us", Microseconds(1)},
                         {"ms", Milliseconds(1)}};
    for (const auto& u : kTwoCharUnits) {
      if (two == u.name) {
        *unit = u.unit;
        text->remove_prefix(2);
        return true;
      }
    }
  }
  if (text->empty()) return false;
  switch ((*text)[0]) {
    case 'h':
      *unit = Hours(1);
      break;
    case 'm':
      *unit = Minutes(1);
      break;
    case 's':
      *unit = Seconds(1);
      break;
    default:
      return false;
  }
  text->remove_prefix(1);
  return true;
}

// frac / scale of a unit, computed exactly: the product of the unit's tick
// magnitude and frac always fits 128 bits, so long fractions of minutes and
// hours do not saturate on the way to a finite result.
Duration FractionOfUnit(int64_t frac, Duration unit, int64_t scale) {
  const NativeUint128 ticks = MakeU128Ticks(unit) *
                              static_cast<uint64_t>(frac) /
                              static_cast<uint64_t>(scale);
  return MakeDurationFromU128(ticks, false);
}

}  // namespace

bool ParseDuration(std::string_view dur_string, Duration* d) {
  int sign = 1;
  if (!dur_string.empty() &&
      (dur_string.front() == '-' || dur_string.front() == '+')) {
    sign = dur_string.front() == '-' ? -1 : 1;
    dur_string.remove_prefix(1);
  }
  if (dur_string.empty()) return false;

  if (dur_string == "0") {
    *d = ZeroDuration();
    return true;
  }
  if (dur_string == "inf") {
    *d = sign * InfiniteDuration();
    return true;
  }

  Duration dur;
  while (!dur_string.empty()) {
    int64_t int_part;
    int64_t frac_part;
    int64_t frac_scale;
    Duration unit;
    if (!ConsumeDurationNumber(&dur_string, &int_part, &frac_part,
                               &frac_scale) ||
        !ConsumeDurationUnit(&dur_string, &unit)) {
      return false;
    }
    if (int_part != 0) dur += sign * int_part * unit;
    if (frac_part != 0) {
      const Duration fraction = FractionOfUnit(frac_part, unit, frac_scale);
      dur += sign < 0 ? -fraction : fraction;
    }
  }
  *d = dur;
  return true;
}

bool OlvtParseFlag(std::string_view text, Duration* dst, std::string*) {
  return ParseDuration(text, dst);
}

std::string OlvtUnparseFlag(Duration d) { return FormatDuration(d); }

bool ParseFlag(const std::string& text, Duration* dst, std::string*) {
  return ParseDuration(text, dst);
}

std::string UnparseFlag(Duration d) { return FormatDuration(d); }

OLVT_NAMESPACE_END
}  // namespace olvt
