// Floating-point conversions of the formatter: f F e E g G a A for float,
// double and long double, printed exactly (fixed notation gives the exact
// decimal value rounded half to even, hexadecimal notation the exact bits).

#ifndef OLVT_STRINGS_INTERNAL_STR_FORMAT_FLOAT_H_
#define OLVT_STRINGS_INTERNAL_STR_FORMAT_FLOAT_H_

#include <cstdint>
#include <limits>
#include <type_traits>

#include "olvt/base/config.h"
#include "olvt/strings/internal/str_format_extension.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace str_format_internal {

// Everything the conversions need to know about a floating format, derived
// from std::numeric_limits, so that another long double format (x87 80-bit
// here, IEEE binary128 elsewhere) changes nothing else.
template <typename Float>
struct FloatTraits {
  // Significand bits, the implicit one included: 53, 64 (x87) or 113.
  static constexpr int kDigits = std::numeric_limits<Float>::digits;
  // frexp exponent of the smallest normal value: -1021, -16381.
  static constexpr int kMinExponent = std::numeric_limits<Float>::min_exponent;
  // Binary exponent of the leading digit of %a for subnormal values.
  static constexpr int kSubnormalExponent = kMinExponent - 1;
  // Hex places that hold every fraction bit: 13, 16 or 28.
  static constexpr int kHexDigits = (kDigits - 1 + 3) / 4;
  // The e and g fast path: the integer part fits 128 bits and the fraction
  // leaves room to multiply by 10 in 128 bits.
  static constexpr int kFastMaxExp2 = 128 - kDigits;
  static constexpr int kFastMinExp2 = -124;
  // The integer type that holds a significand.
  using Mantissa =
      std::conditional_t<(kDigits <= 64), uint64_t, unsigned __int128>;
  static_assert(std::numeric_limits<Float>::radix == 2, "binary formats only");
  static_assert(kDigits <= 124, "the fixed-point paths need 4 spare bits");
};

// Prints v under conv (one of f F e E g G a A) into sink. False for any
// other conversion, or when the C library fallback fails.
bool ConvertFloatImpl(float v, const FormatConversionSpecImpl& conv,
                      FormatSinkImpl* sink);
bool ConvertFloatImpl(double v, const FormatConversionSpecImpl& conv,
                      FormatSinkImpl* sink);
bool ConvertFloatImpl(long double v, const FormatConversionSpecImpl& conv,
                      FormatSinkImpl* sink);

}  // namespace str_format_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_INTERNAL_STR_FORMAT_FLOAT_H_
