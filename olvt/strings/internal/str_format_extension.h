// The formatter's shared vocabulary beside the public conversion characters
// of olvt/strings/str_format_conversion.h: length modifiers, flags, one
// bound conversion, and the 1024-byte buffered sink with the type-erased raw
// sink behind it.

#ifndef OLVT_STRINGS_INTERNAL_STR_FORMAT_EXTENSION_H_
#define OLVT_STRINGS_INTERNAL_STR_FORMAT_EXTENSION_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

#include "olvt/base/attributes.h"
#include "olvt/base/config.h"
#include "olvt/strings/str_format_conversion.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

// Length modifiers, one byte: the value is the index in this order.
enum class LengthMod : uint8_t { h, hh, l, ll, L, j, z, t, q, none };

namespace str_format_internal {

// The conversion letters in index order.
inline constexpr char kConversionChars[] = "csdiouxXfFeEgGaAnpv";

inline constexpr char FormatConversionCharToChar(FormatConversionChar c) {
  return static_cast<uint8_t>(c) < 19 ? kConversionChars[static_cast<int>(c)]
                                      : '?';
}

inline constexpr bool FormatConversionCharIsUpper(FormatConversionChar c) {
  return c == FormatConversionChar::X || c == FormatConversionChar::F ||
         c == FormatConversionChar::E || c == FormatConversionChar::G ||
         c == FormatConversionChar::A;
}

inline constexpr bool FormatConversionCharIsFloat(FormatConversionChar c) {
  return c >= FormatConversionChar::f && c <= FormatConversionChar::A;
}

// Flag bits, one byte, combined from the kFlag constants below. kFlagExtended
// marks a conversion with a width, a precision, or the l length on c: zero
// flags (kBasic) mean a plain conversion.
enum class Flags : uint8_t { kBasic = 0, kNonBasic = 32 };
inline constexpr uint8_t kFlagLeft = 1;
inline constexpr uint8_t kFlagPlus = 2;
inline constexpr uint8_t kFlagSpace = 4;
inline constexpr uint8_t kFlagAlternate = 8;
inline constexpr uint8_t kFlagZero = 16;
inline constexpr uint8_t kFlagExtended = 32;

inline constexpr Flags operator|(Flags a, Flags b) {
  return static_cast<Flags>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}
inline constexpr bool FlagsContains(Flags set, uint8_t bits) {
  return (static_cast<uint8_t>(set) & bits) == bits;
}

// "-", "+", " ", "#", "0" for the set flags, in that order.
std::string FlagsToString(Flags v);

}  // namespace str_format_internal

// "h", "hh", ..., "q" for 0 to 8; the empty text otherwise.
std::string LengthModToString(LengthMod v);

namespace str_format_internal {

// The bit of a conversion letter, 1 for '*', 0 for any other character.
inline constexpr uint64_t FormatConversionCharToConvInt(char c) {
  if (c == '*') return 1;
  for (int k = 0; k < 19; ++k) {
    if (kConversionChars[k] == c) return uint64_t{1} << (k + 1);
  }
  return 0;
}

inline constexpr uint64_t FormatConversionCharToConvInt(
    FormatConversionChar c) {
  return static_cast<uint8_t>(c) < 19 ? uint64_t{1} << (static_cast<int>(c) + 1)
                                      : 0;
}

inline constexpr bool Contains(FormatConversionCharSet set, uint64_t bits) {
  return (static_cast<uint64_t>(set) & bits) == bits && bits != 0;
}
inline constexpr bool Contains(FormatConversionCharSet set,
                               FormatConversionChar c) {
  return Contains(set, FormatConversionCharToConvInt(c));
}

// One conversion bound for one call. width is -1 when absent; a negative
// precision means none was given.
class FormatConversionSpecImpl {
 public:
  FormatConversionSpecImpl() = default;
  FormatConversionSpecImpl(FormatConversionChar conv, Flags flags,
                           LengthMod length, int width, int precision)
      : conv_(conv),
        flags_(flags),
        length_(length),
        width_(width),
        precision_(precision) {}

  FormatConversionChar conversion_char() const { return conv_; }
  Flags flags() const { return flags_; }
  LengthMod length_mod() const { return length_; }
  int width() const { return width_; }
  int precision() const { return precision_; }

  bool is_basic() const { return flags_ == Flags::kBasic; }
  bool has_left_flag() const { return FlagsContains(flags_, kFlagLeft); }
  bool has_show_pos_flag() const { return FlagsContains(flags_, kFlagPlus); }
  bool has_sign_col_flag() const { return FlagsContains(flags_, kFlagSpace); }
  bool has_alt_flag() const { return FlagsContains(flags_, kFlagAlternate); }
  bool has_zero_flag() const { return FlagsContains(flags_, kFlagZero); }

  void set_conversion_char(FormatConversionChar c) { conv_ = c; }
  void set_flags(Flags f) { flags_ = f; }
  void set_length_mod(LengthMod l) { length_ = l; }
  void set_width(int w) { width_ = w; }
  void set_precision(int p) { precision_ = p; }

