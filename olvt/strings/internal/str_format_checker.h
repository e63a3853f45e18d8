// The compile-time check of a literal format against the conversion sets
// of the arguments (the same grammar as the run-time parser), and the
// format types of olvt/strings/str_format.h built on it.

#ifndef OLVT_STRINGS_INTERNAL_STR_FORMAT_CHECKER_H_
#define OLVT_STRINGS_INTERNAL_STR_FORMAT_CHECKER_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "olvt/base/config.h"
#include "olvt/strings/internal/str_format_extension.h"
#include "olvt/strings/internal/str_format_parser.h"
#include "olvt/strings/str_format_conversion.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

namespace str_format_internal {

// ascii_isdigit, usable in constant expressions.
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
  // diagnose_if is clang's own: a caller's -Wgcc-compat (in -Wpedantic's
  // company) must not turn the check into a warning of its own.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wgcc-compat"
  FormatSpecTemplate(const char* s)  // NOLINT: implicit from literals
      __attribute__((diagnose_if(!ValidFormat<C...>(s),
                                 "format does not match the arguments",
                                 "error")))
      : spec_(std::string_view(s)) {}
#pragma clang diagnostic pop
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

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_INTERNAL_STR_FORMAT_CHECKER_H_
