// Fuzzes olvt::from_chars with arbitrary text under every format and checks
// it against a reference on the text it consumed (with "0x" put in front
// under the hex format): the same length as glibc strtod reads, the same
// bits (NaNs as NaNs), overflow as the largest finite value and underflow as
// zero with result_out_of_range; and on failure an unchanged value with ptr
// at the start. The reference value of the words is glibc's strtod or
// strtof. That of a hexadecimal number is exact rounding
// (fuzz/hex_float_oracle.h), because glibc's strtof and strtod both round
// some hexadecimal subnormals down where the value lies above the halfway
// point ("0x1.000001p-150" gives 0 as a float, "0x778ed73b9e7b.4a00p-1070"
// the double below the nearest). That of a decimal number is glibc's answer
// where the library gives the same, and otherwise the exact arbiter's
// (fuzz/exact_decimal_arbiter.h), because glibc misrounds decimal
// subnormals in the same way: the full expansion of (2^22 + 3/4) * 2^-149,
// "5.87747280508528578...234375e-39", gives 0x1p-127 as a float where the
// nearest is 0x1.000004p-127.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

#include "fuzz/exact_decimal_arbiter.h"
#include "fuzz/hex_float_oracle.h"
#include "olvt/strings/charconv.h"

namespace {

template <typename T>
T Oracle(const char* text, char** end);
template <>
double Oracle<double>(const char* text, char** end) {
  return std::strtod(text, end);
}
template <>
float Oracle<float>(const char* text, char** end) {
  return std::strtof(text, end);
}

const char* FormatName(olvt::chars_format fmt) {
  switch (fmt) {
    case olvt::chars_format::scientific:
      return "scientific";
    case olvt::chars_format::fixed:
      return "fixed";
    case olvt::chars_format::hex:
      return "hex";
    default:
      return "general";
  }
}

// Ends the run on a disagreement with the reference, printing both values.
template <typename T>
[[noreturn]] void Fail(const std::string& text, olvt::chars_format fmt, T value,
                       T expected, const char* what) {
  std::fprintf(stderr,
               "%s, %s format, [%s]: %s\nours:      %a\nreference: %a\n",
               sizeof(T) == sizeof(float) ? "float" : "double", FormatName(fmt),
               text.c_str(), what, static_cast<double>(value),
               static_cast<double>(expected));
  std::abort();
}

// `consumed` as strtod reads it under the hex format, whose text has no
// "0x": a number gets the prefix after its sign, the words stay as they are.
std::string WithHexPrefix(const std::string& consumed) {
  const size_t sign = consumed.compare(0, 1, "-") == 0 ? 1 : 0;
  const char c = sign < consumed.size() ? consumed[sign] : '\0';
  if (c == 'i' || c == 'I' || c == 'n' || c == 'N') return consumed;
  std::string text = consumed;
  text.insert(sign, "0x");
  return text;
}

template <typename T>
void Check(const std::string& text, olvt::chars_format fmt) {
  const char* const first = text.data();
  const char* const last = first + text.size();
  const T kSentinel = T(-12345.25);
  T value = kSentinel;
  const olvt::from_chars_result r = olvt::from_chars(first, last, value, fmt);
  if (r.ptr < first || r.ptr > last) std::abort();
  if (r.ec == std::errc::invalid_argument) {
    if (r.ptr != first || std::memcmp(&value, &kSentinel, sizeof(T)) != 0) {
      std::abort();
    }
    return;
  }
  if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) {
    std::abort();
  }
  if (r.ptr == first) std::abort();  // Success consumes something.
  const std::string consumed(first, r.ptr);
  if (consumed.find('\0') != std::string::npos) std::abort();
  const std::string reference_text =
      fmt == olvt::chars_format::hex ? WithHexPrefix(consumed) : consumed;
  char* oracle_end;
  T expected = Oracle<T>(reference_text.c_str(), &oracle_end);
  if (oracle_end != reference_text.c_str() + reference_text.size()) {
    Fail(text, fmt, value, expected, "strtod reads a different length");
  }
  bool hex_number;
  const T exact = olvt_fuzz::ExactHexFloat<T>(reference_text, &hex_number);
  if (hex_number) expected = exact;
  // What the library's answer stands for: overflow stores the largest
  // finite value where the reference has infinity.
  T ours = value;
  if (r.ec == std::errc::result_out_of_range &&
      std::fabs(value) == std::numeric_limits<T>::max()) {
    ours = std::copysign(std::numeric_limits<T>::infinity(), value);
  }
  if (!hex_number && std::memcmp(&ours, &expected, sizeof(T)) != 0) {
    bool decimal_number;
    const T decided = olvt_fuzz::ArbitrateDecimal<T>(reference_text, expected,
                                                     ours, &decimal_number);
    if (decimal_number) expected = decided;
  }
  if (std::isnan(expected)) {
    if (!std::isnan(value) || r.ec != std::errc()) {
      Fail(text, fmt, value, expected, "not a NaN");
    }
    return;
  }
  const bool literal_infinity =
      consumed.find_first_of("iI") != std::string::npos;
  if (std::isinf(expected) && !literal_infinity) {
    const T max = std::numeric_limits<T>::max();
    if (r.ec != std::errc::result_out_of_range ||
        value != (std::signbit(expected) ? -max : max)) {
      Fail(text, fmt, value, expected, "overflow");
    }
    return;
  }
  if (r.ec == std::errc::result_out_of_range) {
    // Underflow: zero of the right sign, which the reference also gives.
    if (value != 0 || expected != 0 ||
        std::signbit(value) != std::signbit(expected)) {
      Fail(text, fmt, value, expected, "underflow");
    }
    return;
  }
  if (std::memcmp(&value, &expected, sizeof(T)) != 0) {
    Fail(text, fmt, value, expected, "a different value");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Texts are short in practice; bounding them keeps each run fast.
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const olvt::chars_format kFormats[] = {
      olvt::chars_format::general, olvt::chars_format::scientific,
      olvt::chars_format::fixed, olvt::chars_format::hex};
  for (olvt::chars_format fmt : kFormats) {
    Check<double>(text, fmt);
    Check<float>(text, fmt);
  }
  return 0;
}
