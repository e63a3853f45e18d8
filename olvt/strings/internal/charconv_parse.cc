// The out-of-line pieces of the floating-point text parser: the table of
// hexadecimal digit values and the infinity and NaN words.

#include "olvt/strings/internal/charconv_parse.h"

#include <cstdint>

namespace olvt {
// Supplies the byte-to-digit table that the header's IsDigit<16> and ToDigit<16> look up, and the
// matcher that ParseFloat tries when a text starts with 'i' or 'n'. The table is filled from
// DigitValue through constant expressions, so it is ready before any dynamic initialisation runs.
// ParseInfinityOrNan writes to its result only after a word has matched; on false the caller goes
// on to read digits.
OLVT_NAMESPACE_BEGIN
namespace strings_internal {
namespace parse_internal {
namespace {

constexpr unsigned char DigitValue(int c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned char>(c - 'A' + 10);
  // 16 is one above the largest digit, so a single "< 16" comparison tells digits from other
  // bytes.
  return 16;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// True when [begin, begin + n) equals the lower-case `word` in any case.
bool MatchesIgnoringCase(const char* begin, const char* word, int n) {
  // There is no bounds check here: the caller must know that n characters are readable.
  for (int i = 0; i < n; ++i) {
    if (Lower(begin[i]) != word[i]) return false;
  }
  return true;
}

bool IsNanPayloadCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_';
}

// "inf", "infinity" and "nan" with an optional "(payload)", in any case.
}  // namespace

#define OLVT_DIGIT_ROW(b)                                                     \
  DigitValue(b + 0), DigitValue(b + 1), DigitValue(b + 2), DigitValue(b + 3), \
      DigitValue(b + 4), DigitValue(b + 5), DigitValue(b + 6),                \
      DigitValue(b + 7), DigitValue(b + 8), DigitValue(b + 9),                \
      DigitValue(b + 10), DigitValue(b + 11), DigitValue(b + 12),             \
      DigitValue(b + 13), DigitValue(b + 14), DigitValue(b + 15)
// Sixteen rows of sixteen cover each unsigned byte value. Row 0x30 starts with 0 to 9 and ends
// with six 16s.
const unsigned char kHexDigitValue[256] = {
    OLVT_DIGIT_ROW(0x00), OLVT_DIGIT_ROW(0x10), OLVT_DIGIT_ROW(0x20),
    OLVT_DIGIT_ROW(0x30), OLVT_DIGIT_ROW(0x40), OLVT_DIGIT_ROW(0x50),
    OLVT_DIGIT_ROW(0x60), OLVT_DIGIT_ROW(0x70), OLVT_DIGIT_ROW(0x80),
    OLVT_DIGIT_ROW(0x90), OLVT_DIGIT_ROW(0xA0), OLVT_DIGIT_ROW(0xB0),
    OLVT_DIGIT_ROW(0xC0), OLVT_DIGIT_ROW(0xD0), OLVT_DIGIT_ROW(0xE0),
    OLVT_DIGIT_ROW(0xF0)};
#undef OLVT_DIGIT_ROW

bool ParseInfinityOrNan(const char* begin, const char* end, ParsedFloat* out) {
  // This length check makes the three-character comparisons below valid.
  if (end - begin < 3) return false;
  if (MatchesIgnoringCase(begin, "inf", 3)) {
    out->type = FloatType::kInfinity;
    // The length is tested before the last five characters are read. "infinit" has 7 characters,
    // so just "inf" is consumed.
    out->end = (end - begin >= 8 && MatchesIgnoringCase(begin + 3, "inity", 5))
                   ? begin + 8
                   : begin + 3;
    return true;
  }
  if (!MatchesIgnoringCase(begin, "nan", 3)) return false;
  out->type = FloatType::kNan;
  // The end is set before the payload is looked at, so an unclosed or malformed one, as in
  // "nan(a-b)", still parses as a plain "nan".
  out->end = begin + 3;
  const char* p = begin + 3;
  if (p < end && *p == '(') {
    const char* const payload = ++p;
    while (p < end && IsNanPayloadCharacter(*p)) ++p;
    if (p < end && *p == ')') {
      // For "nan()" both pointers are equal but not null, which differs from a NaN without
      // parentheses.
      out->subrange_begin = payload;
      out->subrange_end = p;
      out->end = p + 1;
    }
  }
  return true;
}

}  // namespace parse_internal
}  // namespace strings_internal
OLVT_NAMESPACE_END
}  // namespace olvt
