// The formatting engine: strftime-like formats over an instant in a zone,
// with the common conversions and the extensions (64-bit years, offsets
// with colons, fractional seconds) rendered here and everything else
// handed to the C library's strftime in segments.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <utility>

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

// The text being formatted. It stays in a buffer on the stack while it
// fits, as the text of any format of a few conversions does, so that the
// result is allocated once, at its final length; longer text moves to the
// heap, doubling.
class FormatBuffer {
 public:
  FormatBuffer() = default;
  FormatBuffer(const FormatBuffer&) = delete;
  FormatBuffer& operator=(const FormatBuffer&) = delete;

  // Room for n more characters, which the caller writes.
  char* Extend(std::size_t n) {
    if (n > capacity_ - size_) Grow(n);
    char* const p = data_ + size_;
    size_ += n;
    return p;
  }
  void push_back(char c) { *Extend(1) = c; }
  void append(const char* p, std::size_t n) {
    char* const out = Extend(n);
    // Literal text between conversions is mostly a character or two,
    // cheaper copied here than through a call of memcpy.
    if (n <= kShortText) {
      for (std::size_t i = 0; i != n; ++i) out[i] = p[i];
    } else {
      std::memcpy(out, p, n);
    }
  }
  void append(const char* s) { append(s, std::strlen(s)); }
  void append(std::size_t n, char c) {
    if (n != 0) std::memset(Extend(n), c, n);
  }

  std::string str() const { return std::string(data_, size_); }

 private:
  void Grow(std::size_t n) {
    std::size_t capacity = 2 * capacity_;
    if (capacity - size_ < n) capacity = size_ + n;
    std::unique_ptr<char[]> heap(new char[capacity]);
    std::memcpy(heap.get(), data_, size_);
    heap_ = std::move(heap);
    data_ = heap_.get();
    capacity_ = capacity;
  }

  static constexpr std::size_t kShortText = 8;
  // Longer than the RFC 3339 and RFC 1123 texts and most log formats.
  static constexpr std::size_t kLocalCapacity = 256;
  char local_[kLocalCapacity];
  char* data_ = local_;
  std::size_t size_ = 0;
  std::size_t capacity_ = kLocalCapacity;
  std::unique_ptr<char[]> heap_;
};

// Writes v of 0..99 as two digits at p; the end of what was written.
char* WriteTwoDigits(char* p, int v) {
  p[0] = static_cast<char>('0' + v / 10);
  p[1] = static_cast<char>('0' + v % 10);
  return p + 2;
}

// v in decimal, zero-padded to width characters (a '-' counted).
void AppendInt64(FormatBuffer* out, std::int_fast64_t v, int width) {
  if (0 <= v && v < 10000 && width <= 4) {
    // The years of four digits or fewer, in 32-bit arithmetic.
    std::uint32_t u = static_cast<std::uint32_t>(v);
    const int digits = u < 10 ? 1 : u < 100 ? 2 : u < 1000 ? 3 : 4;
    const int n = width > digits ? width : digits;
    char* const begin = out->Extend(static_cast<std::size_t>(n));
    for (char* p = begin + n; p != begin; u /= 10) {
      *--p = static_cast<char>('0' + u % 10);
    }
    return;
  }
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
  out->append(p, static_cast<std::size_t>(end - p));
}

// v of 0..99 as two digits.
inline void AppendTwoDigits(FormatBuffer* out, int v) {
  WriteTwoDigits(out->Extend(2), v);
}

// The offset in one of four modes: "" (+hhmm), ":" (+hh:mm), ":*"
// (+hh:mm:ss) and ":*:" (+hh, then :mm and :ss only when not zero).
void AppendUtcOffset(FormatBuffer* out, int offset, const char* mode) {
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
  char buf[sizeof("+hh:mm:ss")];
  char* p = buf;
  *p++ = sign;
  p = WriteTwoDigits(p, hh);
  if (with_minutes) {
    if (sep != '\0') *p++ = sep;
    p = WriteTwoDigits(p, mm);
  }
  if (with_seconds) {
    *p++ = sep;
    p = WriteTwoDigits(p, ss);
  }
  out->append(buf, static_cast<std::size_t>(p - buf));
}

// Weeks of the year 0..53, weeks starting on first_weekday; days before
// the first such day are in week 0. The year's cycle position keeps the
// arithmetic small.
int WeekOfYear(const civil_day& cd, weekday first_weekday) {
  const civil_day d(cd.year() % 400, cd.month(), cd.day());
  return static_cast<int>(
      (d - prev_weekday(civil_day(civil_year(d)), first_weekday)) / 7);
}

