// The converters of the formatter's built-in argument kinds: integers in
// every base with the printf padded form, characters, strings and wide
// strings through UTF-8, pointers and booleans.

#include "olvt/strings/internal/str_format_arg.h"

#include <cwchar>
#include <memory>

#include "olvt/base/attributes.h"
#include "olvt/strings/internal/str_format_float.h"
#include "olvt/strings/internal/utf8.h"
#include "olvt/strings/numbers.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace str_format_internal {
namespace {

// Wide strings up to this many characters convert on the stack.
constexpr size_t kStackWideChars = 64;
// The most UTF-8 bytes one wide character can take.
constexpr size_t kUtf8PerWide = 4;

bool IsUtf8Continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The length a UTF-8 lead byte announces, or 0 for a byte that cannot lead.
size_t Utf8LeadLength(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  if (u < 0x80) return 1;
  if (u >= 0xC2 && u <= 0xDF) return 2;
  if (u >= 0xE0 && u <= 0xEF) return 3;
  if (u >= 0xF0 && u <= 0xF4) return 4;
  return 0;
}

// The longest cut not above `limit` of UTF-8 text converted from wide
// characters that does not split a character: when a well-formed sequence
// straddles `limit` the cut backs off to its lead byte, and nowhere else,
// so that no more than that one character is dropped.
size_t WideTextCut(std::string_view v, size_t limit) {
  if (limit >= v.size()) return v.size();
  size_t lead = limit;
  while (lead > 0 && limit - lead < kUtf8PerWide - 1 &&
         IsUtf8Continuation(v[lead])) {
    --lead;
  }
  if (lead == limit) return limit;
  const size_t len = Utf8LeadLength(v[lead]);
  if (len == 0 || lead + len <= limit || lead + len > v.size()) return limit;
  for (size_t i = lead + 1; i < lead + len; ++i) {
    if (!IsUtf8Continuation(v[i])) return limit;
  }
  return lead;
}

// Digits of an integer in a fixed buffer, filled from the end.
class IntDigits {
 public:
  template <typename U>
  void PrintOctal(U v) {
    do {
      *--start_ = static_cast<char>('0' + static_cast<int>(v & 7));
      v >>= 3;
    } while (v != 0);
  }

  template <typename U>
  void PrintHex(U v) {
    do {
      const size_t byte = static_cast<size_t>(v & 0xFF);
      start_ -= 2;
      std::memcpy(start_, &numbers_internal::kHexTable[byte * 2], 2);
      v >>= 8;
    } while (v != 0);
    if (start_[0] == '0') ++start_;
  }

  template <typename U>
  void PrintUpperHex(U v) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    do {
      *--start_ = kDigits[static_cast<size_t>(v & 15)];
      v >>= 4;
    } while (v != 0);
  }

  void PrintDecimal(uint64_t v, bool neg) {
    char tmp[numbers_internal::kFastToBufferSize];
    char* end = numbers_internal::FastIntToBuffer(v, tmp);
    const size_t n = static_cast<size_t>(end - tmp);
    start_ -= n;
    std::memcpy(start_, tmp, n);
    if (neg) *--start_ = '-';
  }

  void PrintDecimal128(unsigned __int128 v, bool neg) {
    if (v <= std::numeric_limits<uint64_t>::max()) {
      PrintDecimal(static_cast<uint64_t>(v), neg);
      return;
    }
    while (v >= 100) {
      start_ -= 2;
      numbers_internal::PutTwoDigits(static_cast<uint32_t>(v % 100), start_);
      v /= 100;
    }
    start_ -= 2;
    numbers_internal::PutTwoDigits(static_cast<uint32_t>(v), start_);
    if (start_[0] == '0') ++start_;
    if (neg) *--start_ = '-';
  }

  std::string_view text() const {
    return std::string_view(start_, static_cast<size_t>(end() - start_));
  }
  bool negative() const { return start_ != end() && *start_ == '-'; }

 private:
  const char* end() const { return buf_ + sizeof(buf_); }

