// The ASCII class and case tables, and the case folding and white-space
// collapsing that read them.

#include "olvt/strings/ascii.h"

#include <cstddef>
#include <string>

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace ascii_internal {
namespace {

// The class bits of one byte value. Bytes from 0x80 up belong to no class.
constexpr unsigned char Property(int c) {
  const bool upper = c >= 'A' && c <= 'Z';
  const bool lower = c >= 'a' && c <= 'z';
  const bool digit = c >= '0' && c <= '9';
  const bool space = c == ' ' || (c >= '\t' && c <= '\r');
  const bool blank = c == ' ' || c == '\t';
  const bool cntrl = c < 0x20 || c == 0x7F;
  const bool punct = (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) ||
                     (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
  const bool xdigit = digit || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
  unsigned char bits = 0;
  if (upper || lower) bits |= kAlpha;
  if (upper || lower || digit) bits |= kAlnum;
  if (space) bits |= kSpace;
  if (punct) bits |= kPunct;
  if (blank) bits |= kBlank;
  if (cntrl) bits |= kCntrl;
  if (xdigit) bits |= kXDigit;
  return bits;
}

constexpr char Lower(int c) {
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
}
constexpr char Upper(int c) {
  return static_cast<char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
}

}  // namespace

// Sixteen entries f(b) .. f(b + 15), so that each table is spelled as 16 rows
// computed at compile time from the rule above.
#define OLVT_ASCII_ROW(f, b)                                            \
  f(b + 0), f(b + 1), f(b + 2), f(b + 3), f(b + 4), f(b + 5), f(b + 6), \
      f(b + 7), f(b + 8), f(b + 9), f(b + 10), f(b + 11), f(b + 12),    \
      f(b + 13), f(b + 14), f(b + 15)
#define OLVT_ASCII_TABLE(f)                                                  \
  OLVT_ASCII_ROW(f, 0x00), OLVT_ASCII_ROW(f, 0x10), OLVT_ASCII_ROW(f, 0x20), \
      OLVT_ASCII_ROW(f, 0x30), OLVT_ASCII_ROW(f, 0x40),                      \
      OLVT_ASCII_ROW(f, 0x50), OLVT_ASCII_ROW(f, 0x60),                      \
      OLVT_ASCII_ROW(f, 0x70), OLVT_ASCII_ROW(f, 0x80),                      \
      OLVT_ASCII_ROW(f, 0x90), OLVT_ASCII_ROW(f, 0xA0),                      \
      OLVT_ASCII_ROW(f, 0xB0), OLVT_ASCII_ROW(f, 0xC0),                      \
      OLVT_ASCII_ROW(f, 0xD0), OLVT_ASCII_ROW(f, 0xE0),                      \
      OLVT_ASCII_ROW(f, 0xF0)

const unsigned char kPropertyBits[256] = {OLVT_ASCII_TABLE(Property)};
const char kToLower[256] = {OLVT_ASCII_TABLE(Lower)};
const char kToUpper[256] = {OLVT_ASCII_TABLE(Upper)};

#undef OLVT_ASCII_TABLE
#undef OLVT_ASCII_ROW

template <bool ToUpper>
void AsciiStrCaseFold(char* dst, const char* src, size_t n) {
  constexpr unsigned char kFirst = ToUpper ? 'a' : 'A';
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(src[i]);
    // One unsigned comparison tests the 26-letter range of the source case.
    const bool flip = static_cast<unsigned char>(c - kFirst) < 26;
    dst[i] = static_cast<char>(flip ? c ^ 0x20 : c);
  }
}

template void AsciiStrCaseFold<false>(char*, const char*, size_t);
template void AsciiStrCaseFold<true>(char*, const char*, size_t);

void AsciiStrToLower(char* dst, const char* src, size_t n) {
  AsciiStrCaseFold<false>(dst, src, n);
}

void AsciiStrToUpper(char* dst, const char* src, size_t n) {
  AsciiStrCaseFold<true>(dst, src, n);
}

}  // namespace ascii_internal

void AsciiStrToLower(std::string* s) {
  ascii_internal::AsciiStrToLower(&(*s)[0], s->data(), s->size());
}

void AsciiStrToUpper(std::string* s) {
  ascii_internal::AsciiStrToUpper(&(*s)[0], s->data(), s->size());
}

void RemoveExtraAsciiWhitespace(std::string* s) {
  const std::string_view stripped = StripAsciiWhitespace(*s);
  if (stripped.empty()) {
    s->clear();
    return;
  }
  const char* in = stripped.data();
  const char* const in_end = in + stripped.size();
  char* const out_begin = &(*s)[0];
  char* out = out_begin;
  bool previous_is_space = false;
  for (; in < in_end; ++in) {
    const bool is_space = ascii_isspace(static_cast<unsigned char>(*in));
    // A space after a space takes the previous one's place, so each run
    // keeps only its last character.
    if (is_space && previous_is_space) --out;
    *out++ = *in;
    previous_is_space = is_space;
  }
  s->erase(static_cast<size_t>(out - out_begin));
}

OLVT_NAMESPACE_END
}  // namespace olvt