 private:
  FormatConversionChar conv_ = FormatConversionChar::kNone;
  Flags flags_ = Flags::kBasic;
  LengthMod length_ = LengthMod::none;
  int width_ = -1;
  int precision_ = -1;
};

// The raw sinks of the standard types: a string appends, a stream writes.
inline void OlvtFormatFlush(std::string* out, std::string_view s) {
  out->append(s.data(), s.size());
}
inline void OlvtFormatFlush(std::ostream* out, std::string_view s) {
  out->write(s.data(), static_cast<std::streamsize>(s.size()));
}

class FormatArgImpl;

// A conversion bound for one call and the argument that supplies its value.
class BoundConversion : public FormatConversionSpecImpl {
 public:
  const FormatArgImpl* arg() const { return arg_; }
  void set_arg(const FormatArgImpl* a) { arg_ = a; }

 private:
  const FormatArgImpl* arg_ = nullptr;
};

// A destination object and the function that writes text to it. The
// function is FormatRawSinkImpl::Flush<T>, which calls OlvtFormatFlush(T*,
// string_view) found by argument-dependent lookup.
class FormatRawSinkImpl {
 public:
  template <typename T,
            typename = decltype(OlvtFormatFlush(std::declval<T*>(),
                                                std::string_view()))>
  FormatRawSinkImpl(T* raw)  // NOLINT: implicit by design
      : sink_(raw), write_(&FormatRawSinkImpl::Flush<T>) {}

  void Write(std::string_view s) { write_(sink_, s); }

  // The destination when it is a T (the write function is T's), else
  // null.
  template <typename T>
  T* Destination() const {
    return write_ == &FormatRawSinkImpl::Flush<T> ? static_cast<T*>(sink_)
                                                  : nullptr;
  }

  template <typename T>
  static void Flush(void* raw, std::string_view s) {
    OlvtFormatFlush(static_cast<T*>(raw), s);
  }

 private:
  void* sink_;
  void (*write_)(void*, std::string_view);
};

// The write function of a std::string sink is defined once, in the library,
// so that its address names a std::string sink in every module. An inline
// copy would be private to each module built with hidden visibility (or
// hidden inline functions), and the library would then not know the sink
// that the format or the arguments may view. The attribute keeps the
// reference from such a module bound to the library's definition.
template <>
OLVT_ATTRIBUTE_VISIBILITY_DEFAULT void FormatRawSinkImpl::Flush<std::string>(
    void* raw, std::string_view s);

// The buffered sink every converter writes to. Text is gathered in a
// 1024-byte buffer; text that does not fit the free space goes straight to
// the raw sink. Its owner calls Flush (or TakeBuffered) when the text is
// complete: the destructor writes nothing, since it also runs while an
// exception unwinds, and a raw sink's write may throw (a string that
// cannot grow, a user's sink), which would then end the process.
class FormatSinkImpl {
 public:
  static constexpr size_t kBufferSize = 1024;

  explicit FormatSinkImpl(FormatRawSinkImpl raw) : raw_(raw) {}
  FormatSinkImpl(const FormatSinkImpl&) = delete;
  FormatSinkImpl& operator=(const FormatSinkImpl&) = delete;

  // Writes the buffered text (even when there is none) to the raw sink.
  void Flush() {
    raw_.Write(std::string_view(buf_, static_cast<size_t>(pos_ - buf_)));
    pos_ = buf_;
  }

  void Append(size_t n, char c) {
    if (n == 0) return;
    written_ += n;
    size_t avail = Avail();
    while (n > avail) {
      std::memset(pos_, c, avail);
      pos_ += avail;
      Flush();
      n -= avail;
      avail = Avail();
    }
    std::memset(pos_, c, n);
    pos_ += n;
  }

  void Append(std::string_view v) {
    const size_t n = v.size();
    if (n == 0) return;
    written_ += n;
    if (n < Avail()) {
      std::memcpy(pos_, v.data(), n);
      pos_ += n;
      return;
    }
    Flush();
    raw_.Write(v);
  }

  // The write position when more than n bytes are free there (the room
  // in which Append would buffer a text of n bytes), else null. A converter
  // may store up to n bytes there, then pass the end of the text it keeps
  // to Advance.
  char* TryReserve(size_t n) { return n < Avail() ? pos_ : nullptr; }
  void Advance(char* end) {
    written_ += static_cast<size_t>(end - pos_);
    pos_ = end;
  }

  // Every byte ever appended, buffered or not.
  size_t size() const { return written_; }

  // Hands the buffered text to the caller instead of the raw sink and
  // empties the buffer; the view stays valid until the next append. For the
  // formatter's own entry points, which build their result from it.
  std::string_view TakeBuffered() {
    const std::string_view v(buf_, static_cast<size_t>(pos_ - buf_));
    pos_ = buf_;
    return v;
  }

  // The text cut to precision bytes when precision >= 0, padded with spaces
  // to width (after the text when left, else before).
  bool PutPaddedString(std::string_view v, int width, int precision, bool left);

 private:
  size_t Avail() const {
    return kBufferSize - static_cast<size_t>(pos_ - buf_);
  }

  FormatRawSinkImpl raw_;
  size_t written_ = 0;
  char* pos_ = buf_;
  char buf_[kBufferSize];
};

}  // namespace str_format_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_INTERNAL_STR_FORMAT_EXTENSION_H_