  // 128 bits in octal take 43 digits; a sign and room to spare.
  char buf_[48];
  char* start_ = buf_ + sizeof(buf_);
};

// The printf padded form of an integer's digit text.
bool PutPadded(const IntDigits& digits, FormatConversionSpecImpl conv,
               FormatSinkImpl* sink) {
  std::string_view text = digits.text();
  const bool neg = digits.negative();
  if (neg) text.remove_prefix(1);
  if (text == "0") text = std::string_view();
  const FormatConversionChar c = conv.conversion_char();

  std::string_view sign;
  if (c == FormatConversionChar::d || c == FormatConversionChar::i) {
    if (neg) {
      sign = "-";
    } else if (conv.has_show_pos_flag()) {
      sign = "+";
    } else if (conv.has_sign_col_flag()) {
      sign = " ";
    }
  }
  std::string_view prefix;
  if (!text.empty()) {
    if (c == FormatConversionChar::p) {
      prefix = "0x";
    } else if (conv.has_alt_flag() && c == FormatConversionChar::x) {
      prefix = "0x";
    } else if (conv.has_alt_flag() && c == FormatConversionChar::X) {
      prefix = "0X";
    }
  }
  size_t min_digits =
      conv.precision() >= 0 ? static_cast<size_t>(conv.precision()) : 1;
  if (c == FormatConversionChar::o && conv.has_alt_flag() &&
      (text.empty() || text[0] != '0')) {
    min_digits = std::max(min_digits, text.size() + 1);
  }
  const size_t zeros = min_digits > text.size() ? min_digits - text.size() : 0;
  const size_t used = sign.size() + prefix.size() + zeros + text.size();
  const size_t width =
      conv.width() >= 0 ? static_cast<size_t>(conv.width()) : 0;
  const size_t fill = width > used ? width - used : 0;

  if (conv.has_left_flag()) {
    sink->Append(sign);
    sink->Append(prefix);
    sink->Append(zeros, '0');
    sink->Append(text);
    sink->Append(fill, ' ');
  } else if (conv.has_zero_flag() && conv.precision() < 0) {
    sink->Append(sign);
    sink->Append(prefix);
    sink->Append(fill + zeros, '0');
    sink->Append(text);
  } else {
    sink->Append(fill, ' ');
    sink->Append(sign);
    sink->Append(prefix);
    sink->Append(zeros, '0');
    sink->Append(text);
  }
  return true;
}

// Writes the UTF-8 form of wide text with width, precision and kFlagLeft.
// The precision counts bytes, as for narrow text, but never ends inside a
// character, as printf's %ls never writes part of a multibyte character.
bool ConvertWideUtf8(std::string_view v, FormatConversionSpecImpl conv,
                     FormatSinkImpl* sink) {
  if (conv.is_basic()) {
    sink->Append(v);
    return true;
  }
  int precision = conv.precision();
  if (precision >= 0) {
    precision =
        static_cast<int>(WideTextCut(v, static_cast<size_t>(precision)));
  }
  return sink->PutPaddedString(v, conv.width(), precision,
                               conv.has_left_flag());
}

// Writes one wide character as UTF-8 with width, precision and kFlagLeft.
bool ConvertWideChar(wchar_t wc, FormatConversionSpecImpl conv,
                     FormatSinkImpl* sink) {
  char buf[kUtf8PerWide];
  strings_internal::ShiftState state;
  const size_t n = strings_internal::WideToUtf8(wc, buf, state);
  if (n == static_cast<size_t>(-1) || state.saw_high_surrogate) return false;
  return ConvertWideUtf8(std::string_view(buf, n), conv, sink);
}

// Writes one byte with width only.
bool ConvertNarrowChar(char ch, FormatConversionSpecImpl conv,
                       FormatSinkImpl* sink) {
  const size_t fill =
      conv.width() > 1 ? static_cast<size_t>(conv.width()) - 1 : 0;
  if (!conv.has_left_flag()) sink->Append(fill, ' ');
  sink->Append(1, ch);
  if (conv.has_left_flag()) sink->Append(fill, ' ');
  return true;
}

