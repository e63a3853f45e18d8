// Text forms of the built-in flag value types and of LogSeverity.

#include "olvt/flags/marshalling.h"

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "olvt/strings/ascii.h"
#include "olvt/strings/match.h"
#include "olvt/strings/numbers.h"
#include "olvt/strings/str_cat.h"
#include "olvt/strings/str_format.h"
#include "olvt/strings/str_join.h"
#include "olvt/strings/str_split.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace flags_internal {
namespace {

// 16 after an optional sign and "0x"/"0X", else 10; 0 (which the number
// parsers reject) for an empty text.
int NumericBase(std::string_view trimmed) {
  // This check must come first, since the code below reads the first character.
  if (trimmed.empty()) return 0;
  std::string_view body = trimmed;
  if (body[0] == '+' || body[0] == '-') body.remove_prefix(1);
  // One sign is skipped before the prefix is looked for, so "-0x1F" is hexadecimal. A leading zero
  // alone does not mean octal: "010" is read in base 10.
  if (body.size() >= 2 && body[0] == '0' &&
      (body[1] == 'x' || body[1] == 'X')) {
    return 16;
  }
  return 10;
}

// Blanks are stripped before the base is chosen; otherwise the leading space in " 0x10" would hide
// the prefix and select base 10.
template <typename T>
bool ParseInteger(std::string_view text, T* dst) {
  text = olvt::StripAsciiWhitespace(text);
  return numbers_internal::SafeStrtoBase(text, dst, NumericBase(text));
}

// short and unsigned short go through the 32-bit parsers and write the
// destination only when the value fits.
template <typename Narrow, typename Wide>
bool ParseNarrow(std::string_view text, Narrow* dst) {
  Wide wide;
  if (!ParseInteger(text, &wide)) return false;
  // For short, "40000" parses as a 32-bit value but exceeds 32767, so the result is false and
  // `dst` keeps its old value.
  if (wide < std::numeric_limits<Narrow>::min() ||
      wide > std::numeric_limits<Narrow>::max()) {
    return false;
  }
  *dst = static_cast<Narrow>(wide);
  return true;
}

// Serves the 128-bit integers, which are printed through their stream operators.
template <typename T>
std::string StreamText(const T& v) {
  std::ostringstream os;
  os << v;
  return os.str();
}

// Two overloads under one name let the floating-point template below call the parser that fits its
// type.
bool ReadBack(std::string_view text, float* v) { return SimpleAtof(text, v); }
bool ReadBack(std::string_view text, double* v) { return SimpleAtod(text, v); }

}  // namespace

// The first word of each pair means true, the second false. Case and outer blanks are ignored, so
// " YES " is true, while empty text matches no word and fails without touching `dst`.
bool OlvtParseFlag(std::string_view text, bool* dst, std::string*) {
  static constexpr const char* kPairs[][2] = {
      {"1", "0"}, {"t", "f"}, {"true", "false"}, {"y", "n"}, {"yes", "no"}};
  text = olvt::StripAsciiWhitespace(text);
  for (const auto& pair : kPairs) {
    if (olvt::EqualsIgnoreCase(text, pair[0])) {
      *dst = true;
      return true;
    }
    if (olvt::EqualsIgnoreCase(text, pair[1])) {
      *dst = false;
      return true;
    }
  }
  return false;
}

bool OlvtParseFlag(std::string_view text, short* dst, std::string*) {
  return ParseNarrow<short, int32_t>(text, dst);
}
bool OlvtParseFlag(std::string_view text, unsigned short* dst, std::string*) {
  return ParseNarrow<unsigned short, uint32_t>(text, dst);
}
bool OlvtParseFlag(std::string_view text, int* dst, std::string*) {
  return ParseInteger(text, dst);
}
bool OlvtParseFlag(std::string_view text, unsigned int* dst, std::string*) {
  return ParseInteger(text, dst);
}
bool OlvtParseFlag(std::string_view text, long* dst, std::string*) {
  return ParseInteger(text, dst);
}
bool OlvtParseFlag(std::string_view text, unsigned long* dst, std::string*) {
  return ParseInteger(text, dst);
}
bool OlvtParseFlag(std::string_view text, long long* dst, std::string*) {
  return ParseInteger(text, dst);
}
bool OlvtParseFlag(std::string_view text, unsigned long long* dst,
                   std::string*) {
  return ParseInteger(text, dst);
}
// The 128-bit types have parsers of their own but follow the same rules for blanks and base as the
// narrower ones.
bool OlvtParseFlag(std::string_view text, olvt::int128* dst, std::string*) {
  text = olvt::StripAsciiWhitespace(text);
  return numbers_internal::safe_strto128_base(text, dst, NumericBase(text));
}
bool OlvtParseFlag(std::string_view text, olvt::uint128* dst, std::string*) {
  text = olvt::StripAsciiWhitespace(text);
  return numbers_internal::safe_strtou128_base(text, dst, NumericBase(text));
}
bool OlvtParseFlag(std::string_view text, float* dst, std::string*) {
  return SimpleAtof(text, dst);
}
bool OlvtParseFlag(std::string_view text, double* dst, std::string*) {
  return SimpleAtod(text, dst);
}
// The text is taken verbatim, outer blanks included, and can't be rejected.
bool OlvtParseFlag(std::string_view text, std::string* dst, std::string*) {
  dst->assign(text.data(), text.size());
  return true;
}
bool OlvtParseFlag(std::string_view text, std::vector<std::string>* dst,
                   std::string*) {
  // Empty text means an empty list and never reaches the splitter, which keeps empty pieces:
  // "a,,b" gives "a", an empty string and "b".
  if (text.empty()) {
    dst->clear();
    return true;
  }
  *dst = olvt::StrSplit(text, ',', olvt::AllowEmpty());
  return true;
}

