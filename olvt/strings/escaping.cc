// C escaping and unescaping, base64 decoding and the hexadecimal text of
// bytes.

#include "olvt/strings/escaping.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "olvt/base/internal/raw_logging.h"
#include "olvt/strings/ascii.h"
#include "olvt/strings/internal/escaping.h"
#include "olvt/strings/internal/resize_uninitialized.h"
#include "olvt/strings/internal/utf8.h"
#include "olvt/strings/numbers.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

// The file and lines that the size-overflow reports of CEscape name.
constexpr char kEscapingFile[] = "olvt/strings/escaping.cc";
constexpr int kEscapedLenOverflowLine = 428;
constexpr int kDestLenOverflowLine = 447;

// The largest code point (RFC 3629).
constexpr uint32_t kUnicodeLimit = 0x10FFFF;

inline bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }

inline int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline bool IsSurrogate(uint32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

// Reads the \u or \U escape at src[p] (the letter); digits is 4 or 8.
// Writes the UTF-8 bytes at *out and advances p past the digits.
bool UnescapeUnicode(std::string_view src, size_t* p, int digits, char** out,
                     std::string* error) {
  const char letter = src[*p];
  const size_t start = *p + 1;
  if (src.size() - start < static_cast<size_t>(digits)) {
    if (error != nullptr) {
      *error = letter == 'u' ? "\\u must be followed by 4 hex digits"
                             : "\\U must be followed by 8 hex digits";
    }
    return false;
  }
  uint32_t cp = 0;
  for (int i = 0; i < digits; ++i) {
    const int v = HexDigitValue(src[start + i]);
    if (v < 0) {
      if (error != nullptr) {
        *error = letter == 'u' ? "\\u must be followed by 4 hex digits: \\"
                               : "\\U must be followed by 8 hex digits: \\";
        error->append(src.substr(*p, 1 + i));
      }
      return false;
    }
    const uint32_t next = cp * 16 + static_cast<uint32_t>(v);
    if (next > kUnicodeLimit) {
      if (error != nullptr) {
        *error = "Value of \\";
        error->append(src.substr(*p, 2 + i));
        error->append(" exceeds Unicode limit (0x10FFFF)");
      }
      return false;
    }
    cp = next;
  }
  if (IsSurrogate(cp)) {
    if (error != nullptr) {
      *error = "invalid surrogate character (0xD800-DFFF): \\";
      error->append(src.substr(*p, 1 + digits));
    }
    return false;
  }
  *out += strings_internal::EncodeUTF8Char(*out, cp);
  *p = start + digits;
  return true;
}

// Reports an octal or hexadecimal escape whose value does not fit in a
// byte; `escape` is its text after the backslash.
void ReportByteOverflow(std::string_view escape, std::string* error) {
  if (error == nullptr) return;
  *error = "Value of \\";
  error->append(escape);
  error->append(" exceeds 0xff");
}

// The byte that the one-letter escape \c stands for, or -1 when c starts
// no such escape.
int SimpleEscapeValue(char c) {
  switch (c) {
    case 'a':
      return '\a';
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case 'v':
      return '\v';
    case '\\':
    case '?':
    case '\'':
    case '"':
      return static_cast<unsigned char>(c);
    default:
      return -1;
  }
}

// Reads the octal escape whose first digit is src[*p]: up to three digits.
// Writes its byte at *out and advances *p past the digits.
bool UnescapeOctal(std::string_view src, size_t* p, char** out,
                   std::string* error) {
  const size_t start = *p;
  uint32_t v = 0;
  while (*p < src.size() && *p - start < 3 && IsOctalDigit(src[*p])) {
    v = v * 8 + static_cast<uint32_t>(src[*p] - '0');
    ++*p;
  }
  if (v > 0xFF) {
    ReportByteOverflow(src.substr(start, *p - start), error);
    return false;
  }
  *(*out)++ = static_cast<char>(v);
  return true;
}

// Reads the \x or \X escape at src[*p] (the letter). Writes its byte at
// *out and advances *p past the digits.
bool UnescapeHex(std::string_view src, size_t* p, char** out,
                 std::string* error) {
  const size_t start = *p;
  ++*p;
  if (*p == src.size()) {
    if (error != nullptr) *error = "String cannot end with \\x";
    return false;
  }
  if (HexDigitValue(src[*p]) < 0) {
    if (error != nullptr) *error = "\\x cannot be followed by a non-hex digit";
    return false;
  }
  // Every following hex digit belongs to the escape. The value is capped
  // once it passes 0xFF, so long runs cannot wrap.
  uint32_t v = 0;
  while (*p < src.size() && HexDigitValue(src[*p]) >= 0) {
    if (v <= 0xFF) v = v * 16 + static_cast<uint32_t>(HexDigitValue(src[*p]));
    ++*p;
  }
  if (v > 0xFF) {
    ReportByteOverflow(src.substr(start, *p - start), error);
    return false;
  }
  *(*out)++ = static_cast<char>(v);
  return true;
}

// Reads the escape whose backslash is just before src[*p]. Writes what it
// stands for at *out and advances *p past it.
bool UnescapeSequence(std::string_view src, size_t* p, char** out,
                      std::string* error) {
  if (*p == src.size()) {
    if (error != nullptr) *error = "String cannot end with \\";
    return false;
  }
  const char c = src[*p];
  const int simple = SimpleEscapeValue(c);
  if (simple >= 0) {
    *(*out)++ = static_cast<char>(simple);
    ++*p;
    return true;
  }
  if (IsOctalDigit(c)) return UnescapeOctal(src, p, out, error);
  if (c == 'x' || c == 'X') return UnescapeHex(src, p, out, error);
  if (c == 'u' || c == 'U') {
    return UnescapeUnicode(src, p, c == 'u' ? 4 : 8, out, error);
  }
  if (error != nullptr) {
    *error = "Unknown escape sequence: \\";
    error->push_back(c);
  }
  return false;
}

// Unescapes source into d (which has room for source.size() bytes) and
// sets *written; on failure *written counts the bytes stored so far.
bool UnescapeInto(std::string_view source, char* d, size_t skip,
                  size_t* written, std::string* error) {
  char* out = d + skip;
  size_t p = skip;
  bool ok = true;
  while (p < source.size()) {
    if (source[p] != '\\') {
      *out++ = source[p++];
      continue;
    }
    ++p;
    if (!UnescapeSequence(source, &p, &out, error)) {
      ok = false;
      break;
    }
  }
  *written = static_cast<size_t>(out - d);
  return ok;
}

// ---- Escaping --------------------------------------------------------------

// The escape text of one byte for CEscape: the byte itself, a two-character
// escape, or a backslash and three octal digits.
struct EscapeEntry {
  char text[4];
  unsigned char length;
};
struct EscapeTables {
  EscapeEntry entry[256];
};
constexpr EscapeTables MakeEscapeTables() {
  EscapeTables t{};
  for (int c = 0; c < 256; ++c) {
    EscapeEntry& e = t.entry[c];
    char two = 0;
    switch (c) {
      case '\t':
        two = 't';
        break;
      case '\n':
        two = 'n';
        break;
      case '\r':
        two = 'r';
        break;
      case '"':
        two = '"';
        break;
      case '\'':
        two = '\'';
        break;
      case '\\':
        two = '\\';
        break;
      default:
        break;
    }
    if (two != 0) {
      e.text[0] = '\\';
      e.text[1] = two;
      e.length = 2;
    } else if (c >= 0x20 && c <= 0x7E) {
      e.text[0] = static_cast<char>(c);
      e.length = 1;
    } else {
      e.text[0] = '\\';
      e.text[1] = static_cast<char>('0' + (c >> 6));
      e.text[2] = static_cast<char>('0' + ((c >> 3) & 7));
      e.text[3] = static_cast<char>('0' + (c & 7));
      e.length = 4;
    }
  }
  return t;
}
constexpr EscapeTables kCEscape = MakeEscapeTables();

void EscapeOverflow(int line, const char* text) {
  raw_log_internal::internal_log_function(LogSeverity::kFatal, kEscapingFile,
                                          line, text);
  std::abort();
}

// The escaper of CHexEscape and the Utf8Safe forms.
std::string CEscapeInternal(std::string_view src, bool use_hex,
                            bool utf8_safe) {
  std::string dest;
  bool last_hex_escape = false;
  for (const char ch : src) {
    const unsigned char c = static_cast<unsigned char>(ch);
    bool is_hex_escape = false;
    switch (c) {
      case '\n':
        dest.append("\\n");
        break;
      case '\r':
        dest.append("\\r");
        break;
      case '\t':
        dest.append("\\t");
        break;
      case '"':
        dest.append("\\\"");
        break;
      case '\'':
        dest.append("\\'");
        break;
      case '\\':
        dest.append("\\\\");
        break;
      default:
        if (utf8_safe && c >= 0x80) {
          dest.push_back(ch);
        } else if (c < 0x20 || c > 0x7E ||
                   (last_hex_escape && ascii_isxdigit(c))) {
          if (use_hex) {
            const char hex[4] = {'\\', 'x', numbers_internal::kHexChar[c >> 4],
                                 numbers_internal::kHexChar[c & 0xF]};
            dest.append(hex, 4);
            is_hex_escape = true;
          } else {
            dest.append(kCEscape.entry[c].text, 4);
          }
        } else {
          dest.push_back(ch);
        }
        break;
    }
    last_hex_escape = is_hex_escape;
  }
  return dest;
}

// ---- Base64 decoding -------------------------------------------------------

struct DecodeTable {
  int8_t value[256];
};
constexpr DecodeTable MakeDecodeTable(const char* alphabet) {
  DecodeTable t{};
  for (int c = 0; c < 256; ++c) t.value[c] = -1;
  for (int i = 0; i < 64; ++i) {
    t.value[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  }
  return t;
}
constexpr DecodeTable kUnBase64 = MakeDecodeTable(
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
constexpr DecodeTable kUnWebSafeBase64 = MakeDecodeTable(
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");

inline bool IsPad(char c) { return c == '=' || c == '.'; }

// Decodes src into out (room for src.size() - src.size() / 4 bytes); sets
// *len to the decoded length.
bool Base64DecodeInto(std::string_view src, char* out, const int8_t* table,
                      size_t* len) {
  const char* p = src.data();
  const char* const end = p + src.size();
  char* const out_start = out;
  uint32_t acc = 0;
  int pending = 0;  // Data characters of the group being read.
  // Four data characters at a time while they come cleanly.
  while (end - p >= 4 && pending == 0) {
    const int a = table[static_cast<unsigned char>(p[0])];
    const int b = table[static_cast<unsigned char>(p[1])];
    const int c = table[static_cast<unsigned char>(p[2])];
    const int d = table[static_cast<unsigned char>(p[3])];
    if ((a | b | c | d) < 0) break;
    const uint32_t v =
        (static_cast<uint32_t>(a) << 18) | (static_cast<uint32_t>(b) << 12) |
        (static_cast<uint32_t>(c) << 6) | static_cast<uint32_t>(d);
    out[0] = static_cast<char>(v >> 16);
    out[1] = static_cast<char>(v >> 8);
    out[2] = static_cast<char>(v);
    out += 3;
    p += 4;
  }
  // One by one: white space anywhere, padding ends the data.
  for (; p < end; ++p) {
    const int v = table[static_cast<unsigned char>(*p)];
    if (v >= 0) {
      acc = (acc << 6) | static_cast<uint32_t>(v);
      if (++pending == 4) {
        out[0] = static_cast<char>(acc >> 16);
        out[1] = static_cast<char>(acc >> 8);
        out[2] = static_cast<char>(acc);
        out += 3;
        pending = 0;
        acc = 0;
      }
      continue;
    }
    if (ascii_isspace(static_cast<unsigned char>(*p))) continue;
    if (IsPad(*p)) break;
    return false;
  }
  int expected_pad = 0;
  switch (pending) {
    case 0:
      break;
    case 1:
      return false;
    case 2:
      *out++ = static_cast<char>(acc >> 4);
      expected_pad = 2;
      break;
    default:
      out[0] = static_cast<char>(acc >> 10);
      out[1] = static_cast<char>(acc >> 2);
      out += 2;
      expected_pad = 1;
      break;
  }
  int pads = 0;
  for (; p < end; ++p) {
    if (IsPad(*p)) {
      ++pads;
    } else if (!ascii_isspace(static_cast<unsigned char>(*p))) {
      return false;
    }
  }
  if (pads != 0 && pads != expected_pad) return false;
  *len = static_cast<size_t>(out - out_start);
  return true;
}

bool Base64UnescapeWith(std::string_view src, std::string* dest,
                        const int8_t* table) {
  const size_t bound = src.size() - src.size() / 4;
  // A source within *dest is decoded in place: *dest already holds at
  // least bound bytes, and the output (3 bytes per 4 characters, written
  // from the start of *dest) never overtakes the input. Resizing first
  // would cut the source.
  if (src.empty() || !strings_internal::PointsInto(src.data(), *dest)) {
    strings_internal::STLStringResizeUninitialized(dest, bound);
  }
  size_t len = 0;
  if (!Base64DecodeInto(src, bound == 0 ? nullptr : &(*dest)[0], table, &len)) {
    dest->clear();
    return false;
  }
  dest->erase(len);
  return true;
}

// ---- Hexadecimal -----------------------------------------------------------

struct HexTable {
  unsigned char value[256];
};
// The digit values; other bytes map to `other`.
constexpr HexTable MakeHexValues(unsigned char other) {
  HexTable t{};
  for (int c = 0; c < 256; ++c) {
    t.value[c] = other;
    if (c >= '0' && c <= '9') t.value[c] = static_cast<unsigned char>(c - '0');
    if (c >= 'a' && c <= 'f') {
      t.value[c] = static_cast<unsigned char>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
      t.value[c] = static_cast<unsigned char>(c - 'A' + 10);
    }
  }
  return t;
}
constexpr HexTable kHexValueStrict = MakeHexValues(0xFF);
constexpr HexTable kHexValueLenient = MakeHexValues(0);

}  // namespace

bool CUnescape(std::string_view source, std::string* dest, std::string* error) {
  if (source.empty()) {
    dest->clear();
    return true;
  }
  // Unescaping a string into itself: the leading run without a backslash is
  // already in place.
  size_t skip = 0;
  if (dest->data() == source.data()) {
    while (skip < source.size() && source[skip] != '\\') ++skip;
  }
  // A source within *dest is unescaped in place: *dest already holds at
  // least source.size() bytes, and no escape writes more bytes than it
  // reads, so the output (from the start of *dest) never overtakes the
  // input. Resizing first would cut the source.
  if (!strings_internal::PointsInto(source.data(), *dest)) {
    strings_internal::STLStringResizeUninitialized(dest, source.size());
  }
  // An error text quotes the source, so it is built aside when the source
  // views *error.
  std::string aside_error;
  std::string* const error_text =
      error != nullptr && strings_internal::PointsInto(source.data(), *error)
          ? &aside_error
          : error;
  size_t written = 0;
  const bool ok = UnescapeInto(source, &(*dest)[0], skip, &written, error_text);
  // On failure too, only the bytes actually written stay.
  dest->erase(written);
  if (!ok && error_text == &aside_error) *error = std::move(aside_error);
  return ok;
}

std::string CEscape(std::string_view src) {
  // Summed directly while no overflow is possible, checked after that.
  constexpr size_t kUncheckedLimit = (size_t{1} << 62) - 1;
  size_t escaped_len = 0;
  size_t i = 0;
  for (; i < src.size() && i < kUncheckedLimit; ++i) {
    escaped_len += kCEscape.entry[static_cast<unsigned char>(src[i])].length;
  }
  for (; i < src.size(); ++i) {
    const size_t char_len =
        kCEscape.entry[static_cast<unsigned char>(src[i])].length;
    if (escaped_len > std::numeric_limits<size_t>::max() - char_len) {
      EscapeOverflow(kEscapedLenOverflowLine,
                     "Check escaped_len <= std::numeric_limits<size_t>::max() "
                     "- char_len failed: escaped_len overflow");
    }
    escaped_len += char_len;
  }
  if (escaped_len == src.size()) return std::string(src);

  std::string dest;
  const size_t cur_dest_len = dest.size();
  const size_t new_dest_len = cur_dest_len + escaped_len + 3;
  if (new_dest_len <= cur_dest_len) {
    EscapeOverflow(kDestLenOverflowLine,
                   "Check new_dest_len > cur_dest_len failed: std::string "
                   "size overflow");
  }
  // Every entry is stored as four bytes; the three spare bytes take the
  // overhang of the last one.
  strings_internal::STLStringResizeUninitialized(&dest, new_dest_len);
  char* out = &dest[cur_dest_len];
  for (const char ch : src) {
    const EscapeEntry& e = kCEscape.entry[static_cast<unsigned char>(ch)];
    std::memcpy(out, e.text, 4);
    out += e.length;
  }
  dest.erase(cur_dest_len + escaped_len);
  return dest;
}

std::string CHexEscape(std::string_view src) {
  return CEscapeInternal(src, true, false);
}

std::string Utf8SafeCEscape(std::string_view src) {
  return CEscapeInternal(src, false, true);
}

std::string Utf8SafeCHexEscape(std::string_view src) {
  return CEscapeInternal(src, true, true);
}

void Base64Escape(std::string_view src, std::string* dest) {
  strings_internal::Base64EscapeInternal(
      reinterpret_cast<const unsigned char*>(src.data()), src.size(), dest,
      true, strings_internal::kBase64Chars);
}

std::string Base64Escape(std::string_view src) {
  std::string dest;
  Base64Escape(src, &dest);
  return dest;
}

void WebSafeBase64Escape(std::string_view src, std::string* dest) {
  strings_internal::Base64EscapeInternal(
      reinterpret_cast<const unsigned char*>(src.data()), src.size(), dest,
      false, strings_internal::kWebSafeBase64Chars);
}

std::string WebSafeBase64Escape(std::string_view src) {
  std::string dest;
  WebSafeBase64Escape(src, &dest);
  return dest;
}

bool Base64Unescape(std::string_view src, std::string* dest) {
  return Base64UnescapeWith(src, dest, kUnBase64.value);
}

bool WebSafeBase64Unescape(std::string_view src, std::string* dest) {
  return Base64UnescapeWith(src, dest, kUnWebSafeBase64.value);
}

std::string BytesToHexString(std::string_view from) {
  std::string result;
  strings_internal::STLStringResizeUninitialized(&result, 2 * from.size());
  char* out = result.empty() ? nullptr : &result[0];
  for (const char c : from) {
    std::memcpy(out,
                numbers_internal::kHexTable + 2 * static_cast<unsigned char>(c),
                2);
    out += 2;
  }
  return result;
}

bool HexStringToBytes(std::string_view hex, std::string* bytes) {
  if (hex.size() % 2 != 0) return false;
  std::string output;
  strings_internal::STLStringResizeUninitialized(&output, hex.size() / 2);
  for (size_t i = 0; i < output.size(); ++i) {
    const unsigned char high =
        kHexValueStrict.value[static_cast<unsigned char>(hex[2 * i])];
    const unsigned char low =
        kHexValueStrict.value[static_cast<unsigned char>(hex[2 * i + 1])];
    if ((high | low) == 0xFF) return false;
    output[i] = static_cast<char>((high << 4) | low);
  }
  *bytes = std::move(output);
  return true;
}

std::string HexStringToBytes(std::string_view from) {
  std::string result;
  strings_internal::STLStringResizeUninitialized(&result, from.size() / 2);
  for (size_t i = 0; i < result.size(); ++i) {
    result[i] = static_cast<char>(
        (kHexValueLenient.value[static_cast<unsigned char>(from[2 * i])] << 4) |
        kHexValueLenient.value[static_cast<unsigned char>(from[2 * i + 1])]);
  }
  return result;
}

OLVT_NAMESPACE_END
}  // namespace olvt