template <typename T, typename = void>
struct UnsignedOfImpl {
  using type = unsigned __int128;
};
template <typename T>
struct UnsignedOfImpl<T, std::enable_if_t<std::is_integral<T>::value>> {
  using type = std::make_unsigned_t<T>;
};
template <typename T>
using UnsignedOf = typename UnsignedOfImpl<T>::type;

template <typename T>
auto Native(T v) {
  if constexpr (std::is_same<T, int128>::value ||
                std::is_same<T, uint128>::value) {
    return v.native();
  } else {
    return v;
  }
}

// Converts a wide string (n characters at p) to UTF-8 and writes it.
bool ConvertWideText(const wchar_t* p, size_t n, FormatConversionSpecImpl conv,
                     FormatSinkImpl* sink) {
  char stack[kStackWideChars * kUtf8PerWide];
  std::unique_ptr<char[]> heap;
  char* buf = stack;
  if (n > kStackWideChars) {
    heap.reset(new char[n * kUtf8PerWide]);
    buf = heap.get();
  }
  strings_internal::ShiftState state;
  size_t len = 0;
  for (size_t i = 0; i < n; ++i) {
    // A high surrogate must be followed at once by a low one.
    const uint32_t u = static_cast<uint32_t>(p[i]);
    if (state.saw_high_surrogate && (u < 0xDC00 || u > 0xDFFF)) return false;
    const size_t k = strings_internal::WideToUtf8(p[i], buf + len, state);
    if (k == static_cast<size_t>(-1)) return false;
    len += k;
  }
  if (state.saw_high_surrogate) return false;
  return ConvertWideUtf8(std::string_view(buf, len), conv, sink);
}

bool ConvertPointer(uintptr_t v, FormatConversionSpecImpl conv,
                    FormatSinkImpl* sink) {
  if (v == 0) {
    sink->Append("(nil)");
    return true;
  }
  IntDigits digits;
  digits.PrintHex(static_cast<uint64_t>(v));
  conv.set_conversion_char(FormatConversionChar::p);
  return PutPadded(digits, conv, sink);
}

}  // namespace

bool ConvertStringText(std::string_view v, FormatConversionSpecImpl conv,
                       FormatSinkImpl* sink) {
  if (conv.is_basic()) {
    sink->Append(v);
    return true;
  }
  return sink->PutPaddedString(v, conv.width(), conv.precision(),
                               conv.has_left_flag());
}

