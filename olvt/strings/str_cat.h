// Concatenation of text, numbers and user types in one allocation.
//
// StrCat returns a new string; StrAppend appends to an existing one. Each
// argument becomes an AlphaNum: integers print in decimal, floating values
// with six significant digits, and any type with an OlvtStringify overload
// through it. A plain char is refused at compile time (it would print as a
// number); pass a string or std::string(1, c).
//
//   // "id=42 ratio=0.5"
//   std::string s = olvt::StrCat("id=", 42, " ratio=", 0.5);
//   // appends " hex=00ff"
//   olvt::StrAppend(&s, " hex=", olvt::Hex(255, olvt::kZeroPad4));

#ifndef OLVT_STRINGS_STR_CAT_H_
#define OLVT_STRINGS_STR_CAT_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "olvt/base/config.h"
#include "olvt/strings/numbers.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace strings_internal {

// The sink an OlvtStringify overload writes into. It owns the text.
class StringifySink {
 public:
  // Appends count copies of ch.
  void Append(size_t count, char ch) { buffer_.append(count, ch); }
  // Appends text.
  void Append(std::string_view text) {
    buffer_.append(text.data(), text.size());
  }

  std::string buffer_;
};

// True when OlvtStringify(StringifySink&, const T&) is found by argument-
// dependent lookup.
template <typename T, typename = void>
struct HasOlvtStringify : std::false_type {};
template <typename T>
struct HasOlvtStringify<
    T, std::enable_if_t<std::is_void<decltype(OlvtStringify(
           std::declval<StringifySink&>(), std::declval<const T&>()))>::value>>
    : std::true_type {};

}  // namespace strings_internal

// Padding choices of Hex and Dec: none, or a minimum width of 2 to 20 filled
// with '0' or ' '.
enum PadSpec : uint8_t {
  kNoPad = 1,
  kZeroPad2,
  kZeroPad3,
  kZeroPad4,
  kZeroPad5,
  kZeroPad6,
  kZeroPad7,
  kZeroPad8,
  kZeroPad9,
  kZeroPad10,
  kZeroPad11,
  kZeroPad12,
  kZeroPad13,
  kZeroPad14,
  kZeroPad15,
  kZeroPad16,
  kZeroPad17,
  kZeroPad18,
  kZeroPad19,
  kZeroPad20,

  kSpacePad2 = kZeroPad2 + 64,
  kSpacePad3,
  kSpacePad4,
  kSpacePad5,
  kSpacePad6,
  kSpacePad7,
  kSpacePad8,
  kSpacePad9,
  kSpacePad10,
  kSpacePad11,
  kSpacePad12,
  kSpacePad13,
  kSpacePad14,
  kSpacePad15,
  kSpacePad16,
  kSpacePad17,
  kSpacePad18,
  kSpacePad19,
  kSpacePad20,
};

namespace strings_internal {
inline uint8_t PadWidth(PadSpec spec) {
  return static_cast<uint8_t>(spec < kSpacePad2 ? spec : spec - 64);
}
inline char PadFill(PadSpec spec) { return spec < kSpacePad2 ? '0' : ' '; }
template <typename Int>
constexpr bool IsNegative(Int v) {
  if constexpr (std::is_signed<Int>::value) {
    return v < 0;
  } else {
    static_cast<void>(v);
    return false;
  }
}
}  // namespace strings_internal

// An integer printed in lower-case hexadecimal, at least `width` characters
// wide (filled on the left with `fill`). Negative values print their bits
// in the unsigned type of the same width.
struct Hex {
  uint64_t value;
  uint8_t width;
  char fill;

  template <typename Int,
            typename = std::enable_if_t<std::is_integral<Int>::value &&
                                        !std::is_same<Int, bool>::value>>
  explicit Hex(Int v, PadSpec spec = kNoPad)
      : value(static_cast<uint64_t>(static_cast<std::make_unsigned_t<Int>>(v))),
        width(strings_internal::PadWidth(spec)),
        fill(strings_internal::PadFill(spec)) {}
  // Any width up to 255 and any fill character.
  Hex(uint64_t v, uint8_t min_width, char fill_char)
      : value(v), width(min_width), fill(fill_char) {}
};

