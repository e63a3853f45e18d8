// Punycode decoding (RFC 3492, section 6.2) of Rust identifiers into UTF-8,
// with the code-point-to-byte mapping kept in a fixed bit array.

#include "olvt/debugging/internal/decode_rust_punycode.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "olvt/debugging/internal/bounded_utf8_length_sequence.h"
#include "olvt/debugging/internal/utf8_for_code_point.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace debugging_internal {
namespace {

// The punycode parameters of RFC 3492, section 5.
constexpr uint64_t kBase = 36;
constexpr uint64_t kTMin = 1;
constexpr uint64_t kTMax = 26;
constexpr uint64_t kSkew = 38;
constexpr uint64_t kDamp = 700;
constexpr uint64_t kInitialBias = 72;
constexpr uint64_t kInitialN = 128;

// The most code points an identifier may decode to: the capacity of the
// code-point-to-byte map.
constexpr uint32_t kMaxCodePoints = 256;

// The largest insertion state accepted; anything larger cannot come from a
// real identifier and fails instead of growing without bound.
constexpr uint64_t kMaxI = uint64_t{1} << 30;

bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9');
}

// Digit values: 'a'-'z' and 'A'-'Z' are 0-25, '0'-'9' are 26-35.
uint64_t DigitValue(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint64_t>(c - 'a');
  if (c >= 'A' && c <= 'Z') return static_cast<uint64_t>(c - 'A');
  return static_cast<uint64_t>(c - '0') + 26;
}

// The bias adaptation of RFC 3492, section 6.1.
uint64_t Adapt(uint64_t delta, uint64_t num_points, bool first_time) {
  delta = first_time ? delta / kDamp : delta / 2;
  delta += delta / num_points;
  uint64_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

// Reads one generalized variable-length integer (RFC 3492, section 3.3)
// from [*p, end) and adds it into *i. Fails when the input ends inside the
// integer or *i would exceed kMaxI.
bool ReadDelta(const char** p, const char* end, uint64_t bias, uint64_t* i) {
  uint64_t w = 1;
  for (uint64_t k = kBase;; k += kBase) {
    if (*p == end) return false;
    const uint64_t digit = DigitValue(*(*p)++);
    // Every digit that continues the integer is at least 1, so the weight
    // before that digit was at most *i <= kMaxI and w stays below 36 * kMaxI:
    // digit * w cannot leave 64 bits, and the sum is checked at once.
    *i += digit * w;
    if (*i > kMaxI) return false;
    const uint64_t t =
        k <= bias + kTMin ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
    if (digit < t) return true;
    w *= kBase - t;
  }
}

}  // namespace

char* DecodeRustPunycode(DecodeRustPunycodeOptions options) {
  const char* p = options.input_begin;
  const char* const end = options.input_end;
  char* const out = options.output_begin;
  if (out == options.output_end) return nullptr;
  const size_t capacity = static_cast<size_t>(options.output_end - out);
  *out = '\0';

  const char* last_delimiter = nullptr;
  for (const char* q = p; q != end; ++q) {
    if (*q == '_') {
      last_delimiter = q;
    } else if (!IsAsciiAlnum(*q)) {
      return nullptr;
    }
  }

  size_t out_len = 0;
  uint32_t num_points = 0;
  if (last_delimiter != nullptr) {
    if (last_delimiter == p) return nullptr;
    const size_t basic = static_cast<size_t>(last_delimiter - p);
    if (basic > kMaxCodePoints) return nullptr;
    if (basic + 1 > capacity) return nullptr;
    std::memcpy(out, p, basic);
    out[basic] = '\0';
    out_len = basic;
    num_points = static_cast<uint32_t>(basic);
    p = last_delimiter + 1;
  }

  // Basic code points are one byte each, the zero entries the map starts
  // with.
  BoundedUtf8LengthSequence<kMaxCodePoints> lengths;
  uint64_t n = kInitialN;
  uint64_t i = 0;
  uint64_t bias = kInitialBias;
  bool first = true;
  while (p != end) {
    if (num_points >= kMaxCodePoints) return nullptr;
    const uint64_t old_i = i;
    if (!ReadDelta(&p, end, bias, &i)) return nullptr;
    bias = Adapt(i - old_i, uint64_t{num_points} + 1, first);
    first = false;

    n += i / (num_points + 1);
    i %= num_points + 1;
    const Utf8ForCodePoint utf8(n);
    if (!utf8.ok()) return nullptr;
    if (out_len + utf8.octet_count + 1 > capacity) return nullptr;

    const uint32_t at = lengths.InsertAndReturnSumOfPredecessors(
        static_cast<uint32_t>(i), utf8.octet_count);
    std::memmove(out + at + utf8.octet_count, out + at, out_len - at + 1);
    std::memcpy(out + at, utf8.octets, utf8.octet_count);
    out_len += utf8.octet_count;
    ++i;
    ++num_points;
  }
  return out + out_len;
}

}  // namespace debugging_internal
OLVT_NAMESPACE_END
}  // namespace olvt