namespace {

// Every conversion of an integer: the padded printf forms, the other
// bases, characters and the floating conversions. Kept out of line, so
// that the plain decimal path below needs no stack frame of its own.
template <typename T>
OLVT_ATTRIBUTE_NOINLINE bool ConvertIntArgSlow(T v,
                                               FormatConversionSpecImpl conv,
                                               FormatSinkImpl* sink) {
  using U = UnsignedOf<T>;
  const auto n = Native(v);
  const U u = static_cast<U>(n);
  // The digit loops run on 64 or 128 bits.
  using Wide = std::conditional_t<(sizeof(U) > 8), unsigned __int128, uint64_t>;
  const Wide w = u;
  IntDigits digits;
  switch (conv.conversion_char()) {
    case FormatConversionChar::c:
      if (conv.length_mod() == LengthMod::l ||
          std::is_same<T, wchar_t>::value) {
        return ConvertWideChar(static_cast<wchar_t>(static_cast<uint32_t>(u)),
                               conv, sink);
      }
      return ConvertNarrowChar(static_cast<char>(u), conv, sink);
    case FormatConversionChar::o:
      digits.PrintOctal(w);
      break;
    case FormatConversionChar::x:
      digits.PrintHex(w);
      break;
    case FormatConversionChar::X:
      digits.PrintUpperHex(w);
      break;
    case FormatConversionChar::u:
      if constexpr (sizeof(U) > 8) {
        digits.PrintDecimal128(u, false);
      } else {
        digits.PrintDecimal(static_cast<uint64_t>(u), false);
      }
      break;
    case FormatConversionChar::d:
    case FormatConversionChar::i:
    case FormatConversionChar::v: {
      bool neg = false;
      U mag = u;
      using N = std::remove_cv_t<decltype(n)>;
      if constexpr (std::is_signed<N>::value ||
                    std::is_same<N, __int128>::value) {
        if (n < 0) {
          neg = true;
          mag = static_cast<U>(U{0} - u);
        }
      }
      if constexpr (sizeof(U) > 8) {
        digits.PrintDecimal128(mag, neg);
      } else {
        digits.PrintDecimal(static_cast<uint64_t>(mag), neg);
      }
      break;
    }
    default:
      if (FormatConversionCharIsFloat(conv.conversion_char())) {
        // One rounding: the compiler's integer-to-double conversion of the
        // whole value.
        return ConvertFloatImpl(static_cast<double>(n), conv, sink);
      }
      return false;
  }
  if (conv.is_basic()) {
    sink->Append(digits.text());
    return true;
  }
  return PutPadded(digits, conv, sink);
}

// The body of ConvertIntArg. The converters of this file call it directly:
// a call to an exported function of the library goes through the PLT.
template <typename T>
bool ConvertIntArgImpl(T v, FormatConversionSpecImpl conv,
                       FormatSinkImpl* sink) {
  using U = UnsignedOf<T>;
  const auto n = Native(v);
  const U u = static_cast<U>(n);
  // Plain decimal conversions, the common case, write the digits of the
  // argument's own width straight from the digit writer, with no padding
  // to work out.
  if constexpr (sizeof(U) <= 8) {
    const FormatConversionChar c = conv.conversion_char();
    if (conv.is_basic() &&
        (c == FormatConversionChar::d || c == FormatConversionChar::i ||
         c == FormatConversionChar::v || c == FormatConversionChar::u)) {
      // In the sink's buffer when it has room for the writer's stores;
      // else the general path copies them in.
      char* const out = sink->TryReserve(numbers_internal::kFastToBufferSize);
      if (out != nullptr) {
        sink->Advance(c == FormatConversionChar::u
                          ? numbers_internal::FastIntToBuffer(u, out)
                          : numbers_internal::FastIntToBuffer(n, out));
        return true;
      }
    }
  }
  return ConvertIntArgSlow(v, conv, sink);
}

}  // namespace

template <typename T>
bool ConvertIntArg(T v, FormatConversionSpecImpl conv, FormatSinkImpl* sink) {
  return ConvertIntArgImpl(v, conv, sink);
}

#define OLVT_INTERNAL_DEFINE_INT_ARG(T) \
  template bool ConvertIntArg<T>(T, FormatConversionSpecImpl, FormatSinkImpl*);
OLVT_INTERNAL_INT_ARG_TYPES(OLVT_INTERNAL_DEFINE_INT_ARG)
#undef OLVT_INTERNAL_DEFINE_INT_ARG

bool ConvertBoolArg(bool v, FormatSinkImpl* sink) {
  sink->Append(v ? "true" : "false");
  return true;
}

bool FormatConvertImpl(VoidPtr v, FormatConversionSpecImpl conv,
                       FormatSinkImpl* sink) {
  if (conv.conversion_char() != FormatConversionChar::p) return false;
  return ConvertPointer(v.value, conv, sink);
}

ArgConvertResult<kIntArgConvs> FormatConvertImpl(bool v,
                                                 FormatConversionSpecImpl conv,
                                                 FormatSinkImpl* sink) {
  if (conv.conversion_char() == FormatConversionChar::v) {
    return {ConvertBoolArg(v, sink)};
  }
  return {ConvertIntArgImpl(v ? 1 : 0, conv, sink)};
}

#define OLVT_INTERNAL_CONVERT_INT(T)                         \
  bool FormatConvertImpl(T v, FormatConversionSpecImpl conv, \
                         FormatSinkImpl* sink) {             \
    return ConvertIntArgImpl<T>(v, conv, sink);              \
  }
