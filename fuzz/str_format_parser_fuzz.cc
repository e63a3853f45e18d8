// Fuzzes the printf-format parser with arbitrary format texts. Checks: an
// accepted text is rebuilt byte for byte from its pieces; every conversion
// has a valid position, width and precision; the pre-parsed format agrees
// with the walk; and where glibc's parse_printf_format reads the same text,
// it asks for the same number and kinds of arguments.

#include <printf.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "olvt/strings/internal/str_format_parser.h"

namespace {

using olvt::str_format_internal::FormatConversionChar;
using olvt::str_format_internal::ParsedFormatBase;
using olvt::str_format_internal::ParseFormatString;
using olvt::str_format_internal::UnboundConversion;

void Check(bool ok) {
  if (!ok) std::abort();
}

// What kind of value an argument is, coarse enough that glibc's and our
// readings of length modifiers cannot disagree.
enum Kind { kUnused, kIntegral, kString, kPointer, kDouble, kOther };

Kind GlibcKind(int type) {
  if ((type & PA_FLAG_PTR) != 0) return kPointer;
  switch (type & ~PA_FLAG_MASK) {
    case PA_INT:
    case PA_CHAR:
    case PA_WCHAR:
      return kIntegral;
    case PA_STRING:
    case PA_WSTRING:
      return kString;
    case PA_POINTER:
      return kPointer;
    case PA_FLOAT:
    case PA_DOUBLE:
      return kDouble;
    default:
      return kOther;
  }
}

Kind OurKind(FormatConversionChar c) {
  switch (c) {
    case FormatConversionChar::s:
      return kString;
    case FormatConversionChar::p:
    case FormatConversionChar::n:
      return kPointer;
    case FormatConversionChar::v:
      return kOther;
    default:
      return olvt::str_format_internal::FormatConversionCharIsFloat(c)
                 ? kDouble
                 : kIntegral;
  }
}

struct Collector {
  std::string* rebuilt;
  std::vector<Kind>* kinds;
  bool* has_conversion;
  bool* has_v;

  void Use(int index, Kind kind) {
    Check(index >= 1 && index <= 999999999);
    if (index > 64) return;
    if (kinds->size() < static_cast<size_t>(index)) kinds->resize(index);
    (*kinds)[index - 1] = kind;
  }
  bool Append(std::string_view s) {
    for (char c : s) {
      Check(c != '%' || s == "%");
      *rebuilt += c;
      if (c == '%') *rebuilt += '%';
    }
    return true;
  }
  bool ConvertOne(const UnboundConversion& conv, std::string_view text) {
    *has_conversion = true;
    *rebuilt += '%';
    *rebuilt += text;
    Check(!text.empty());
    Check(conv.width >= -1 || ~conv.width >= 1);
    Check(conv.precision >= -1 || ~conv.precision >= 1);
    Check(conv.width <= 999999999 && conv.precision <= 999999999);
    if (conv.width < -1) Use(~conv.width, kIntegral);
    if (conv.precision < -1) Use(~conv.precision, kIntegral);
    Use(conv.position, OurKind(conv.conv));
    if (conv.conv == FormatConversionChar::v) *has_v = true;
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string format(reinterpret_cast<const char*>(data), size);
  std::string rebuilt;
  std::vector<Kind> kinds;
  bool has_conversion = false;
  bool has_v = false;
  const bool ok = ParseFormatString(
      format, Collector{&rebuilt, &kinds, &has_conversion, &has_v});

  // With no argument sets, a parsed format fails exactly when the walk
  // fails or it has a conversion.
  const ParsedFormatBase parsed(format, true, {});
  Check(parsed.has_error() == (!ok || has_conversion));
  if (!ok) return 0;
  Check(rebuilt == format);

  // glibc stops at a NUL and does not know 'v'; past 64 arguments the
  // comparison is skipped.
  if (has_v || std::memchr(format.data(), '\0', format.size()) != nullptr) {
    return 0;
  }
  const size_t needed = parse_printf_format(format.c_str(), 0, nullptr);
  if (needed > 64 || kinds.size() > 64) return 0;
  std::vector<int> types(needed + 1, -1);
  parse_printf_format(format.c_str(), needed, types.data());
  Check(needed == kinds.size());
  for (size_t i = 0; i < needed; ++i) {
    if (kinds[i] == kUnused) continue;
    Check(GlibcKind(types[i]) == kinds[i]);
  }
  return 0;
}
