// Floating-point conversions: exact fixed notation with 64- and 128-bit
// fixed point (and the big-number expansion for the extremes), a fast path
// for scientific and general notation, exact hexadecimal notation, and a
// locale-independent C library fallback for what the fast path refuses.

#include "olvt/strings/internal/str_format_float.h"

#include <locale.h>

#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "olvt/numeric/int128.h"
#include "olvt/strings/internal/str_format_decimal.h"
#include "olvt/strings/numbers.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace str_format_internal {
namespace {

using u128 = unsigned __int128;

// Scientific and general notation handle fewer significant digits than this
// themselves; more go to the C library.
constexpr int kMaxFastPrecision = 40;

// Initial size of the fallback's text; a longer result is redone once at
// its reported length.
constexpr size_t kFallbackInitialSize = 512;

// Digits of v (at least one) written at out; returns the end.
char* PutInteger(u128 v, char* out) {
  if (v <= UINT64_MAX) {
    return numbers_internal::FastIntToBuffer(static_cast<uint64_t>(v), out);
  }
  char tmp[40];
  int n = 0;
  while (v != 0) {
    tmp[n++] = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  }
  for (int i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
  return out + n;
}

int BitWidth(u128 v) {
  int n = 0;
  while (v != 0) {
    ++n;
    v >>= 1;
  }
  return n;
}

// Sign, prefix, body, trailing zeros and suffix, padded to the width: spaces
// before (no '-' or '0' flag), zeros between prefix and body ('0' without
// '-'), or spaces after ('-'). Lengths are summed in 64 bits.
void FinalPrint(const FormatState& state, std::string_view prefix,
                std::string_view body, size_t zeros, std::string_view suffix) {
  FormatSinkImpl* sink = state.sink;
  const FormatConversionSpecImpl& conv = state.conv;
  uint64_t total = uint64_t{prefix.size()} + body.size() + zeros +
                   suffix.size() + (state.sign_char != 0 ? 1 : 0);
  uint64_t fill = 0;
  if (conv.width() >= 0 && static_cast<uint64_t>(conv.width()) > total) {
    fill = static_cast<uint64_t>(conv.width()) - total;
  }
  const bool left = conv.has_left_flag();
  const bool zero = !left && conv.has_zero_flag();
  if (!left && !zero) sink->Append(fill, ' ');
  if (state.sign_char != 0) sink->Append(1, state.sign_char);
  sink->Append(prefix);
  if (zero) sink->Append(fill, '0');
  sink->Append(body);
  sink->Append(zeros, '0');
  sink->Append(suffix);
  if (left) sink->Append(fill, ' ');
}

// Adds one to the decimal digits ending before end, skipping a point; the
// caller keeps a guard '0' before the first digit for a carry out.
void RoundUp(char* end) {
  char* p = end - 1;
  for (;;) {
    if (*p == '.') {
      --p;
      continue;
    }
    if (*p == '9') {
      *p-- = '0';
      continue;
    }
    ++*p;
    return;
  }
}

// ---- Fixed notation ----

template <typename Float>
void FormatFixed(typename FloatTraits<Float>::Mantissa mant, int exp2,
                 const FormatState& state) {
  // Guard, up to 39 integer digits, the point and up to 124 fraction digits.
  char buf[1 + 40 + 1 + 128];
  buf[0] = '0';
  char* p = buf + 1;
  size_t zeros = 0;
  if (mant == 0) {
    *p++ = '0';
    if (state.ShouldPrintDot()) *p++ = '.';
    zeros = state.precision;
  } else if (exp2 >= 0) {
    if (BitWidth(mant) + exp2 > 128) {
      FormatHugeInteger(uint128(u128{mant}), exp2, state);
      return;
    }
    p = PutInteger(u128{mant} << exp2, p);
    if (state.ShouldPrintDot()) *p++ = '.';
    zeros = state.precision;
  } else {
    const int n = -exp2;
    if (n > 124) {
      // The integer part is zero: no format has more than 124 digits.
      FormatTinyFraction(uint128(u128{mant}), n, state);
      return;
    }
    const u128 m = mant;
    p = PutInteger(n >= 128 ? 0 : m >> n, p);
    if (state.ShouldPrintDot()) *p++ = '.';
    const u128 mask = (u128{1} << n) - 1;
    u128 frac = m & mask;
    size_t produced = 0;
    if (n <= 60) {
      // 64-bit fixed point: frac * 10 stays below 2^64.
      uint64_t f = static_cast<uint64_t>(frac);
      const uint64_t mask64 = static_cast<uint64_t>(mask);
      while (f != 0 && produced < state.precision) {
        f *= 10;
        *p++ = static_cast<char>('0' + (f >> n));
        f &= mask64;
        ++produced;
      }
      frac = f;
    } else {
      while (frac != 0 && produced < state.precision) {
        frac *= 10;
        *p++ = static_cast<char>('0' + static_cast<int>(frac >> n));
        frac &= mask;
        ++produced;
      }
    }
    zeros = state.precision - produced;
    if (frac != 0) {
      const u128 half = u128{1} << (n - 1);
      char last = p[-1] == '.' ? p[-2] : p[-1];
      if (frac > half || (frac == half && ((last - '0') & 1) != 0)) {
        RoundUp(p);
      }
    }
  }
  const char* start = buf[0] == '0' ? buf + 1 : buf;
  FinalPrint(state, {}, std::string_view(start, static_cast<size_t>(p - start)),
             zeros, {});
}

// ---- Scientific and general notation ----

// The first count significant digits (count at most kMaxFastPrecision),
// rounded half to even, and the decimal exponent of the first. False when
// the value lies outside the fast path's exponent window.
template <typename Float>
bool SignificantDigits(typename FloatTraits<Float>::Mantissa mant, int exp2,
                       int count, char* digits, int* exp10) {
  using Traits = FloatTraits<Float>;
  if (mant == 0) {
    std::memset(digits, '0', static_cast<size_t>(count));
    *exp10 = 0;
    return true;
  }
  if (exp2 > Traits::kFastMaxExp2 || exp2 < Traits::kFastMinExp2) return false;
  const int n = exp2 < 0 ? -exp2 : 0;
  const u128 m = mant;
  const u128 integer = exp2 >= 0 ? m << exp2 : (n >= 128 ? 0 : m >> n);
  const u128 mask = n == 0 ? 0 : (u128{1} << n) - 1;
  u128 frac = exp2 >= 0 ? 0 : m & mask;

  int have = 0;
  int round_digit = 0;
  bool sticky = false;
  if (integer != 0) {
    char int_digits[40];
    const int len =
        static_cast<int>(PutInteger(integer, int_digits) - int_digits);
    *exp10 = len - 1;
    const int take = len < count ? len : count;
    std::memcpy(digits, int_digits, static_cast<size_t>(take));
    have = take;
    if (len > count) {
      round_digit = int_digits[count] - '0';
      for (int i = count + 1; i < len && !sticky; ++i) {
        sticky = int_digits[i] != '0';
      }
      sticky = sticky || frac != 0;
      have = count + 1;  // the round digit is taken
    }
  } else {
    int x = 0;
    int d = 0;
    do {
      frac *= 10;
      d = static_cast<int>(frac >> n);
      frac &= mask;
      --x;
    } while (d == 0);
    *exp10 = x;
    digits[have++] = static_cast<char>('0' + d);
  }
  if (have <= count) {
    while (have < count) {
      frac *= 10;
      digits[have++] = static_cast<char>('0' + static_cast<int>(frac >> n));
      frac &= mask;
    }
    frac *= 10;
    round_digit = static_cast<int>(frac >> n);
    frac &= mask;
    sticky = frac != 0;
  }
  const bool odd = ((digits[count - 1] - '0') & 1) != 0;
  if (round_digit > 5 || (round_digit == 5 && (sticky || odd))) {
    int i = count - 1;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i >= 0) {
      ++digits[i];
    } else {
      // All nines: the result is 10^(exponent + 1).
      digits[0] = '1';
      ++*exp10;
    }
  }
  return true;
}

// 'e' or 'E', the sign, and at least two exponent digits.
std::string_view PutExponent(int x, bool upper, char* out) {
  char* p = out;
  *p++ = upper ? 'E' : 'e';
  *p++ = x < 0 ? '-' : '+';
  const uint32_t mag = static_cast<uint32_t>(x < 0 ? -x : x);
  if (mag < 10) *p++ = '0';
  p = numbers_internal::FastIntToBuffer(mag, p);
  return std::string_view(out, static_cast<size_t>(p - out));
}

template <typename Float>
bool FormatE(typename FloatTraits<Float>::Mantissa mant, int exp2,
             const FormatState& state, bool upper) {
  if (state.precision >= kMaxFastPrecision) return false;
  const int count = static_cast<int>(state.precision) + 1;
  char digits[kMaxFastPrecision + 1];
  int x = 0;
  if (!SignificantDigits<Float>(mant, exp2, count, digits, &x)) return false;
  char body[kMaxFastPrecision + 2];
  char* p = body;
  *p++ = digits[0];
  if (state.ShouldPrintDot()) *p++ = '.';
  std::memcpy(p, digits + 1, static_cast<size_t>(count - 1));
  p += count - 1;
  char exp_text[3 + numbers_internal::kFastToBufferSize];
  FinalPrint(state, {}, std::string_view(body, static_cast<size_t>(p - body)),
             0, PutExponent(x, upper, exp_text));
  return true;
}

template <typename Float>
bool FormatG(typename FloatTraits<Float>::Mantissa mant, int exp2,
             const FormatState& state, bool upper) {
  const size_t s = state.precision == 0 ? 1 : state.precision;
  if (s - 1 >= kMaxFastPrecision) return false;
  const int count = static_cast<int>(s);
  char digits[kMaxFastPrecision + 1];
  int x = 0;
  if (!SignificantDigits<Float>(mant, exp2, count, digits, &x)) return false;
  const bool alt = state.conv.has_alt_flag();
  // "0." and up to three zeros, the digits, a point.
  char body[kMaxFastPrecision + 8];
  char* p = body;
  const bool exponent_form = x < -4 || x >= count;
  if (exponent_form) {
    *p++ = digits[0];
    *p++ = '.';
    std::memcpy(p, digits + 1, static_cast<size_t>(count - 1));
    p += count - 1;
  } else if (x >= 0) {
    std::memcpy(p, digits, static_cast<size_t>(x + 1));
    p += x + 1;
    *p++ = '.';
    std::memcpy(p, digits + x + 1, static_cast<size_t>(count - 1 - x));
    p += count - 1 - x;
  } else {
    *p++ = '0';
    *p++ = '.';
    for (int i = 0; i < -x - 1; ++i) *p++ = '0';
    std::memcpy(p, digits, static_cast<size_t>(count));
    p += count;
  }
  if (!alt) {
    while (p[-1] == '0') --p;
    if (p[-1] == '.') --p;
  }
  char exp_text[3 + numbers_internal::kFastToBufferSize];
  std::string_view suffix;
  if (exponent_form) suffix = PutExponent(x, upper, exp_text);
  FinalPrint(state, {}, std::string_view(body, static_cast<size_t>(p - body)),
             0, suffix);
  return true;
}

// ---- Hexadecimal notation ----

template <typename Float>
void FormatA(typename FloatTraits<Float>::Mantissa mant, int exp2,
             const FormatState& state, bool upper, bool has_precision) {
  using Traits = FloatTraits<Float>;
  constexpr int kHex = Traits::kHexDigits;
  constexpr int kFracBits = 4 * kHex;
  const char* const digit_chars =
      upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // t holds the leading digit above kFracBits fraction bits.
  u128 t = 0;
  int exponent = 0;
  if (mant != 0) {
    t = u128{mant} << (kFracBits - (Traits::kDigits - 1));
    exponent = exp2 + Traits::kDigits - 1;
    if (exponent < Traits::kSubnormalExponent) {
      // Subnormal: align to the smallest normal exponent; the low bits
      // shifted out are zeros.
      t >>= Traits::kSubnormalExponent - exponent;
      exponent = Traits::kSubnormalExponent;
    }
  }
  int places = kHex;  // fraction places held in t
  if (has_precision && state.precision < static_cast<size_t>(kHex)) {
    const int keep = static_cast<int>(state.precision);
    const int cut = 4 * (kHex - keep);
    const u128 rem = t & ((u128{1} << cut) - 1);
    const u128 half = u128{1} << (cut - 1);
    t >>= cut;
    if (rem > half || (rem == half && (t & 1) != 0)) ++t;
    places = keep;
  }
  const int leading = static_cast<int>(t >> (4 * places));
  u128 frac = places == 0 ? 0 : t & ((u128{1} << (4 * places)) - 1);

  char body[2 + 1 + 32];
  char* p = body;
  *p++ = digit_chars[leading];
  size_t zeros = 0;
  const bool dot = (has_precision && state.precision > 0) ||
                   (!has_precision && frac != 0) || state.conv.has_alt_flag();
  if (dot) *p++ = '.';
  if (has_precision) {
    for (int i = places - 1; i >= 0; --i) {
      *p++ = digit_chars[static_cast<int>((frac >> (4 * i)) & 0xF)];
    }
    zeros = state.precision - static_cast<size_t>(places);
  } else {
    for (int i = places - 1; i >= 0 && frac != 0; --i) {
      *p++ = digit_chars[static_cast<int>((frac >> (4 * i)) & 0xF)];
      frac &= (u128{1} << (4 * i)) - 1;
    }
  }
  char suffix[2 + numbers_internal::kFastToBufferSize];
  char* s = suffix;
  *s++ = upper ? 'P' : 'p';
  *s++ = exponent < 0 ? '-' : '+';
  s = numbers_internal::FastIntToBuffer(
      static_cast<uint32_t>(exponent < 0 ? -exponent : exponent), s);
  FinalPrint(state, upper ? "0X" : "0x",
             std::string_view(body, static_cast<size_t>(p - body)), zeros,
             std::string_view(suffix, static_cast<size_t>(s - suffix)));
}

// ---- C library fallback ----

// The C locale, made once; selected for the calling thread only around
// each fallback call, so the process's LC_NUMERIC never reaches the text.
locale_t CLocale() {
  static const locale_t kLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
  return kLocale;
}

int FormatInCLocale(char* buf, size_t size, const char* format, ...) {
  const locale_t c = CLocale();
  locale_t previous = c != locale_t{} ? uselocale(c) : locale_t{};
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buf, size, format, args);
  va_end(args);
  if (previous != locale_t{}) uselocale(previous);
  return n;
}