// An integer printed in decimal, at least `width` characters wide. With the
// fill '0' the sign stays first ("-005"); any other fill goes before it.
struct Dec {
  uint64_t value;
  uint8_t width;
  char fill;
  bool neg;

  template <typename Int,
            typename = std::enable_if_t<std::is_integral<Int>::value &&
                                        !std::is_same<Int, bool>::value>>
  explicit Dec(Int v, PadSpec spec = kNoPad)
      : value(strings_internal::IsNegative(v)
                  ? uint64_t{0} - static_cast<uint64_t>(v)
                  : static_cast<uint64_t>(v)),
        width(strings_internal::PadWidth(spec)),
        fill(strings_internal::PadFill(spec)),
        neg(strings_internal::IsNegative(v)) {}
  // Any width up to 255 and any fill character.
  Dec(uint64_t magnitude, bool negative, uint8_t min_width, char fill_char)
      : value(magnitude), width(min_width), fill(fill_char), neg(negative) {}
};

// Appends the text of a Hex or a Dec. Padding goes straight to the sink, so
// every width is kept.
void OlvtStringify(strings_internal::StringifySink& sink, Hex hex);
void OlvtStringify(strings_internal::StringifySink& sink, Dec dec);

// One argument of StrCat and StrAppend: a view of the caller's text, or of
// the digits written into its own buffer. It lives for the call only.
class AlphaNum {
 public:
  // The size of the digit buffer, which holds every integer and six-digit
  // floating-point text.
  static constexpr size_t kBufferSize = 32;

  AlphaNum(int x)  // NOLINT(runtime/explicit)
      : piece_(digits_,
               static_cast<size_t>(
                   numbers_internal::FastIntToBuffer(x, digits_) - digits_)) {}
  AlphaNum(unsigned int x)  // NOLINT(runtime/explicit)
      : piece_(digits_,
               static_cast<size_t>(
                   numbers_internal::FastIntToBuffer(x, digits_) - digits_)) {}
  AlphaNum(long x)  // NOLINT(runtime/explicit)
      : piece_(digits_,
               static_cast<size_t>(
                   numbers_internal::FastIntToBuffer(x, digits_) - digits_)) {}
  AlphaNum(unsigned long x)  // NOLINT(runtime/explicit)
      : piece_(digits_,
               static_cast<size_t>(
                   numbers_internal::FastIntToBuffer(x, digits_) - digits_)) {}
  AlphaNum(long long x)  // NOLINT(runtime/explicit)
      : piece_(digits_,
               static_cast<size_t>(
                   numbers_internal::FastIntToBuffer(x, digits_) - digits_)) {}
  AlphaNum(unsigned long long x)  // NOLINT(runtime/explicit)
      : piece_(digits_,
               static_cast<size_t>(
                   numbers_internal::FastIntToBuffer(x, digits_) - digits_)) {}

  AlphaNum(float f)  // NOLINT(runtime/explicit)
      : piece_(digits_, numbers_internal::SixDigitsToBuffer(f, digits_)) {}
  AlphaNum(double f)  // NOLINT(runtime/explicit)
      : piece_(digits_, numbers_internal::SixDigitsToBuffer(f, digits_)) {}

  // strlen characters; a null pointer is an empty piece.
  AlphaNum(const char* c_str)  // NOLINT(runtime/explicit)
      : piece_(c_str == nullptr ? std::string_view()
                                : std::string_view(c_str)) {}
  AlphaNum(std::string_view pc) : piece_(pc) {}  // NOLINT(runtime/explicit)
  template <typename Allocator>
  AlphaNum(  // NOLINT(runtime/explicit)
      const std::basic_string<char, std::char_traits<char>, Allocator>& str)
      : piece_(str) {}

