// Fuzzes ConvertFloatImpl with arbitrary double and long double bit
// patterns under arbitrary flags, widths, precisions and conversions.
// Checks: the text equals glibc's snprintf for the same conversion (except
// x87 %La, whose leading digit glibc chooses differently, which is checked
// by a strtold round trip instead).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "olvt/strings/internal/str_format_float.h"
#include "olvt/strings/internal/str_format_parser.h"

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
    Check(Ours(fmt, v) == Glibc(fmt, v));
    return 0;
  }
  long double v = 0;
  std::memcpy(&v, data, 10);  // the x87 format's 80 bits
  const std::string ours = Ours(fmt, v);
  if (conv != 'a' && conv != 'A') {
    Check(ours == Glibc(fmt, v));
  } else if (std::isfinite(v) && !(precision & 0x80)) {
    Check(std::strtold(ours.c_str(), nullptr) == v);
  }
  return 0;
}
