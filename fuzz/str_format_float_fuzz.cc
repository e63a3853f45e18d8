// Fuzzes ConvertFloatImpl with arbitrary double and long double bit
// patterns under arbitrary flags, widths, precisions and conversions.
// Checks: the text equals glibc's snprintf for the same conversion. For
// x87 %La, whose leading hex digit glibc takes from the top four bits of
// the 64-bit significand ("0x8p-3" for 1) where the library normalises to a
// leading 1 as for binary128, the reference is libquadmath's
// quadmath_snprintf of the same value as __float128 (exact: 64 significand
// bits fit in 113) under the same flags, width and precision; NaN and
// infinity are glibc's.

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "olvt/strings/internal/str_format_float.h"
#include "olvt/strings/internal/str_format_parser.h"

#if LDBL_MANT_DIG == 64
// libquadmath's printf (its header lives in GCC's private include directory,
// which clang does not search).
extern "C" int quadmath_snprintf(char* out, size_t size, const char* format,
                                 ...);
#endif

namespace {

using olvt::str_format_internal::ConsumeUnboundConversion;
using olvt::str_format_internal::ConvertFloatImpl;
using olvt::str_format_internal::FormatConversionSpecImpl;
using olvt::str_format_internal::FormatSinkImpl;
using olvt::str_format_internal::UnboundConversion;

void Check(bool ok) {
  if (!ok) std::abort();
}

template <typename Float>
std::string Ours(const std::string& fmt, Float v) {
  UnboundConversion u;
  int next_arg = 0;
  const char* end = fmt.data() + fmt.size();
  Check(ConsumeUnboundConversion(fmt.data() + 1, end, &u, &next_arg) == end);
  const FormatConversionSpecImpl conv(u.conv, u.flags, u.length, u.width,
                                      u.precision);
  std::string out;
  {
    FormatSinkImpl sink(&out);
    Check(ConvertFloatImpl(v, conv, &sink));
    sink.Flush();
  }
  return out;
}

template <typename Float>
std::string Glibc(const std::string& fmt, Float v) {
  const int n = std::snprintf(nullptr, 0, fmt.c_str(), v);
  Check(n >= 0);
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(&out[0], out.size(), fmt.c_str(), v);
  out.resize(static_cast<size_t>(n));
  return out;
}

// Ends the run when the two texts differ, printing both.
void CheckSame(const std::string& fmt, const std::string& ours,
               const std::string& reference) {
  if (ours == reference) return;
  std::fprintf(stderr, "format %s\nours:      [%s]\nreference: [%s]\n",
               fmt.c_str(), ours.c_str(), reference.c_str());
  std::abort();
}

#if LDBL_MANT_DIG == 64
// `fmt` with its length modifier 'L' read as libquadmath's 'Q'.
std::string Quadmath(std::string fmt, long double v) {
  fmt[fmt.size() - 2] = 'Q';
  // The x87 unit reads a pseudo-denormal (a zero exponent with the integer
  // bit set) as the normal number it equals, and so does the library; the
  // conversion to __float128 drops that bit. One multiplication on the unit
  // gives the canonical encoding first.
  volatile long double one = 1;
  const __float128 q = v * one;
  const int n = quadmath_snprintf(nullptr, 0, fmt.c_str(), q);
  Check(n >= 0);
  std::string out(static_cast<size_t>(n) + 1, '\0');
  quadmath_snprintf(&out[0], out.size(), fmt.c_str(), q);
  out.resize(static_cast<size_t>(n));
  return out;
}
#endif

// The reference text of `fmt` (a long double conversion) for v.
std::string LongDoubleReference(const std::string& fmt, char conv,
                                long double v) {
#if LDBL_MANT_DIG == 64
  // NaN and infinity print as words, which glibc's text gives; and it is
  // glibc, like the x87 unit, that reads an unnormal (a non-zero exponent
  // without the explicit integer bit) as NaN, where the conversion to
  // __float128 would give a number.
  if ((conv == 'a' || conv == 'A') && std::isfinite(v)) return Quadmath(fmt, v);
#else
  (void)conv;
#endif
  return Glibc(fmt, v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 14) return 0;
  const uint8_t selector = data[0];
  const uint8_t flags = data[1];
  const uint8_t width = data[2];
  const uint8_t precision = data[3];
  data += 4;
  size -= 4;

  std::string fmt = "%";
  if (flags & 1) fmt += '-';
  if (flags & 2) fmt += '+';
  if (flags & 4) fmt += ' ';
  if (flags & 8) fmt += '#';
  if (flags & 16) fmt += '0';
  if (width & 0x80) fmt += std::to_string(1 + width % 40);
  if (precision & 0x80) fmt += "." + std::to_string(precision % 64);
  const bool is_long = (selector & 8) != 0;
  if (is_long) fmt += 'L';
  const char conv = "feagFEAG"[selector & 7];
  fmt += conv;

  if (!is_long) {
    double v;
    std::memcpy(&v, data, sizeof(v));
    CheckSame(fmt, Ours(fmt, v), Glibc(fmt, v));
    return 0;
  }
  long double v = 0;
  std::memcpy(&v, data, 10);  // the x87 format's 80 bits
  CheckSame(fmt, Ours(fmt, v), LongDoubleReference(fmt, conv, v));
  return 0;
}
