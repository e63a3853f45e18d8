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
// The conversions are printf's (c s d i o u x X f F e E g G a A p), with its
// flags, widths, precisions and "%n$" positions, and %v, which prints a
// value in its natural form. The length modifiers h, hh, l, ll, L, j, z, t
// and q are accepted, but the argument's own type decides its width: h and
// hh do not narrow it, so StrFormat("%hhd", 300) is "300" where C's printf
// gives "44". The one modifier with an effect is l on c, which prints the
// value as a wide character (in UTF-8).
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
#include "olvt/strings/internal/str_format_checker.h"
#include "olvt/strings/internal/str_format_parser.h"
#include "olvt/strings/str_format_conversion.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

// The format parameter type of the functions below: a literal (checked at
// compile time with clang), a string or a ParsedFormat.
template <typename... Args>
using FormatSpec = str_format_internal::FormatSpecTemplate<
    str_format_internal::ArgumentToConv<Args>()...>;

// A pre-parsed format for arguments of the conversions Conv..., e.g.
// ParsedFormat<'d', 's'>; New returns null for a format that does not
// match. A moved-from ParsedFormat is in the error state: formatting with
// it fails as with a format that did not match.
template <char... Conv>
using ParsedFormat = str_format_internal::ExtendedParsedFormat<
    str_format_internal::CharToSet<Conv>()...>;

// As ParsedFormat, with the conversion sets given directly.
template <FormatConversionCharSet... C>
using ExtendedParsedFormat = str_format_internal::ExtendedParsedFormat<C...>;

// The argument of FormatUntyped.
using FormatArg = str_format_internal::FormatArgImpl;

// A format whose arguments are checked only at run time.
class UntypedFormatSpec {
 public:
  explicit UntypedFormatSpec(std::string_view s) : spec_(s) {}

 private:
  friend bool FormatUntyped(str_format_internal::FormatRawSinkImpl raw_sink,
                            const UntypedFormatSpec& format,
                            Span<const FormatArg> args);
  str_format_internal::UntypedFormatSpecImpl spec_;
};

// Formats with a format and arguments known only at run time into the raw
// sink (a std::string*, std::ostream* or a type with OlvtFormatFlush);
// false on failure, with the text made before the failure written. The
// format and the arguments may view a std::string sink or be it: they are
// read as they were before the call. When an allocation, a user type's
// conversion or the sink's write throws, the exception reaches the caller;
// a std::string sink is then unchanged, and any other keeps what reached
// it.
inline bool FormatUntyped(str_format_internal::FormatRawSinkImpl raw_sink,
                          const UntypedFormatSpec& format,
                          Span<const FormatArg> args) {
  return str_format_internal::FormatUntyped(raw_sink, format.spec_, args);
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

// Appends the formatted text to *dst (nothing on failure, nor when an
// allocation or a user type's conversion throws). The format and the
// arguments may view *dst or be it: they are read as they were before the
// call.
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

// Extending the formatter: a user type T takes part in %v and the
// conversions it chooses by declaring, beside T,
//
//   olvt::FormatConvertResult<olvt::FormatConversionCharSet::kString |
//                             olvt::FormatConversionCharSet::d>
//   OlvtFormatConvert(const T& value, const olvt::FormatConversionSpec& spec,
//                     olvt::FormatSink* sink);
//
// which writes the text for spec into sink and returns {true}, or {false}
// to make the whole call fail. A type with only OlvtStringify (see
// olvt/strings/str_cat.h) prints with %v and %s.

// The conversion a user type's OlvtFormatConvert is asked to perform.
class FormatConversionSpec {
 public:
  explicit FormatConversionSpec(
      const str_format_internal::FormatConversionSpecImpl& impl)
      : impl_(impl) {}

  FormatConversionChar conversion_char() const {
    return impl_.conversion_char();
  }
  // -1 when absent.
  int width() const { return impl_.width(); }
  // -1 when absent.
  int precision() const { return impl_.precision(); }
  bool has_left_flag() const { return impl_.has_left_flag(); }
  bool has_show_pos_flag() const { return impl_.has_show_pos_flag(); }
  bool has_sign_col_flag() const { return impl_.has_sign_col_flag(); }
  bool has_alt_flag() const { return impl_.has_alt_flag(); }
  bool has_zero_flag() const { return impl_.has_zero_flag(); }

 private:
  const str_format_internal::FormatConversionSpecImpl& impl_;
};

// Where a user type's OlvtFormatConvert writes its text.
class FormatSink {
 public:
  explicit FormatSink(str_format_internal::FormatSinkImpl* s) : sink_(s) {}

  // Appends count copies of ch.
  void Append(size_t count, char ch) { sink_->Append(count, ch); }
  // Appends text.
  void Append(std::string_view v) { sink_->Append(v); }
  // Appends v padded with spaces to width (right-aligned unless left), cut
  // to precision bytes when precision is 0 or more.
  bool PutPaddedString(std::string_view v, int width, int precision,
                       bool left) {
    return sink_->PutPaddedString(v, width, precision, left);
  }

 private:
  str_format_internal::FormatSinkImpl* sink_;
};

// The result type of OlvtFormatConvert: C is the set of conversions the
// type accepts.
template <FormatConversionCharSet C>
using FormatConvertResult = str_format_internal::ArgConvertResult<C>;

// Internals.

namespace str_format_internal {

template <typename T>
bool ConvertUserArg(const T& v, FormatConversionSpecImpl conv,
                    FormatSinkImpl* sink) {
  const FormatConversionSpec spec(conv);
  FormatSink user_sink(sink);
  return OlvtFormatConvert(v, spec, &user_sink).value;
}

}  // namespace str_format_internal

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_STR_FORMAT_H_
