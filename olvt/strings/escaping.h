// C escapes, base64 (RFC 4648, standard and URL-safe alphabets) and
// hexadecimal text of bytes.
//
//   std::string lit = olvt::CEscape("a\tb\"");      // a\tb\"
//   std::string raw;
//   std::string error;
//   if (!olvt::CUnescape("\\x41\\u00e9", &raw, &error)) ...  // "A" and U+00E9
//   std::string b64 = olvt::Base64Escape("foo");     // "Zm9v"
//   std::string hex = olvt::BytesToHexString("\xAB");  // "ab"

#ifndef OLVT_STRINGS_ESCAPING_H_
#define OLVT_STRINGS_ESCAPING_H_

#include <string>
#include <string_view>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

// Unescapes C escape sequences (\n, \t, \\, \', \", \?, \a, \b, \f, \r, \v,
// octal \ooo, hexadecimal \xhh..., and \uXXXX and \UXXXXXXXX, which are
// written as UTF-8). On failure returns false, sets *error (when not null)
// and leaves in *dest only the bytes written before the bad sequence.
// source may view *dest (any part of it) or *error.
bool CUnescape(std::string_view source, std::string* dest, std::string* error);
inline bool CUnescape(std::string_view source, std::string* dest) {
  return CUnescape(source, dest, nullptr);
}

// The C-literal form of src: \n, \r, \t, \", \', \\, and three-digit octal
// escapes for every other byte outside 0x20-0x7E.
std::string CEscape(std::string_view src);
// As CEscape with two-digit "\x" escapes; a hexadecimal digit right after
// one is escaped too, so the text reads back the same.
std::string CHexEscape(std::string_view src);
// As CEscape and CHexEscape, passing bytes from 0x80 up unchanged.
std::string Utf8SafeCEscape(std::string_view src);
std::string Utf8SafeCHexEscape(std::string_view src);

// Base64 with '=' padding. In the forms with dest, src may view *dest.
void Base64Escape(std::string_view src, std::string* dest);
std::string Base64Escape(std::string_view src);
// Base64 in the URL-safe alphabet ('-' and '_'), without padding.
void WebSafeBase64Escape(std::string_view src, std::string* dest);
std::string WebSafeBase64Escape(std::string_view src);

// Decode base64, with or without padding and ignoring white space. '=' and
// '.' both pad. On failure *dest is empty and the result false. src may
// view *dest.
bool Base64Unescape(std::string_view src, std::string* dest);
bool WebSafeBase64Unescape(std::string_view src, std::string* dest);

// Two lower-case hexadecimal characters per byte.
std::string BytesToHexString(std::string_view from);
// Decodes pairs of hexadecimal digits (either case). An odd length or a
// non-hexadecimal character gives false and leaves *bytes unchanged.
bool HexStringToBytes(std::string_view hex, std::string* bytes);
// Unchecked: non-hexadecimal characters count as 0 and a final odd
// character is ignored.
std::string HexStringToBytes(std::string_view from);

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_ESCAPING_H_