std::string Unparse(bool v) { return v ? "true" : "false"; }
std::string Unparse(short v) { return olvt::StrCat(static_cast<int>(v)); }
std::string Unparse(unsigned short v) {
  return olvt::StrCat(static_cast<int>(v));
}
std::string Unparse(int v) { return olvt::StrCat(v); }
std::string Unparse(unsigned int v) { return olvt::StrCat(v); }
std::string Unparse(long v) { return olvt::StrCat(v); }
std::string Unparse(unsigned long v) { return olvt::StrCat(v); }
std::string Unparse(long long v) { return olvt::StrCat(v); }
std::string Unparse(unsigned long long v) { return olvt::StrCat(v); }
std::string Unparse(olvt::int128 v) { return StreamText(v); }
std::string Unparse(olvt::uint128 v) { return StreamText(v); }
std::string Unparse(float v) { return UnparseFloatingPointVal(v); }
std::string Unparse(double v) { return UnparseFloatingPointVal(v); }

// Returns the shorter form when it reads back to the same value, and the longer one otherwise. As
// a double, 0.1 stays "0.1", but a third needs 17 digits, because "0.333333333333333" is a
// different number.
template <typename T>
std::string UnparseFloatingPointVal(T v) {
  std::string text =
      olvt::StrFormat("%.*g", std::numeric_limits<T>::digits10, v);
  // `v != v` holds only for NaN, which would fail the read-back comparison below even if parsed
  // correctly. Infinities gain nothing from more digits either.
  if (v != v || v == std::numeric_limits<T>::infinity() ||
      v == -std::numeric_limits<T>::infinity()) {
    return text;
  }
  T back;
  if (ReadBack(text, &back) && back == v) return text;
  return olvt::StrFormat("%.*g", std::numeric_limits<T>::max_digits10, v);
}
// The template body is visible only here, so these instantiations are what lets other source files
// link against it for float and double.
template std::string UnparseFloatingPointVal<float>(float v);
template std::string UnparseFloatingPointVal<double>(double v);

std::string OlvtUnparseFlag(std::string_view v) { return std::string(v); }
// The text parses back to the same list only if no element contains a comma and the list is not a
// single empty string.
std::string OlvtUnparseFlag(const std::vector<std::string>& v) {
  return olvt::StrJoin(v, ",");
}

}  // namespace flags_internal

// Tries the special words, then the four names, then an integer. `error` is written only on
// failure.
bool OlvtParseFlag(std::string_view text, LogSeverity* dst,
                   std::string* error) {
  text = olvt::StripAsciiWhitespace(text);
  if (text.empty()) {
    *error = "no value provided";
    return false;
  }
  // Compared before a leading k is cut off below, since "klogdebugfatal" would no longer match
  // without it.
  if (olvt::EqualsIgnoreCase(text, "dfatal") ||
      olvt::EqualsIgnoreCase(text, "klogdebugfatal")) {
    *dst = LogSeverity::kError;
    return true;
  }
  // Lets "kError" match "error". The cut applies to numbers too, so "k2" is read as 2, and a lone
  // "k" becomes empty and is rejected by the integer parser.
  if (text[0] == 'k' || text[0] == 'K') text.remove_prefix(1);
  // A name's index is cast straight to the enumeration, so the order here must follow the
  // enumerators' values and the loop bound must match the number of names.
  static constexpr const char* kNames[] = {"info", "warning", "error", "fatal"};
  for (int i = 0; i < 4; ++i) {
    if (olvt::EqualsIgnoreCase(text, kNames[i])) {
      *dst = static_cast<LogSeverity>(i);
      return true;
    }
  }
  int number;
  // The number is not checked against the named severities, so "7" is accepted and stored as it
  // is.
  if (flags_internal::OlvtParseFlag(text, &number, error)) {
    *dst = static_cast<LogSeverity>(number);
    return true;
  }
  *error =
      "only integers, olvt::LogSeverity enumerators, and DFATAL are accepted";
  return false;
}

std::string OlvtUnparseFlag(LogSeverity v) {
  switch (v) {
    case LogSeverity::kInfo:
      return "INFO";
    case LogSeverity::kWarning:
      return "WARNING";
    case LogSeverity::kError:
      return "ERROR";
    case LogSeverity::kFatal:
      return "FATAL";
  }
  // Values without a name are written as integers, which the parser above accepts, so they survive
  // a round trip through text.
  return flags_internal::Unparse(static_cast<int>(v));
}

OLVT_NAMESPACE_END
}  // namespace olvt
