// Type-safe printf: the printf format language over C++ values, checked
// against the argument types (at compile time for literal formats with
// clang, at run time otherwise), writing to strings, streams, FILEs and
// buffers.
//
//   std::string s = olvt::StrFormat("%s has %d items (%.1f%%)", name, 3, 7.5);
//   olvt::StrAppendFormat(&s, " %v", 42);
//   olvt::PrintF("%-8s|%08.3f\n", "pi", 3.14159);
//   std::cout << olvt::StreamFormat("%x", 255);
//
// A user type prints with %v and %s when it has an OlvtStringify overload,
// or with the conversions it chooses through OlvtFormatConvert:
//
//   olvt::FormatConvertResult<olvt::FormatConversionCharSet::kString>
//   OlvtFormatConvert(const Point& p, const olvt::FormatConversionSpec&,
//                     olvt::FormatSink* sink);

#ifndef OLVT_STRINGS_STR_FORMAT_H_
#define OLVT_STRINGS_STR_FORMAT_H_

#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "olvt/base/config.h"
#include "olvt/base/span.h"
#include "olvt/strings/internal/str_format_arg.h"
#include "olvt/strings/internal/str_format_bind.h"
#include "olvt/strings/internal/str_format_parser.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

using str_format_internal::FormatConversionChar;

namespace str_format_internal {

// Compile-time check of a literal format against the conversion sets of
// the arguments: the same grammar as the run-time parser.
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

template <size_t N>
class FormatChecker {
 public:
  constexpr FormatChecker(const FormatConversionCharSet (&convs)[N],
                          bool permit_extra)
      : convs_(convs), permit_extra_(permit_extra) {}

  constexpr bool Check(const char* s) {
    size_t i = 0;
    int next = 0;
    bool positional = false;
    bool used[N + 1] = {};
    while (s[i] != '\0') {
      if (s[i] != '%') {
        ++i;
        continue;
      }
      ++i;
      if (s[i] == '%') {
        ++i;
        continue;
      }
      int pos = 0;
      // Positional "n$".
      size_t j = i;
      int num = 0;
      while (IsDigit(s[j])) num = num * 10 + (s[j++] - '0');
      if (j != i && s[j] == '$') {
        if (next > 0 || num == 0) return false;
        positional = true;
        pos = num;
        i = j + 1;
      } else if (positional) {
        return false;
      }
      const size_t spec_start = i;
      while (s[i] == '-' || s[i] == '+' || s[i] == ' ' || s[i] == '#' ||
             s[i] == '0') {
        ++i;
      }
      if (!Field(s, i, positional, next, used)) return false;
      if (s[i] == '.') {
        ++i;
        if (!Field(s, i, positional, next, used)) return false;
      }
      const bool plain = i == spec_start;
      if (s[i] == 'h' || s[i] == 'l') {
        const char c = s[i++];
        if (s[i] == c) ++i;
      } else if (s[i] == 'L' || s[i] == 'j' || s[i] == 'z' || s[i] == 't' ||
                 s[i] == 'q') {
        ++i;
      }
      // A sequential conversion's own argument follows its `*` arguments.
      if (!positional) pos = ++next;
      const uint64_t bit = FormatConversionCharToConvInt(s[i]);
      if (bit == 0 || bit == 1) return false;
      // v takes no flags, width or precision.
      if (s[i] == 'v' && !plain) return false;
      if (pos < 1 || static_cast<size_t>(pos) > N) return false;
      if (!Contains(convs_[pos - 1], bit)) return false;
      used[pos] = true;
      ++i;
    }
    if (permit_extra_) return true;
    for (size_t k = 1; k <= N; ++k) {
      if (!used[k]) return false;
    }
    return true;
  }

