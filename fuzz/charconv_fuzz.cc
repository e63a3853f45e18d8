// Fuzzes olvt::from_chars with arbitrary text under every format and checks
// it against glibc strtod/strtof on the text it consumed: the same length,
// the same bits (NaNs as NaNs), overflow as the largest finite value and
// underflow as zero with result_out_of_range; and on failure an unchanged
// value with ptr at the start.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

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
  // Under the hex format the text has no "0x", which strtod would need.
  if (fmt == olvt::chars_format::hex) return;
  const std::string consumed(first, r.ptr);
  if (consumed.find('\0') != std::string::npos) std::abort();
  char* oracle_end;
  const T expected = Oracle<T>(consumed.c_str(), &oracle_end);
  if (oracle_end != consumed.c_str() + consumed.size()) std::abort();
  if (std::isnan(expected)) {
    if (!std::isnan(value) || r.ec != std::errc()) std::abort();
    return;
  }
  const bool literal_infinity =
      consumed.find_first_of("iI") != std::string::npos;
  if (std::isinf(expected) && !literal_infinity) {
    const T max = std::numeric_limits<T>::max();
    if (r.ec != std::errc::result_out_of_range ||
        value != (std::signbit(expected) ? -max : max)) {
      std::abort();
    }
    return;
  }
  if (r.ec == std::errc::result_out_of_range) {
    // Underflow: zero of the right sign, which strtod also gives.
    if (value != 0 || expected != 0 ||
        std::signbit(value) != std::signbit(expected)) {
      std::abort();
    }
    return;
  }
  if (std::memcmp(&value, &expected, sizeof(T)) != 0) std::abort();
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