  // Types with an OlvtStringify overload: the text lives in the sink, a
  // temporary that lasts until the end of the full expression.
  template <
      typename T,
      typename = std::enable_if_t<!std::is_arithmetic<T>::value &&
                                  strings_internal::HasOlvtStringify<T>::value>>
  AlphaNum(  // NOLINT(runtime/explicit)
      const T& v, strings_internal::StringifySink&& sink = {})
      : piece_() {
    OlvtStringify(sink, v);
    piece_ = sink.buffer_;
  }

  // A char would otherwise print as its code ("120" for 'x').
  AlphaNum(char c) = delete;

  AlphaNum(const AlphaNum&) = delete;
  AlphaNum& operator=(const AlphaNum&) = delete;

  std::string_view::size_type size() const { return piece_.size(); }
  const char* data() const { return piece_.data(); }
  std::string_view Piece() const { return piece_; }

 private:
  std::string_view piece_;
  char digits_[kBufferSize];
};

namespace strings_internal {

// The concatenation of the pieces, created once at its final size.
std::string CatPieces(std::initializer_list<std::string_view> pieces);

// Appends the pieces to *dest, growing it once. Pieces may point into *dest.
void AppendPieces(std::string* dest,
                  std::initializer_list<std::string_view> pieces);

// The decimal text of an integer.
template <typename Integer>
std::string IntegerToString(Integer i) {
  std::string str(numbers_internal::kFastToBufferSize + 1, '\0');
  char* const end = numbers_internal::FastIntToBuffer(i, &str[0]);
  str.erase(static_cast<size_t>(end - str.data()));
  return str;
}

}  // namespace strings_internal

inline std::string StrCat() { return std::string(); }

inline std::string StrCat(const AlphaNum& a) {
  return std::string(a.data(), a.size());
}

// One integer: straight to its digits.
template <typename Integer,
          typename = std::enable_if_t<std::is_integral<Integer>::value &&
                                      !std::is_same<Integer, bool>::value &&
                                      !std::is_same<Integer, char>::value>>
std::string StrCat(Integer i) {
  return strings_internal::IntegerToString(i);
}

std::string StrCat(const AlphaNum& a, const AlphaNum& b);
std::string StrCat(const AlphaNum& a, const AlphaNum& b, const AlphaNum& c);
std::string StrCat(const AlphaNum& a, const AlphaNum& b, const AlphaNum& c,
                   const AlphaNum& d);

template <typename... AV>
std::string StrCat(const AlphaNum& a, const AlphaNum& b, const AlphaNum& c,
                   const AlphaNum& d, const AlphaNum& e, const AV&... args) {
  return strings_internal::CatPieces(
      {a.Piece(), b.Piece(), c.Piece(), d.Piece(), e.Piece(),
       static_cast<const AlphaNum&>(args).Piece()...});
}

// Appends to *dest. Any argument may refer to *dest itself.
inline void StrAppend(std::string*) {}
void StrAppend(std::string* dest, const AlphaNum& a);
void StrAppend(std::string* dest, const AlphaNum& a, const AlphaNum& b);
void StrAppend(std::string* dest, const AlphaNum& a, const AlphaNum& b,
               const AlphaNum& c);
void StrAppend(std::string* dest, const AlphaNum& a, const AlphaNum& b,
               const AlphaNum& c, const AlphaNum& d);

template <typename... AV>
void StrAppend(std::string* dest, const AlphaNum& a, const AlphaNum& b,
               const AlphaNum& c, const AlphaNum& d, const AlphaNum& e,
               const AV&... args) {
  strings_internal::AppendPieces(
      dest, {a.Piece(), b.Piece(), c.Piece(), d.Piece(), e.Piece(),
             static_cast<const AlphaNum&>(args).Piece()...});
}

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_STR_CAT_H_