 private:
  // A width or precision: digits, "*" or "*n$".
  constexpr bool Field(const char* s, size_t& i, bool positional, int& next,
                       bool* used) {
    if (s[i] != '*') {
      while (IsDigit(s[i])) ++i;
      return true;
    }
    ++i;
    int pos = 0;
    if (positional) {
      int num = 0;
      size_t j = i;
      while (IsDigit(s[j])) num = num * 10 + (s[j++] - '0');
      if (j == i || s[j] != '$') return false;
      i = j + 1;
      pos = num;
    } else {
      pos = ++next;
    }
    if (pos < 1 || static_cast<size_t>(pos) > N) return false;
    if (!Contains(convs_[pos - 1], uint64_t{1})) {
      return false;
    }
    used[pos] = true;
    return true;
  }

  const FormatConversionCharSet (&convs_)[N];
  bool permit_extra_;
};

template <FormatConversionCharSet... C>
constexpr bool ValidFormat(const char* s) {
  if constexpr (sizeof...(C) == 0) {
    // No arguments: only literal text and "%%".
    for (size_t i = 0; s[i] != '\0'; ++i) {
      if (s[i] != '%') continue;
      if (s[i + 1] != '%') return false;
      ++i;
    }
    return true;
  } else {
    constexpr FormatConversionCharSet kConvs[] = {C...};
    return FormatChecker<sizeof...(C)>(kConvs, false).Check(s);
  }
}

// A format text checked against the conversion sets C..., or a pre-parsed
// format.
template <FormatConversionCharSet... C>
class FormatSpecTemplate {
 public:
#ifdef __clang__
  FormatSpecTemplate(const char* s)  // NOLINT: implicit from literals
      __attribute__((diagnose_if(!ValidFormat<C...>(s),
                                 "format does not match the arguments",
                                 "error")))
      : spec_(std::string_view(s)) {}
#else
  // g++ has no attribute that can evaluate the literal: a mismatch shows
  // at run time as the failure result.
  FormatSpecTemplate(const char* s)  // NOLINT: implicit from literals
      : spec_(std::string_view(s)) {}
#endif
  FormatSpecTemplate(std::string_view s)  // NOLINT: implicit
      : spec_(s) {}
  FormatSpecTemplate(const std::string& s)  // NOLINT: implicit
      : spec_(std::string_view(s)) {}
  FormatSpecTemplate(const ParsedFormatBase& parsed)  // NOLINT: implicit
      : spec_(&parsed) {}

  const UntypedFormatSpecImpl& spec() const { return spec_; }

 private:
  UntypedFormatSpecImpl spec_;
};

// A format parsed once, checked at run time against the sets C....
template <FormatConversionCharSet... C>
class ExtendedParsedFormat : public ParsedFormatBase {
 public:
  explicit ExtendedParsedFormat(std::string_view format)
      : ParsedFormatBase(format, false, {C...}) {}

  // A null pointer when the format does not match the sets.
  static std::unique_ptr<ExtendedParsedFormat> New(std::string_view format) {
    return NewImpl(format, false);
  }
  // As New, but arguments the format does not use are allowed.
  static std::unique_ptr<ExtendedParsedFormat> NewAllowIgnored(
      std::string_view format) {
    return NewImpl(format, true);
  }

 private:
  ExtendedParsedFormat(std::string_view format, bool permit_extra)
      : ParsedFormatBase(format, permit_extra, {C...}) {}
  static std::unique_ptr<ExtendedParsedFormat> NewImpl(std::string_view format,
                                                       bool permit_extra) {
    std::unique_ptr<ExtendedParsedFormat> p(
        new ExtendedParsedFormat(format, permit_extra));
    if (p->has_error()) return nullptr;
    return p;
  }
};

template <char C>
constexpr FormatConversionCharSet CharToSet() {
  static_assert(FormatConversionCharToConvInt(C) > 1,
                "not a conversion character");
  return static_cast<FormatConversionCharSet>(FormatConversionCharToConvInt(C));
}

}  // namespace str_format_internal

// The format parameter type of the functions below: a literal (checked at
// compile time with clang), a string or a ParsedFormat.
template <typename... Args>
using FormatSpec = str_format_internal::FormatSpecTemplate<
    str_format_internal::ArgumentToConv<Args>()...>;

// A pre-parsed format for arguments of the conversions Conv..., e.g.
// ParsedFormat<'d', 's'>; New returns null for a format that does not
// match.
template <char... Conv>
using ParsedFormat = str_format_internal::ExtendedParsedFormat<
    str_format_internal::CharToSet<Conv>()...>;