// strftime returns 0 both when its text does not fit and when the text is
// empty (%p in a locale without AM/PM). The segment is rendered behind
// this byte, which is dropped afterwards, so that the text is never empty
// and 0 can only mean that it did not fit.
constexpr char kStrftimeSentinel = '.';
// The buffer on the stack that a segment is rendered into first; the
// names and numbers of a few conversions fit.
constexpr std::size_t kStrftimeLocalBuffer = 256;

// Appends strftime's rendering of [begin, end) for tm, in a buffer on the
// stack and then on the heap, doubling until the text fits. A text too
// large for memory fails as the allocation of its buffer does; the
// doubling reaches no size that overflows, as no allocation of half the
// address space succeeds.
void AppendWithStrftime(const char* begin, const char* end, const std::tm& tm,
                        FormatBuffer* out) {
  std::string segment(1, kStrftimeSentinel);
  segment.append(begin, end);
  char local[kStrftimeLocalBuffer];
  std::size_t n = std::strftime(local, sizeof(local), segment.c_str(), &tm);
  if (n != 0) {
    out->append(local + 1, n - 1);
    return;
  }
  for (std::size_t size = 2 * sizeof(local);; size *= 2) {
    // Not zeroed: strftime touches only what it writes.
    const std::unique_ptr<char[]> heap(new char[size]);
    n = std::strftime(heap.get(), size, segment.c_str(), &tm);
    if (n != 0) {
      out->append(heap.get() + 1, n - 1);
      return;
    }
  }
}

