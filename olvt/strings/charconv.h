// Exact, locale-free conversion of decimal and hexadecimal text to double or
// float, with the error reporting of std::from_chars.
//
// The result is the nearest value, ties to even. Infinities and NaNs are
// accepted under every format; out-of-range input stores +-0 or the largest
// finite value and reports std::errc::result_out_of_range.
//
//   double d;
//   auto [ptr, ec] = olvt::from_chars(s.data(), s.data() + s.size(), d);
//   if (ec == std::errc()) ...  // ptr is one past the parsed text
//   olvt::from_chars(first, last, d, olvt::chars_format::hex);  // "1p4" = 16

#ifndef OLVT_STRINGS_CHARCONV_H_
#define OLVT_STRINGS_CHARCONV_H_

#include <system_error>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

// What text is accepted: scientific needs an exponent, fixed reads none, hex
// reads hexadecimal digits and a 'p' exponent, general makes it optional.
enum class chars_format {
  scientific = 1,
  fixed = 2,
  hex = 4,
  general = fixed | scientific,
};

struct from_chars_result {
  const char* ptr;
  std::errc ec;
};

// Parses [first, last). A leading '-' is accepted, '+' is not. Without the
// hex format a "0x" or "0X" prefix starts a hexadecimal number; text that is
// not a valid hexadecimal number after it parses as the zero before the 'x'.
// On std::errc::invalid_argument value is unchanged and ptr is first.
from_chars_result from_chars(const char* first, const char* last, double& value,
                             chars_format fmt = chars_format::general);
from_chars_result from_chars(const char* first, const char* last, float& value,
                             chars_format fmt = chars_format::general);

constexpr chars_format operator&(chars_format a, chars_format b) {
  return static_cast<chars_format>(static_cast<int>(a) & static_cast<int>(b));
}
constexpr chars_format operator|(chars_format a, chars_format b) {
  return static_cast<chars_format>(static_cast<int>(a) | static_cast<int>(b));
}
constexpr chars_format operator^(chars_format a, chars_format b) {
  return static_cast<chars_format>(static_cast<int>(a) ^ static_cast<int>(b));
}
constexpr chars_format operator~(chars_format a) {
  return static_cast<chars_format>(~static_cast<int>(a));
}
inline chars_format& operator&=(chars_format& a, chars_format b) {
  return a = a & b;
}
inline chars_format& operator|=(chars_format& a, chars_format b) {
  return a = a | b;
}
inline chars_format& operator^=(chars_format& a, chars_format b) {
  return a = a ^ b;
}

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_CHARCONV_H_
