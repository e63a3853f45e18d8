// Locale-free ASCII character classes and case mapping.
//
// The tests read constant tables indexed by the unsigned byte value, so they
// give the same answer in every locale and for every byte, including those
// from 0x80 up (which belong to no class and are never case-mapped):
//
//   if (olvt::ascii_isspace(c)) ...
//   std::string name = "Content-Type";
//   olvt::AsciiStrToLower(&name);  // "content-type"
//   std::string_view trimmed = olvt::StripAsciiWhitespace("  x  ");  // "x"

#ifndef OLVT_STRINGS_ASCII_H_
#define OLVT_STRINGS_ASCII_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace ascii_internal {

// Class bits of every byte value (see the tests below for each bit).
extern const unsigned char kPropertyBits[256];
// 'A'-'Z' to 'a'-'z', every other byte to itself.
extern const char kToLower[256];
// 'a'-'z' to 'A'-'Z', every other byte to itself.
extern const char kToUpper[256];

// The class bits of kPropertyBits.
inline constexpr unsigned char kAlpha = 0x01;
inline constexpr unsigned char kAlnum = 0x04;
inline constexpr unsigned char kSpace = 0x08;
inline constexpr unsigned char kPunct = 0x10;
inline constexpr unsigned char kBlank = 0x20;
inline constexpr unsigned char kCntrl = 0x40;
inline constexpr unsigned char kXDigit = 0x80;

inline bool HasBits(unsigned char c, unsigned char bits) {
  return (kPropertyBits[c] & bits) != 0;
}

// Writes n bytes to dst, flipping bit 0x20 of exactly the letters of the
// source case: 'A'-'Z' when ToUpper is false, 'a'-'z' when it is true. dst
// may equal src.
template <bool ToUpper>
void AsciiStrCaseFold(char* dst, const char* src, size_t n);

void AsciiStrToLower(char* dst, const char* src, size_t n);
void AsciiStrToUpper(char* dst, const char* src, size_t n);

}  // namespace ascii_internal

inline bool ascii_isalpha(unsigned char c) {
  return ascii_internal::HasBits(c, ascii_internal::kAlpha);
}
inline bool ascii_isalnum(unsigned char c) {
  return ascii_internal::HasBits(c, ascii_internal::kAlnum);
}
inline bool ascii_isspace(unsigned char c) {
  return ascii_internal::HasBits(c, ascii_internal::kSpace);
}
inline bool ascii_ispunct(unsigned char c) {
  return ascii_internal::HasBits(c, ascii_internal::kPunct);
}
inline bool ascii_isblank(unsigned char c) {
  return ascii_internal::HasBits(c, ascii_internal::kBlank);
}
inline bool ascii_iscntrl(unsigned char c) {
  return ascii_internal::HasBits(c, ascii_internal::kCntrl);
}
inline bool ascii_isxdigit(unsigned char c) {
  return ascii_internal::HasBits(c, ascii_internal::kXDigit);
}
inline bool ascii_isdigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool ascii_isprint(unsigned char c) { return c >= 32 && c < 127; }
inline bool ascii_isgraph(unsigned char c) { return c > 32 && c < 127; }
inline bool ascii_isupper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
inline bool ascii_islower(unsigned char c) { return c >= 'a' && c <= 'z'; }
inline bool ascii_isascii(unsigned char c) { return c < 128; }

inline char ascii_tolower(unsigned char c) {
  return ascii_internal::kToLower[c];
}
inline char ascii_toupper(unsigned char c) {
  return ascii_internal::kToUpper[c];
}

// Folds *s to lower or upper case in place; bytes other than ASCII letters
// are left as they are.
void AsciiStrToLower(std::string* s);
void AsciiStrToUpper(std::string* s);

inline std::string AsciiStrToLower(std::string_view s) {
  std::string result(s);
  AsciiStrToLower(&result);
  return result;
}
inline std::string AsciiStrToUpper(std::string_view s) {
  std::string result(s);
  AsciiStrToUpper(&result);
  return result;
}

// Strips white space from the ends and shrinks every inner run of white
// space to its last character: "a \t b" becomes "a b".
void RemoveExtraAsciiWhitespace(std::string* s);

// The text without its leading, trailing or surrounding white space.
inline std::string_view StripLeadingAsciiWhitespace(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && ascii_isspace(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}
inline std::string_view StripTrailingAsciiWhitespace(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && ascii_isspace(static_cast<unsigned char>(s[n - 1]))) --n;
  return s.substr(0, n);
}
inline std::string_view StripAsciiWhitespace(std::string_view s) {
  return StripTrailingAsciiWhitespace(StripLeadingAsciiWhitespace(s));
}

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_ASCII_H_