// As ParsedFormat, with the conversion sets given directly.
template <FormatConversionCharSet... C>
using ExtendedParsedFormat = str_format_internal::ExtendedParsedFormat<C...>;

// A format whose arguments are checked only at run time.
class UntypedFormatSpec {
 public:
  explicit UntypedFormatSpec(std::string_view s) : spec_(s) {}

 private:
  friend struct UntypedAccess;
  str_format_internal::UntypedFormatSpecImpl spec_;
};

struct UntypedAccess {
  static const str_format_internal::UntypedFormatSpecImpl& Get(
      const UntypedFormatSpec& f) {
    return f.spec_;
  }
};

// The argument of FormatUntyped.
using FormatArg = str_format_internal::FormatArgImpl;

// Formats with a format and arguments known only at run time into the raw
// sink (a std::string*, std::ostream* or a type with OlvtFormatFlush);
// false on failure.
inline bool FormatUntyped(str_format_internal::FormatRawSinkImpl raw_sink,
                          const UntypedFormatSpec& format,
                          Span<const FormatArg> args) {
  return str_format_internal::FormatUntyped(raw_sink,
                                            UntypedAccess::Get(format), args);
}

// The argument array of one call; one spare element keeps it non-empty.
#define OLVT_INTERNAL_FORMAT_PACK                                 \
  const str_format_internal::FormatArgImpl pack[] = {             \
      str_format_internal::FormatArgImpl(args)...,                \
      str_format_internal::FormatArgImpl(0)};                     \
  const Span<const str_format_internal::FormatArgImpl> span(pack, \
                                                            sizeof...(Args))

// The formatted text; empty when the format does not match the arguments.
template <typename... Args>
std::string StrFormat(const FormatSpec<Args...>& format, const Args&... args) {
  OLVT_INTERNAL_FORMAT_PACK;
  return str_format_internal::FormatPack(format.spec(), span);
}

// Appends the formatted text to *dst (nothing on failure).
template <typename... Args>
std::string& StrAppendFormat(std::string* dst,
                             const FormatSpec<Args...>& format,
                             const Args&... args) {
  OLVT_INTERNAL_FORMAT_PACK;
  return str_format_internal::AppendPack(dst, format.spec(), span);
}

// An object that formats when streamed; the stream's failbit is set when
// the format does not match. It keeps a copy of the argument array but
// refers to the format and the argument values: stream it in the same
// expression.
template <typename... Args>
str_format_internal::Streamable StreamFormat(const FormatSpec<Args...>& format,
                                             const Args&... args) {
  OLVT_INTERNAL_FORMAT_PACK;
  return str_format_internal::Streamable(format.spec(), span);
}

// Writes to stdout; the byte count, or -1 with errno set.
template <typename... Args>
int PrintF(const FormatSpec<Args...>& format, const Args&... args) {
  OLVT_INTERNAL_FORMAT_PACK;
  return str_format_internal::FprintF(stdout, format.spec(), span);
}

// Writes to output; the byte count, or -1 with errno set (EINVAL for a bad
// format, EFBIG past INT_MAX bytes, else the write error).
template <typename... Args>
int FPrintF(std::FILE* output, const FormatSpec<Args...>& format,
            const Args&... args) {
  OLVT_INTERNAL_FORMAT_PACK;
  return str_format_internal::FprintF(output, format.spec(), span);
}

// Stores at most size - 1 bytes and a NUL (when size > 0, also on failure)
// and returns the full length of the text; -1 with errno EINVAL for a bad
// format, EOVERFLOW when that length exceeds INT_MAX.
template <typename... Args>
int SNPrintF(char* output, size_t size, const FormatSpec<Args...>& format,
             const Args&... args) {
  OLVT_INTERNAL_FORMAT_PACK;
  return str_format_internal::SnprintF(output, size, format.spec(), span);
}

#undef OLVT_INTERNAL_FORMAT_PACK

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_STR_FORMAT_H_
