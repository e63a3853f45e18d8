// The conversion characters of the formatter and the sets of them that an
// argument type accepts: the vocabulary of a user type's OlvtFormatConvert,
// whose result type names the conversions it takes (see
// olvt/strings/str_format.h, which includes this header).
//
//   constexpr olvt::FormatConversionCharSet kConvs =
//       olvt::FormatConversionCharSet::kString |
//       olvt::FormatConversionCharSet::d;
//   olvt::FormatConversionChar c = olvt::FormatConversionChar::x;

#ifndef OLVT_STRINGS_STR_FORMAT_CONVERSION_H_
#define OLVT_STRINGS_STR_FORMAT_CONVERSION_H_

#include <cstdint>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

// One bit per conversion character, combined with |. kStar (bit 0) says
// the argument may serve as a '*' width or precision; conversion index k is
// bit k + 1. The groups are the usual unions: kIntegral (d i u o x X),
// kFloating (a e f g A E F G), kNumeric (both), kString (s) and kPointer
// (p).
enum class FormatConversionCharSet : uint64_t {
  c = 1 << 1,
  s = 1 << 2,
  d = 1 << 3,
  i = 1 << 4,
  o = 1 << 5,
  u = 1 << 6,
  x = 1 << 7,
  X = 1 << 8,
  f = 1 << 9,
  F = 1 << 10,
  e = 1 << 11,
  E = 1 << 12,
  g = 1 << 13,
  G = 1 << 14,
  a = 1 << 15,
  A = 1 << 16,
  n = 1 << 17,
  p = 1 << 18,
  v = 1 << 19,
  kStar = 1,
  kIntegral = d | i | u | o | x | X,
  kFloating = a | e | f | g | A | E | F | G,
  kNumeric = kIntegral | kFloating,
  kString = s,
  kPointer = p,
};

inline constexpr FormatConversionCharSet operator|(FormatConversionCharSet a,
                                                   FormatConversionCharSet b) {
  return static_cast<FormatConversionCharSet>(static_cast<uint64_t>(a) |
                                              static_cast<uint64_t>(b));
}

namespace str_format_internal {

// Conversion characters, by their index in the letters "csdiouxXfFeEgGaAnpv".
enum class FormatConversionChar : uint8_t {
  c,
  s,
  d,
  i,
  o,
  u,
  x,
  X,
  f,
  F,
  e,
  E,
  g,
  G,
  a,
  A,
  n,
  p,
  v,
  kNone  // no conversion: an argument asked for its integer value
};

}  // namespace str_format_internal

// The conversion a FormatConversionSpec asks for.
using str_format_internal::FormatConversionChar;

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_STR_FORMAT_CONVERSION_H_