template <typename Float>
bool Fallback(Float v, const FormatConversionSpecImpl& conv,
              FormatSinkImpl* sink) {
  std::string format = "%" + FlagsToString(conv.flags()) + "*.*";
  if (std::is_same<Float, long double>::value) format += 'L';
  format += FormatConversionCharToChar(conv.conversion_char());
  const int width = conv.width() < 0 ? 0 : conv.width();
  const int precision = conv.precision() < 0 ? -1 : conv.precision();
  std::string out(kFallbackInitialSize, '\0');
  int n =
      FormatInCLocale(&out[0], out.size(), format.c_str(), width, precision, v);
  if (n < 0) return false;
  if (static_cast<size_t>(n) >= out.size()) {
    out.resize(static_cast<size_t>(n) + 1);
    n = FormatInCLocale(&out[0], out.size(), format.c_str(), width, precision,
                        v);
    if (n < 0) return false;
  }
  sink->Append(std::string_view(out.data(), static_cast<size_t>(n)));
  return true;
}

template <typename Float>
bool FloatToSink(Float v, const FormatConversionSpecImpl& conv,
                 FormatSinkImpl* sink) {
  using Traits = FloatTraits<Float>;
  const FormatConversionChar c = conv.conversion_char();
  if (!FormatConversionCharIsFloat(c)) return false;
  const bool upper = FormatConversionCharIsUpper(c);

  char sign = 0;
  Float magnitude = v;
  if (std::signbit(v)) {
    sign = '-';
    magnitude = -v;
  } else if (conv.has_show_pos_flag()) {
    sign = '+';
  } else if (conv.has_sign_col_flag()) {
    sign = ' ';
  }

  if (std::isnan(v) || std::isinf(v)) {
    char text[4] = {sign, 0, 0, 0};
    const char* word =
        std::isnan(v) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
    std::memcpy(text + (sign != 0 ? 1 : 0), word, 3);
    return sink->PutPaddedString(std::string_view(text, sign != 0 ? 4 : 3),
                                 conv.width(), -1, conv.has_left_flag());
  }

  int exp = 0;
  const Float fr = std::frexp(magnitude, &exp);
  const auto mant =
      static_cast<typename Traits::Mantissa>(std::ldexp(fr, Traits::kDigits));
  const int exp2 = exp - Traits::kDigits;

  const bool has_precision = conv.precision() >= 0;
  const FormatState state{
      sign, has_precision ? static_cast<size_t>(conv.precision()) : 6, conv,
      sink};

  switch (c) {
    case FormatConversionChar::f:
    case FormatConversionChar::F:
      FormatFixed<Float>(mant, exp2, state);
      return true;
    case FormatConversionChar::e:
    case FormatConversionChar::E:
      if (FormatE<Float>(mant, exp2, state, upper)) return true;
      return Fallback(v, conv, sink);
    case FormatConversionChar::g:
    case FormatConversionChar::G:
      if (FormatG<Float>(mant, exp2, state, upper)) return true;
      return Fallback(v, conv, sink);
    default:
      FormatA<Float>(mant, exp2, state, upper, has_precision);
      return true;
  }
}

}  // namespace

bool ConvertFloatImpl(float v, const FormatConversionSpecImpl& conv,
                      FormatSinkImpl* sink) {
  return FloatToSink<double>(v, conv, sink);
}

bool ConvertFloatImpl(double v, const FormatConversionSpecImpl& conv,
                      FormatSinkImpl* sink) {
  return FloatToSink<double>(v, conv, sink);
}

bool ConvertFloatImpl(long double v, const FormatConversionSpecImpl& conv,
                      FormatSinkImpl* sink) {
  return FloatToSink<long double>(v, conv, sink);
}

}  // namespace str_format_internal
OLVT_NAMESPACE_END
}  // namespace olvt
