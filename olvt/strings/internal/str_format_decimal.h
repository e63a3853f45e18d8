// Exact decimal expansion of binary values too wide for 128-bit arithmetic:
// integers above 2^128 and fractions with more than 124 bits after the
// point. The digits stream straight into the sink from a big number held in
// a stack work area, with width, sign, zero padding and round-half-to-even.

#ifndef OLVT_STRINGS_INTERNAL_STR_FORMAT_DECIMAL_H_
#define OLVT_STRINGS_INTERNAL_STR_FORMAT_DECIMAL_H_

#include <cstddef>
#include <cstdint>

#include "olvt/base/config.h"
#include "olvt/numeric/int128.h"
#include "olvt/strings/internal/str_format_extension.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace str_format_internal {

// What a fixed-notation conversion prints around its digits.
struct FormatState {
  char sign_char;    // 0 for none
  size_t precision;  // digits after the point
  const FormatConversionSpecImpl& conv;
  FormatSinkImpl* sink;

  bool ShouldPrintDot() const { return precision != 0 || conv.has_alt_flag(); }
};

// The five sizes of the work area, in 32-bit words.
inline constexpr size_t kWorkAreaStep = 128;
inline constexpr size_t kWorkAreaMaxWords = 640;

// The work-area size for a need in words: need rounded up to a multiple of
// 128 (0 for a need of 0).
inline constexpr size_t WorkAreaWords(size_t need) {
  return kWorkAreaStep * ((need + kWorkAreaStep - 1) / kWorkAreaStep);
}

// Words needed for mantissa << exp written in binary, plus its base-10^9
// chunks: (exp + 159) / 32 words times 1.1 by a multiply-and-shift.
inline constexpr size_t HugeNeedWords(int exp) {
  return static_cast<size_t>(
      (static_cast<uint64_t>((exp + 159) / 32) * 18897856109u) >> 34);
}

// Words needed for a fraction of n bits: (n + 144) / 32.
inline constexpr size_t TinyNeedWords(int n) {
  return static_cast<size_t>((n + 144) / 32);
}

// Prints mantissa * 2^exp (exp >= 0, value at most 2^16384) in fixed
// notation: every integer digit, then the point and precision zeros.
void FormatHugeInteger(uint128 mantissa, int exp, const FormatState& state);

// Prints mantissa * 2^-n (the value below 1, n at most 16512) with
// precision fraction digits, rounded half to even.
void FormatTinyFraction(uint128 mantissa, int n, const FormatState& state);

}  // namespace str_format_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_INTERNAL_STR_FORMAT_DECIMAL_H_