OLVT_INTERNAL_INT_ARG_TYPES(OLVT_INTERNAL_CONVERT_INT)
#undef OLVT_INTERNAL_CONVERT_INT

namespace {
template <typename F>
bool ConvertFloating(F v, FormatConversionSpecImpl conv, FormatSinkImpl* sink) {
  if (conv.conversion_char() == FormatConversionChar::v) {
    conv.set_conversion_char(FormatConversionChar::g);
  }
  if (!FormatConversionCharIsFloat(conv.conversion_char())) return false;
  return ConvertFloatImpl(v, conv, sink);
}
}  // namespace

bool FormatConvertImpl(float v, FormatConversionSpecImpl conv,
                       FormatSinkImpl* sink) {
  return ConvertFloating(v, conv, sink);
}
bool FormatConvertImpl(double v, FormatConversionSpecImpl conv,
                       FormatSinkImpl* sink) {
  return ConvertFloating(v, conv, sink);
}
bool FormatConvertImpl(long double v, FormatConversionSpecImpl conv,
                       FormatSinkImpl* sink) {
  return ConvertFloating(v, conv, sink);
}

bool FormatConvertImpl(const char* v, FormatConversionSpecImpl conv,
                       FormatSinkImpl* sink) {
  if (conv.conversion_char() == FormatConversionChar::p) {
    return ConvertPointer(reinterpret_cast<uintptr_t>(v), conv, sink);
  }
  if (conv.conversion_char() != FormatConversionChar::s) return false;
  if (v == nullptr) return ConvertStringText(std::string_view(), conv, sink);
  size_t len;
  if (conv.precision() >= 0) {
    len = strnlen(v, static_cast<size_t>(conv.precision()));
  } else {
    len = std::strlen(v);
  }
  return ConvertStringText(std::string_view(v, len), conv, sink);
}

bool FormatConvertImpl(const std::string& v, FormatConversionSpecImpl conv,
                       FormatSinkImpl* sink) {
  return FormatConvertImpl(std::string_view(v), conv, sink);
}

bool FormatConvertImpl(std::string_view v, FormatConversionSpecImpl conv,
                       FormatSinkImpl* sink) {
  const FormatConversionChar c = conv.conversion_char();
  if (c != FormatConversionChar::s && c != FormatConversionChar::v) {
    return false;
  }
  return ConvertStringText(v, conv, sink);
}

bool FormatConvertImpl(const wchar_t* v, FormatConversionSpecImpl conv,
                       FormatSinkImpl* sink) {
  if (conv.conversion_char() == FormatConversionChar::p) {
    return ConvertPointer(reinterpret_cast<uintptr_t>(v), conv, sink);
  }
  if (conv.conversion_char() != FormatConversionChar::s) return false;
  if (v == nullptr) return ConvertStringText(std::string_view(), conv, sink);
  size_t len;
  if (conv.precision() >= 0) {
    len = wcsnlen(v, static_cast<size_t>(conv.precision()));
  } else {
    len = std::wcslen(v);
  }
  return ConvertWideText(v, len, conv, sink);
}

bool FormatConvertImpl(const std::wstring& v, FormatConversionSpecImpl conv,
                       FormatSinkImpl* sink) {
  return FormatConvertImpl(std::wstring_view(v), conv, sink);
}

bool FormatConvertImpl(std::wstring_view v, FormatConversionSpecImpl conv,
                       FormatSinkImpl* sink) {
  const FormatConversionChar c = conv.conversion_char();
  if (c != FormatConversionChar::s && c != FormatConversionChar::v) {
    return false;
  }
  return ConvertWideText(v.data(), v.size(), conv, sink);
}

bool FormatConvertImpl(std::nullptr_t, FormatConversionSpecImpl conv,
                       FormatSinkImpl* sink) {
  return FormatConvertImpl(static_cast<const char*>(nullptr), conv, sink);
}

}  // namespace str_format_internal
OLVT_NAMESPACE_END
}  // namespace olvt