// Reads an integer of [dp, end) of at most width characters (any, for 0),
// '-' counted, within [min, max]; the end of what was read, or null.
const char* ParseIntField(const char* dp, const char* end, int width, int min,
                          int max, int* vp) {
  if (dp == nullptr || dp == end) return nullptr;
  const char* const bp = dp;
  const bool neg = *dp == '-';
  if (neg) {
    ++dp;
    if (width == 1) return nullptr;
  }
  const char* const digits = dp;
  int value = 0;
  while (dp != end && *dp >= '0' && *dp <= '9' &&
         (width <= 0 || dp - bp < width)) {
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

// Writes the fraction's 15 digits without trailing zeros at p, for a
// fraction that is not zero; the end of what was written.
char* WriteFraction15(char* p, std::int_fast64_t fs) {
  int n = kFemtoDigits;
  while (fs % 10 == 0) {
    fs /= 10;
    --n;
  }
  for (int i = n - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + fs % 10);
    fs /= 10;
  }
  return p + n;
}

// Appends the fraction's 15 digits without trailing zeros; nothing for
// zero. Returns whether it appended any.
bool AppendFraction15(FormatBuffer* out, std::int_fast64_t fs) {
  if (fs == 0) return false;
  char buf[kFemtoDigits];
  out->append(buf, static_cast<std::size_t>(WriteFraction15(buf, fs) - buf));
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
void AppendFractionDigits(FormatBuffer* out, std::int_fast64_t fs, int n) {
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

// A conversion the engine renders itself, as recognised in the format.
struct Conversion {
  enum Kind {
    kNative,        // one of "YmdeFUuWwHMSTzZs%", in `native`
    kOffset,        // %:z and its kin, %Ez, %E*z: the offset in `mode`
    kLiteralT,      // %ET
    kFullSeconds,   // %E*S
    kFullFraction,  // %E*f
    kYear4,         // %E4Y
    kSeconds,       // %E#S, # in `digits`
    kFraction,      // %E#f, # in `digits`
  };
  Kind kind = kNative;
  char native = '\0';
  const char* mode = "";
  int digits = 0;
};

// The offset modes of %:z, %::z and %:::z, by the number of colons.
constexpr const char* kColonModes[] = {":", ":*", ":*:"};

// At c, just after an unescaped '%' (and before end): the conversion the
// engine renders and the end of its text, or null when it stays for
// strftime.
const char* MatchNative(const char* c, Conversion* conv) {
  if (!IsNativeConversion(*c)) return nullptr;
  conv->kind = Conversion::kNative;
  conv->native = *c;
  return c + 1;
}

const char* MatchColonOffset(const char* c, const char* end, Conversion* conv) {
  int colons = 0;
  const char* p = c;
  while (p != end && *p == ':' && colons < 3) {
    ++p;
    ++colons;
  }
  if (colons == 0 || p == end || *p != 'z') return nullptr;
  conv->kind = Conversion::kOffset;
  conv->mode = kColonModes[colons - 1];
  return p + 1;
}

// The %E extensions; other %E forms stay pending for strftime.
const char* MatchExtension(const char* c, const char* end, Conversion* conv) {
  if (*c != 'E' || c + 1 == end) return nullptr;
  const char* const e = c + 1;
  if (*e == 'T') {
    conv->kind = Conversion::kLiteralT;
    return e + 1;
  }
  if (*e == 'z') {
    conv->kind = Conversion::kOffset;
    conv->mode = ":";
    return e + 1;
  }
  if (*e == '*' && e + 1 != end) {
    switch (e[1]) {
      case 'z':
        conv->kind = Conversion::kOffset;
        conv->mode = ":*";
        return e + 2;
      case 'S':
        conv->kind = Conversion::kFullSeconds;
        return e + 2;
      case 'f':
        conv->kind = Conversion::kFullFraction;
        return e + 2;
      default:
        return nullptr;
    }
  }
  if (*e == '4' && e + 1 != end && e[1] == 'Y') {
    conv->kind = Conversion::kYear4;
    return e + 2;
  }
  if (*e >= '0' && *e <= '9') {
    int n = 0;
    const char* const np = ParseIntField(e, end, 0, 0, kMaxFractionWidth, &n);
    if (np == nullptr || np == end || (*np != 'S' && *np != 'f')) {
      return nullptr;
    }
    conv->kind = (*np == 'S') ? Conversion::kSeconds : Conversion::kFraction;
    conv->digits = n;
    return np + 1;
  }
  return nullptr;
}

const char* MatchConversion(const char* c, const char* end, Conversion* conv) {
  if (const char* next = MatchNative(c, conv)) return next;
  if (const char* next = MatchColonOffset(c, end, conv)) return next;
  return MatchExtension(c, end, conv);
}

// One run of the engine over a format: the lookup of the instant, the
// output, and the three regions of the format (emitted, pending text for
// strftime that holds nothing rendered here, and unexamined).
class Formatter {
 public:
  Formatter(const time_point<seconds>& tp, const femtoseconds& fs,
            const time_zone& tz, FormatBuffer* out)
      : tp_(tp), femtos_(fs.count()), al_(tz.lookup(tp)), out_(out) {}

  void Run(const char* begin, const char* end);

 private:
  // Steps of the scan.
  void EmitOrdinaryText();
  bool AtUnescapedConversion();
  void Flush(const char* segment_end);
  void Render(const Conversion& conv);
  void RenderNative(char c);

  // The conversions.
  void Year() { AppendInt64(out_, cs().year(), 0); }
  void Month() { AppendTwoDigits(out_, cs().month()); }
  void Day() { AppendTwoDigits(out_, cs().day()); }
  void SpacePaddedDay();
  void IsoDate();
  void Hour() { AppendTwoDigits(out_, cs().hour()); }
  void Minute() { AppendTwoDigits(out_, cs().minute()); }
  void Second() { AppendTwoDigits(out_, cs().second()); }
  void IsoTime();
  void WeekOfYearFrom(weekday first) {
    AppendTwoDigits(out_, WeekOfYear(civil_day(cs()), first));
  }
  void WeekdayFromMonday();
  void WeekdayFromSunday();
  void Offset(const char* mode) { AppendUtcOffset(out_, al_.offset, mode); }
  void Abbreviation() { out_->append(al_.abbr); }
  void UnixSeconds() { AppendInt64(out_, tp_.time_since_epoch().count(), 0); }
  void Percent() { out_->push_back('%'); }
  void LiteralT() { out_->push_back('T'); }
  void FullSeconds();
  void FullFraction();
  void Year4() { AppendInt64(out_, cs().year(), 4); }
  void FixedSeconds(int digits);
  void FixedFraction(int digits) {
    AppendFractionDigits(out_, femtos_, digits);
  }

  const civil_second& cs() const { return al_.civil; }
  // The struct tm costs a weekday and a day of the year: made only when
  // strftime or %u and %w need it.
  const std::tm& Tm();

  const time_point<seconds> tp_;
  const std::int_fast64_t femtos_;
  const time_zone::instant_fields al_;
  FormatBuffer* const out_;
  std::tm tm_;
  bool have_tm_ = false;

  const char* pending_ = nullptr;
  const char* cur_ = nullptr;
  const char* end_ = nullptr;
};

void Formatter::Run(const char* begin, const char* end) {
  pending_ = cur_ = begin;
  end_ = end;
  while (cur_ != end_) {
    EmitOrdinaryText();
    if (!AtUnescapedConversion()) continue;
    Conversion conv;
    const char* const next = MatchConversion(cur_, end_, &conv);
    // Anything else stays pending; scanning goes on after the '%'.
    if (next == nullptr) continue;
    Flush(cur_ - 1);
    Render(conv);
    pending_ = cur_ = next;
  }
  if (pending_ != end_) AppendWithStrftime(pending_, end_, Tm(), out_);
}

// Ordinary text up to the next '%' goes straight out when it starts the
// pending region.
void Formatter::EmitOrdinaryText() {
  // Scanned in a local: stores of output characters could otherwise alias
  // the members and reload them at every step.
  const char* const start = cur_;
  const char* const end = end_;
  const char* cur = start;
  while (cur != end && *cur != '%') ++cur;
  cur_ = cur;
  if (cur != start && pending_ == start) {
    out_->append(start, static_cast<std::size_t>(cur - start));
    pending_ = cur;
  }
}

// Spans a run of percent signs: pairs at the start of the pending region
// are literal percents, and so is a single one that ends the format.
// Whether the run ends in an unescaped '%' before a conversion at cur_.
bool Formatter::AtUnescapedConversion() {
  const char* const percent = cur_;
  const char* const end = end_;
  const char* cur = percent;
  while (cur != end && *cur == '%') ++cur;
  cur_ = cur;
  const std::size_t run = static_cast<std::size_t>(cur - percent);
  if (run != 0 && pending_ == percent) {
    const std::size_t escaped = run / 2;
    out_->append(escaped, '%');
    pending_ += escaped * 2;
    if (run % 2 != 0 && cur == end) {
      out_->push_back('%');
      ++pending_;
    }
  }
  return cur != end && run % 2 != 0;
}

// The pending text before a conversion, through strftime.
void Formatter::Flush(const char* segment_end) {
  if (segment_end != pending_) {
    AppendWithStrftime(pending_, segment_end, Tm(), out_);
  }
}

void Formatter::Render(const Conversion& conv) {
  switch (conv.kind) {
    case Conversion::kNative:
      return RenderNative(conv.native);
    case Conversion::kOffset:
      return Offset(conv.mode);
    case Conversion::kLiteralT:
      return LiteralT();
    case Conversion::kFullSeconds:
      return FullSeconds();
    case Conversion::kFullFraction:
      return FullFraction();
    case Conversion::kYear4:
      return Year4();
    case Conversion::kSeconds:
      return FixedSeconds(conv.digits);
    case Conversion::kFraction:
      return FixedFraction(conv.digits);
  }
}

void Formatter::RenderNative(char c) {
  switch (c) {
    case 'Y':
      return Year();
    case 'm':
      return Month();
    case 'd':
      return Day();
    case 'e':
      return SpacePaddedDay();
    case 'F':
      return IsoDate();
    case 'H':
      return Hour();
    case 'M':
      return Minute();
    case 'S':
      return Second();
    case 'T':
      return IsoTime();
    case 'U':
      return WeekOfYearFrom(weekday::sunday);
    case 'W':
      return WeekOfYearFrom(weekday::monday);
    case 'u':
      return WeekdayFromMonday();
    case 'w':
      return WeekdayFromSunday();
    case 'z':
      return Offset("");
    case 'Z':
      return Abbreviation();
    case 's':
      return UnixSeconds();
    case '%':
      return Percent();
  }
}

void Formatter::SpacePaddedDay() {
  if (cs().day() < 10) {
    out_->push_back(' ');
    out_->push_back(static_cast<char>('0' + cs().day()));
  } else {
    Day();
  }
}

void Formatter::IsoDate() {
  Year();
  out_->push_back('-');
  Month();
  out_->push_back('-');
  Day();
}

void Formatter::IsoTime() {
  Hour();
  out_->push_back(':');
  Minute();
  out_->push_back(':');
  Second();
}

// Monday 1 .. Sunday 7.
void Formatter::WeekdayFromMonday() {
  const int wday = Tm().tm_wday;
  out_->push_back(static_cast<char>('0' + (wday == 0 ? 7 : wday)));
}

// Sunday 0 .. Saturday 6.
void Formatter::WeekdayFromSunday() {
  out_->push_back(static_cast<char>('0' + Tm().tm_wday));
}

// Seconds, then the fraction without trailing zeros when it is not zero.
void Formatter::FullSeconds() {
  Second();
  if (femtos_ != 0) {
    out_->push_back('.');
    AppendFraction15(out_, femtos_);
  }
}

// The fraction without trailing zeros, or "0".
void Formatter::FullFraction() {
  if (!AppendFraction15(out_, femtos_)) out_->push_back('0');
}

// Seconds, then for digits > 0 a '.' and that many fraction digits.
void Formatter::FixedSeconds(int digits) {
  Second();
  if (digits > 0) out_->push_back('.');
  FixedFraction(digits);
}

const std::tm& Formatter::Tm() {
  if (!have_tm_) {
    tm_ = ToTm(al_);
    have_tm_ = true;
  }
  return tm_;
}

// The RFC 3339 formats, which most callers use, are recognised by their
// text and written field by field, without the scan and its dispatch:
// the same characters the scan writes for them, for every instant.
constexpr char kRfc3339Full[] = "%Y-%m-%d%ET%H:%M:%E*S%Ez";
constexpr char kRfc3339Sec[] = "%Y-%m-%d%ET%H:%M:%S%Ez";

enum class FixedFormat { kNone, kRfc3339Full, kRfc3339Sec };

FixedFormat RecogniseFixedFormat(const char* begin, const char* end) {
  const std::size_t n = static_cast<std::size_t>(end - begin);
  if (n == sizeof(kRfc3339Full) - 1 &&
      std::memcmp(begin, kRfc3339Full, n) == 0) {
    return FixedFormat::kRfc3339Full;
  }
  if (n == sizeof(kRfc3339Sec) - 1 && std::memcmp(begin, kRfc3339Sec, n) == 0) {
    return FixedFormat::kRfc3339Sec;
  }
  return FixedFormat::kNone;
}

// The year as %Y writes it at p: any 64-bit value, '-' for negative ones.
char* WriteYear(char* p, std::int_fast64_t y) {
  if (1000 <= y && y <= 9999) {
    std::uint32_t u = static_cast<std::uint32_t>(y);
    for (int i = 3; i >= 0; --i, u /= 10) {
      p[i] = static_cast<char>('0' + u % 10);
    }
    return p + 4;
  }
  char buf[24];
  char* const end = buf + sizeof(buf);
  char* q = end;
  // Negate digit by digit: INT64_MIN has no positive counterpart.
  const bool neg = y < 0;
  do {
    const int digit = static_cast<int>(y % 10);
    *--q = static_cast<char>('0' + (neg ? -digit : digit));
    y /= 10;
  } while (y != 0);
  if (neg) *p++ = '-';
  const std::size_t n = static_cast<std::size_t>(end - q);
  std::memcpy(p, q, n);
  return p + n;
}

// The RFC 3339 text of the instant: "%Y-%m-%d%ET%H:%M:" then "%E*S" when
// full (else "%S"), then "%Ez".
std::string FormatRfc3339(const time_point<seconds>& tp, std::int_fast64_t fs,
                          const time_zone& tz, bool full) {
  const time_zone::instant_fields al = tz.lookup(tp);
  const civil_second& cs = al.civil;
  // A 20-character year, 15 fraction digits and the fields between.
  char buf[64];
  char* p = WriteYear(buf, cs.year());
  *p++ = '-';
  p = WriteTwoDigits(p, cs.month());
  *p++ = '-';
  p = WriteTwoDigits(p, cs.day());
  *p++ = 'T';
  p = WriteTwoDigits(p, cs.hour());
  *p++ = ':';
  p = WriteTwoDigits(p, cs.minute());
  *p++ = ':';
  p = WriteTwoDigits(p, cs.second());
  if (full && fs != 0) {
    *p++ = '.';
    p = WriteFraction15(p, fs);
  }
  // The offset in mode ":": +hh:mm, never minus zero.
  int offset = al.offset;
  char sign = '+';
  if (offset < 0) {
    sign = '-';
    offset = -offset;
  }
  const int hh = offset / 3600;
  const int mm = offset / 60 % 60;
  *p++ = (hh == 0 && mm == 0) ? '+' : sign;
  p = WriteTwoDigits(p, hh);
  *p++ = ':';
  p = WriteTwoDigits(p, mm);
  return std::string(buf, static_cast<std::size_t>(p - buf));
}

}  // namespace

std::string format(const char* begin, const char* end,
                   const time_point<seconds>& tp, const femtoseconds& fs,
                   const time_zone& tz) {
  switch (RecogniseFixedFormat(begin, end)) {
    case FixedFormat::kRfc3339Full:
      return FormatRfc3339(tp, fs.count(), tz, true);
    case FixedFormat::kRfc3339Sec:
      return FormatRfc3339(tp, fs.count(), tz, false);
    case FixedFormat::kNone:
      break;
  }
  FormatBuffer result;
  Formatter(tp, fs, tz, &result).Run(begin, end);
  return result.str();
}

std::string format(const std::string& format, const time_point<seconds>& tp,
                   const femtoseconds& fs, const time_zone& tz) {
  return detail::format(format.data(), format.data() + format.size(), tp, fs,
                        tz);
}

}  // namespace detail
}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt
