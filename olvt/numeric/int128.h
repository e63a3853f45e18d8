// 128-bit unsigned and signed (two's-complement) integers.
//
// olvt::uint128 and olvt::int128 behave like the built-in integer types:
// arithmetic wraps (uint128) or follows two's complement (int128), shifts and
// bit operations work on all 128 bits, and they convert to and from the
// built-in integers and floating-point types. They stream in dec, oct or hex.
//
//   olvt::uint128 big = olvt::MakeUint128(1, 0);  // 2^64
//   big *= 10;
//   std::cout << big;                  // 184467440737095516160
//   std::string s = (-olvt::int128(5)).ToString();  // "-5"

#ifndef OLVT_NUMERIC_INT128_H_
#define OLVT_NUMERIC_INT128_H_

#include <cstdint>
#include <iosfwd>
#include <limits>
#include <string>
#include <type_traits>

#include "olvt/base/config.h"

namespace olvt {
// Wraps the compiler's native 128-bit integers in two classes that store a value as two 64-bit
// halves. An arithmetic operator joins the halves with native() or bits(), lets the compiler
// compute, and returns through a constructor that splits the result again. The signed class works
// on unsigned bits where a result may overflow, and on the signed native value where the sign
// matters, as in division, right shift and ordering. Conversion from int128 to uint128 is implicit
// and the reverse is explicit, so a mixed expression is computed as uint128. The
// std::numeric_limits specializations at the end build on the same limit functions.
OLVT_NAMESPACE_BEGIN

class int128;

namespace int128_internal {
// The compiler's 128-bit integers, named with __extension__ so that code
// built with -Wpedantic may include this header.
__extension__ typedef __int128 NativeInt128;
__extension__ typedef unsigned __int128 NativeUint128;
}  // namespace int128_internal

// An unsigned 128-bit integer: the low 64-bit half first, then the high
// half, which is the layout of the compiler's unsigned __int128 on a
// little-endian machine, on which every operation maps.
class alignas(int128_internal::NativeUint128) uint128 {
 public:
  // Defaulted, so the type stays trivial: a plain local "uint128 x;" has indeterminate halves,
  // while "uint128 x{}" is zero.
  uint128() = default;

  // Sign-extends a negative argument into the high half, so -1 sets all 128 bits and equals
  // Uint128Max(), as converting to a built-in unsigned type would. Types narrower than int arrive
  // here by promotion.
  constexpr uint128(int v)
      : lo_(static_cast<uint64_t>(static_cast<int64_t>(v))),
        hi_(v < 0 ? ~uint64_t{0} : 0) {}
  // Unsigned sources zero-extend: 0xffffffffu stays 2^32 - 1. Each built-in type from int upward
  // needs its own overload; if one were missing, its argument would convert equally well to
  // several others and the call would be ambiguous.
  constexpr uint128(unsigned int v) : lo_(v), hi_(0) {}
  constexpr uint128(long v)
      : lo_(static_cast<uint64_t>(v)), hi_(v < 0 ? ~uint64_t{0} : 0) {}
  constexpr uint128(unsigned long v) : lo_(v), hi_(0) {}
  constexpr uint128(long long v)
      : lo_(static_cast<uint64_t>(v)), hi_(v < 0 ? ~uint64_t{0} : 0) {}
  constexpr uint128(unsigned long long v) : lo_(v), hi_(0) {}
  // The shift is done on the unsigned form, so the high half is just the top 64 bits; -1 gives all
  // ones in both halves.
  constexpr uint128(int128_internal::NativeInt128 v)
      : lo_(static_cast<uint64_t>(v)),
        hi_(static_cast<uint64_t>(
            static_cast<int128_internal::NativeUint128>(v) >> 64)) {}
  // Implicit on purpose of use: the operators below return native results directly, and this
  // constructor splits them back into halves.
  constexpr uint128(int128_internal::NativeUint128 v)
      : lo_(static_cast<uint64_t>(v)), hi_(static_cast<uint64_t>(v >> 64)) {}
  // Only declared here because int128 is still incomplete; the definition follows that class.
  // Being implicit, it is what turns the signed side of a mixed uint128 and int128 expression into
  // uint128.
  constexpr uint128(int128 v);

  // Rounds toward zero. NaN and values not above -1 give 0; values of 2^128
  // or more, and +infinity, give the maximum.
  explicit uint128(float v);
  // The floating-point constructors are the only ones that are not constexpr, being defined out of
  // line.
  explicit uint128(double v);
  explicit uint128(long double v);

  // Each integer assignment builds a uint128 first and then uses the implicit copy assignment, so
  // it extends the sign exactly as the constructor does. A double on the right does not compile:
  // it converts equally well to every built-in overload, so the choice is ambiguous.
  constexpr uint128& operator=(int v) { return *this = uint128(v); }
  constexpr uint128& operator=(unsigned int v) { return *this = uint128(v); }
  constexpr uint128& operator=(long v) { return *this = uint128(v); }
  constexpr uint128& operator=(unsigned long v) { return *this = uint128(v); }
  constexpr uint128& operator=(long long v) { return *this = uint128(v); }
  constexpr uint128& operator=(unsigned long long v) {
    return *this = uint128(v);
  }
  constexpr uint128& operator=(int128_internal::NativeInt128 v) {
    return *this = uint128(v);
  }
  constexpr uint128& operator=(int128_internal::NativeUint128 v) {
    return *this = uint128(v);
  }
  constexpr uint128& operator=(int128 v);

  // Both halves must be tested: 2^64 has a zero low half and is still true. The conversion is
  // explicit, as all conversions out of the class are, so that "v + 1" cannot be taken as built-in
  // arithmetic on a converted v.
  constexpr explicit operator bool() const { return lo_ || hi_; }
  // The conversions to built-in integers of up to 64 bits read the low half alone and drop
  // everything above it, so 2^64 + 65 converts to 65.
  constexpr explicit operator char() const { return static_cast<char>(lo_); }
  constexpr explicit operator signed char() const {
    return static_cast<signed char>(lo_);
  }
  constexpr explicit operator unsigned char() const {
    return static_cast<unsigned char>(lo_);
  }
  constexpr explicit operator char16_t() const {
    return static_cast<char16_t>(lo_);
  }
  constexpr explicit operator char32_t() const {
    return static_cast<char32_t>(lo_);
  }
  constexpr explicit operator wchar_t() const {
    return static_cast<wchar_t>(lo_);
  }
  constexpr explicit operator short() const { return static_cast<short>(lo_); }
  constexpr explicit operator unsigned short() const {
    return static_cast<unsigned short>(lo_);
  }
  constexpr explicit operator int() const { return static_cast<int>(lo_); }
  constexpr explicit operator unsigned int() const {
    return static_cast<unsigned int>(lo_);
  }
  constexpr explicit operator long() const { return static_cast<long>(lo_); }
  constexpr explicit operator unsigned long() const {
    return static_cast<unsigned long>(lo_);
  }
  constexpr explicit operator long long() const {
    return static_cast<long long>(lo_);
  }
  constexpr explicit operator unsigned long long() const {
    return static_cast<unsigned long long>(lo_);
  }
  // Keeps the bit pattern: values of 2^127 and above come out negative, and Uint128Max() becomes
  // -1.
  constexpr explicit operator int128_internal::NativeInt128() const {
    return static_cast<int128_internal::NativeInt128>(native());
  }
  constexpr explicit operator int128_internal::NativeUint128() const {
    return native();
  }
  // Converts the joined value in one step, so rounding happens once; converting the halves
  // separately and adding them could round twice. A value that rounds up to 2^128 is beyond float
  // and gives infinity.
  explicit operator float() const { return static_cast<float>(native()); }
  explicit operator double() const { return static_cast<double>(native()); }
  explicit operator long double() const {
    return static_cast<long double>(native());
  }

  // The native result is assigned through the NativeUint128 overload of operator=. Taking o by
  // value keeps "x += x" correct, since o does not change while *this is written.
  constexpr uint128& operator+=(uint128 o) {
    return *this = native() + o.native();
  }
  // Borrows wrap modulo 2^128, so 0 - 1 gives Uint128Max().
  constexpr uint128& operator-=(uint128 o) {
    return *this = native() - o.native();
  }
  constexpr uint128& operator*=(uint128 o) {
    return *this = native() * o.native();
  }
  // The divisor must not be zero, here and in %=, as for the built-in types.
  constexpr uint128& operator/=(uint128 o) {
    return *this = native() / o.native();
  }
  constexpr uint128& operator%=(uint128 o) {
    return *this = native() % o.native();
  }
  constexpr uint128& operator|=(uint128 o) {
    return *this = native() | o.native();
  }
  constexpr uint128& operator&=(uint128 o) {
    return *this = native() & o.native();
  }
  constexpr uint128& operator^=(uint128 o) {
    return *this = native() ^ o.native();
  }
  // The shift count must be in [0, 127] for both directions; the native shift is undefined outside
  // that range. A right shift fills with zeros.
  constexpr uint128& operator<<=(int n) { return *this = native() << n; }
  constexpr uint128& operator>>=(int n) { return *this = native() >> n; }
  constexpr uint128& operator++() { return *this += 1; }
  constexpr uint128& operator--() { return *this -= 1; }
  // Returns the value from before the step; the copy has to be taken first because the prefix form
  // changes *this in place.
  constexpr uint128 operator++(int) {
    uint128 t = *this;
    ++*this;
    return t;
  }
  constexpr uint128 operator--(int) {
    uint128 t = *this;
    --*this;
    return t;
  }

  // Joins the halves into the value that the operators compute on. The cast has to come before the
  // shift, because shifting a 64-bit operand by 64 is undefined. With hi_ = 1 and lo_ = 0 the
  // result is 2^64.
  constexpr int128_internal::NativeUint128 native() const {
    return (static_cast<int128_internal::NativeUint128>(hi_) << 64) | lo_;
  }

  // Decimal digits without sign or leading zeros ("0" for zero).
  std::string ToString() const;

  // These three are the access to the separate halves for code outside the class; the .cc file and
  // the conversions to and from int128 go through them.
  friend constexpr uint128 MakeUint128(uint64_t high, uint64_t low);
  friend constexpr uint64_t Uint128Low64(uint128 v);
  friend constexpr uint64_t Uint128High64(uint128 v);

 private:
  // The unused int gives this constructor a signature of its own, reached through MakeUint128.
  // Arguments come high half first, while the members are stored low half first.
  constexpr uint128(uint64_t high, uint64_t low, int) : lo_(low), hi_(high) {}

  // The declaration order is the memory layout, and it must stay low then high to match the native
  // type on a little-endian machine.
  uint64_t lo_;
  uint64_t hi_;
};

constexpr uint128 MakeUint128(uint64_t high, uint64_t low) {
  return uint128(high, low, 0);
}
constexpr uint64_t Uint128Low64(uint128 v) { return v.lo_; }
constexpr uint64_t Uint128High64(uint128 v) { return v.hi_; }
constexpr uint128 Uint128Max() {
  return MakeUint128(~uint64_t{0}, ~uint64_t{0});
}

// Writes v honouring the stream's base, showbase, uppercase, width, fill and
// adjustfield; the stream width is reset to 0.
std::ostream& operator<<(std::ostream& os, uint128 v);

// A signed two's-complement 128-bit integer: an unsigned low half followed by
// a signed high half, the value being high * 2^64 + low.
class alignas(int128_internal::NativeInt128) int128 {
 public:
  int128() = default;

  // Extends the sign into the high half: -5 is stored as hi_ = -1 and lo_ = 2^64 - 5, and -1 *
  // 2^64 + (2^64 - 5) is -5 again.
  constexpr int128(int v)
      : lo_(static_cast<uint64_t>(static_cast<int64_t>(v))),
        hi_(v < 0 ? -1 : 0) {}
  // Unsigned arguments always fit, even 2^64 - 1, so the high half is zero and the result is never
  // negative.
  constexpr int128(unsigned int v) : lo_(v), hi_(0) {}
  constexpr int128(long v)
      : lo_(static_cast<uint64_t>(v)), hi_(v < 0 ? -1 : 0) {}
  constexpr int128(unsigned long v) : lo_(v), hi_(0) {}
  constexpr int128(long long v)
      : lo_(static_cast<uint64_t>(v)), hi_(v < 0 ? -1 : 0) {}
  constexpr int128(unsigned long long v) : lo_(v), hi_(0) {}
  // The signed right shift copies the sign downwards, so the high half keeps the sign of v.
  constexpr int128(int128_internal::NativeInt128 v)
      : lo_(static_cast<uint64_t>(v)), hi_(static_cast<int64_t>(v >> 64)) {}
  // Keeps the bits, so inputs of 2^127 and above become negative. The operators that compute on
  // bits() depend on this to turn an unsigned result back into a signed one.
  constexpr int128(int128_internal::NativeUint128 v)
      : int128(static_cast<int128_internal::NativeInt128>(v)) {}
  // Explicit, unlike the conversion the other way. If both were implicit, "uint128 + int128" would
  // match the operators of both classes and be ambiguous.
  constexpr explicit int128(uint128 v)
      : lo_(Uint128Low64(v)), hi_(static_cast<int64_t>(Uint128High64(v))) {}

  // Rounds toward zero. NaN gives 0; values beyond the range, and the
  // infinities, give the maximum or the minimum.
  explicit int128(float v);
  explicit int128(double v);
  explicit int128(long double v);

  constexpr int128& operator=(int v) { return *this = int128(v); }
  constexpr int128& operator=(unsigned int v) { return *this = int128(v); }
  constexpr int128& operator=(long v) { return *this = int128(v); }
  constexpr int128& operator=(unsigned long v) { return *this = int128(v); }
  constexpr int128& operator=(long long v) { return *this = int128(v); }
  constexpr int128& operator=(unsigned long long v) {
    return *this = int128(v);
  }
  constexpr int128& operator=(int128_internal::NativeInt128 v) {
    return *this = int128(v);
  }
  constexpr int128& operator=(int128_internal::NativeUint128 v) {
    return *this = int128(v);
  }

  constexpr explicit operator bool() const { return lo_ || hi_; }
  // As in uint128, the narrowing conversions take the low half only. For a negative value that
  // fits the target this still gives the right answer: -5 has lo_ = 2^64 - 5, whose low 32 bits
  // are -5 as an int.
  constexpr explicit operator char() const { return static_cast<char>(lo_); }
  constexpr explicit operator signed char() const {
    return static_cast<signed char>(lo_);
  }
  constexpr explicit operator unsigned char() const {
    return static_cast<unsigned char>(lo_);
  }
  constexpr explicit operator char16_t() const {
    return static_cast<char16_t>(lo_);
  }
  constexpr explicit operator char32_t() const {
    return static_cast<char32_t>(lo_);
  }
  constexpr explicit operator wchar_t() const {
    return static_cast<wchar_t>(lo_);
  }
  constexpr explicit operator short() const { return static_cast<short>(lo_); }
  constexpr explicit operator unsigned short() const {
    return static_cast<unsigned short>(lo_);
  }
  constexpr explicit operator int() const { return static_cast<int>(lo_); }
  constexpr explicit operator unsigned int() const {
    return static_cast<unsigned int>(lo_);
  }
  constexpr explicit operator long() const { return static_cast<long>(lo_); }
  constexpr explicit operator unsigned long() const {
    return static_cast<unsigned long>(lo_);
  }
  constexpr explicit operator long long() const {
    return static_cast<long long>(lo_);
  }
  // Drops the high half and with it the sign, so -1 gives 2^64 - 1.
  constexpr explicit operator unsigned long long() const {
    return static_cast<unsigned long long>(lo_);
  }
  constexpr explicit operator int128_internal::NativeInt128() const {
    return native();
  }
  constexpr explicit operator int128_internal::NativeUint128() const {
    return static_cast<int128_internal::NativeUint128>(native());
  }
  // Goes through the signed native value; from the unsigned bits, -3 would convert to about 2^128.
  explicit operator float() const { return static_cast<float>(native()); }
  explicit operator double() const { return static_cast<double>(native()); }
  explicit operator long double() const {
    return static_cast<long double>(native());
  }

  // Arithmetic wraps modulo 2^128 (computed on the unsigned form, so that
  // overflow is defined), as two's complement hardware does.
  constexpr int128& operator+=(int128 o) {
    return *this = int128(bits() + o.bits());
  }
  constexpr int128& operator-=(int128 o) {
    return *this = int128(bits() - o.bits());
  }
  // The low 128 bits of a product are the same for signed and unsigned operands: -1 * -1 is (2^128
  // - 1)^2, which is 1 modulo 2^128.
  constexpr int128& operator*=(int128 o) {
    return *this = int128(bits() * o.bits());
  }
  // Division needs the signed native value, since the unsigned bits of a negative number would
  // give a different quotient. It truncates toward zero: -7 / 2 is -3. The divisor must not be
  // zero and the quotient must fit in int128.
  constexpr int128& operator/=(int128 o) {
    return *this = native() / o.native();
  }
  // The remainder takes the sign of the dividend, so -7 % 2 is -1, which matches the truncating
  // division: -3 * 2 + -1 = -7.
  constexpr int128& operator%=(int128 o) {
    return *this = native() % o.native();
  }
  constexpr int128& operator|=(int128 o) {
    return *this = int128(bits() | o.bits());
  }
  constexpr int128& operator&=(int128 o) {
    return *this = int128(bits() & o.bits());
  }
  constexpr int128& operator^=(int128 o) {
    return *this = int128(bits() ^ o.bits());
  }
  // Shifts the unsigned bits, so that moving bits into or past the sign position is defined. The
  // count must be in [0, 127].
  constexpr int128& operator<<=(int n) { return *this = int128(bits() << n); }
  // Uses the signed value so that copies of the sign come in at the top: -5 >> 1 is -3, rounding
  // down where division would give -2. Shifting bits() instead would bring in zeros and make the
  // result positive.
  constexpr int128& operator>>=(int n) { return *this = native() >> n; }
  constexpr int128& operator++() { return *this += 1; }
  constexpr int128& operator--() { return *this -= 1; }
  constexpr int128 operator++(int) {
    int128 t = *this;
    ++*this;
    return t;
  }
  constexpr int128 operator--(int) {
    int128 t = *this;
    --*this;
    return t;
  }

  // Reinterprets the joined bits as signed; a set bit 127 makes the value negative.
  constexpr int128_internal::NativeInt128 native() const {
    return static_cast<int128_internal::NativeInt128>(bits());
  }
  // The unsigned pattern of the value, which equals the value modulo 2^128: -1 gives 2^128 - 1.
  // Making hi_ unsigned before the shift avoids shifting a negative number.
  constexpr int128_internal::NativeUint128 bits() const {
    return (static_cast<int128_internal::NativeUint128>(
                static_cast<uint64_t>(hi_))
            << 64) |
           lo_;
  }

  // "-" and the decimal digits of the magnitude for negative values, the
  // plain digits otherwise.
  std::string ToString() const;

  friend constexpr int128 MakeInt128(int64_t high, uint64_t low);
  friend constexpr uint64_t Int128Low64(int128 v);
  friend constexpr int64_t Int128High64(int128 v);

 private:
  constexpr int128(int64_t high, uint64_t low, int) : lo_(low), hi_(high) {}

  // The sign lives in hi_ alone; lo_ always adds a non-negative amount.
  uint64_t lo_;
  int64_t hi_;
};

constexpr int128 MakeInt128(int64_t high, uint64_t low) {
  return int128(high, low, 0);
}
constexpr uint64_t Int128Low64(int128 v) { return v.lo_; }
constexpr int64_t Int128High64(int128 v) { return v.hi_; }
// High half 2^63 - 1 and low half all ones: 2^127 - 1.
constexpr int128 Int128Max() {
  return MakeInt128(std::numeric_limits<int64_t>::max(), ~uint64_t{0});
}
// High half -2^63 and low half zero: -2^127. Its magnitude is one more than Int128Max(), so it has
// no positive counterpart in this type.
constexpr int128 Int128Min() {
  return MakeInt128(std::numeric_limits<int64_t>::min(), 0);
}

// Writes v: in decimal with a '-' (or '+' under showpos), in octal and
// hexadecimal as its two's-complement bits. Honours width, fill and
// adjustfield as for uint128 and resets the stream width to 0.
std::ostream& operator<<(std::ostream& os, int128 v);

// Copies the two halves bit for bit, so -1 becomes Uint128Max(). It stands here because it needs
// the complete int128 and its accessors.
constexpr uint128::uint128(int128 v)
    : lo_(Int128Low64(v)), hi_(static_cast<uint64_t>(Int128High64(v))) {}
constexpr uint128& uint128::operator=(int128 v) { return *this = uint128(v); }

// uint128 operators.
constexpr bool operator==(uint128 a, uint128 b) {
  return a.native() == b.native();
}
constexpr bool operator!=(uint128 a, uint128 b) {
  return a.native() != b.native();
}
// Ordering is unsigned. With an int128 on one side that operand converts first, so int128(-1) <
// uint128(1) is false: -1 has become the largest value.
constexpr bool operator<(uint128 a, uint128 b) {
  return a.native() < b.native();
}
constexpr bool operator>(uint128 a, uint128 b) {
  return a.native() > b.native();
}
constexpr bool operator<=(uint128 a, uint128 b) {
  return a.native() <= b.native();
}
constexpr bool operator>=(uint128 a, uint128 b) {
  return a.native() >= b.native();
}
constexpr uint128 operator+(uint128 v) { return v; }
// Negation is modulo 2^128: -uint128(5) is 2^128 - 5. The text code for int128 uses it to get the
// magnitude of a negative value.
constexpr uint128 operator-(uint128 v) { return -v.native(); }
constexpr bool operator!(uint128 v) { return !v.native(); }
constexpr uint128 operator~(uint128 v) { return ~v.native(); }
constexpr uint128 operator|(uint128 a, uint128 b) {
  return a.native() | b.native();
}
constexpr uint128 operator&(uint128 a, uint128 b) {
  return a.native() & b.native();
}
constexpr uint128 operator^(uint128 a, uint128 b) {
  return a.native() ^ b.native();
}
// Shift counts follow the same [0, 127] rule as the compound forms.
constexpr uint128 operator<<(uint128 v, int n) { return v.native() << n; }
constexpr uint128 operator>>(uint128 v, int n) { return v.native() >> n; }
// Built-in integers on either side convert implicitly, so "v + 1" works. For "int128 + 1" the
// int128 overload wins, since its first argument needs no conversion.
constexpr uint128 operator+(uint128 a, uint128 b) {
  return a.native() + b.native();
}
constexpr uint128 operator-(uint128 a, uint128 b) {
  return a.native() - b.native();
}
constexpr uint128 operator*(uint128 a, uint128 b) {
  return a.native() * b.native();
}
constexpr uint128 operator/(uint128 a, uint128 b) {
  return a.native() / b.native();
}
constexpr uint128 operator%(uint128 a, uint128 b) {
  return a.native() % b.native();
}

// int128 operators.
constexpr bool operator==(int128 a, int128 b) {
  return a.native() == b.native();
}
constexpr bool operator!=(int128 a, int128 b) {
  return a.native() != b.native();
}
// Compares signed values, so -1 is below 0; as bit patterns it would be the largest value of all.
constexpr bool operator<(int128 a, int128 b) { return a.native() < b.native(); }
constexpr bool operator>(int128 a, int128 b) { return a.native() > b.native(); }
constexpr bool operator<=(int128 a, int128 b) {
  return a.native() <= b.native();
}
constexpr bool operator>=(int128 a, int128 b) {
  return a.native() >= b.native();
}
constexpr int128 operator+(int128 v) { return v; }
// Negates the bits, so that Int128Min() has a defined result: 2^128 - 2^127 is 2^127 again, and
// the value maps to itself.
constexpr int128 operator-(int128 v) { return int128(-v.bits()); }
constexpr bool operator!(int128 v) { return !v.native(); }
constexpr int128 operator~(int128 v) { return int128(~v.bits()); }
constexpr int128 operator|(int128 a, int128 b) {
  return int128(a.bits() | b.bits());
}
constexpr int128 operator&(int128 a, int128 b) {
  return int128(a.bits() & b.bits());
}
constexpr int128 operator^(int128 a, int128 b) {
  return int128(a.bits() ^ b.bits());
}
constexpr int128 operator<<(int128 v, int n) { return int128(v.bits() << n); }
// Arithmetic shift on the signed value, as in >>=: negative values stay negative.
constexpr int128 operator>>(int128 v, int n) { return v.native() >> n; }
constexpr int128 operator+(int128 a, int128 b) {
  return int128(a.bits() + b.bits());
}
constexpr int128 operator-(int128 a, int128 b) {
  return int128(a.bits() - b.bits());
}
constexpr int128 operator*(int128 a, int128 b) {
  return int128(a.bits() * b.bits());
}
// Works on signed values, with the same conditions on the operands as /=.
constexpr int128 operator/(int128 a, int128 b) {
  return a.native() / b.native();
}
constexpr int128 operator%(int128 a, int128 b) {
  return a.native() % b.native();
}

OLVT_NAMESPACE_END
}  // namespace olvt

namespace std {

// Lets generic code that asks std::numeric_limits treat uint128 as an integer type; the primary
// template would report is_specialized as false and zero for every value.
template <>
class numeric_limits<olvt::uint128> {
 public:
  static constexpr bool is_specialized = true;
  static constexpr bool is_signed = false;
  static constexpr bool is_integer = true;
  static constexpr bool is_exact = true;
  static constexpr bool has_infinity = false;
  static constexpr bool has_quiet_NaN = false;
  static constexpr bool has_signaling_NaN = false;
  static constexpr float_denorm_style has_denorm = denorm_absent;
  static constexpr bool has_denorm_loss = false;
  static constexpr float_round_style round_style = round_toward_zero;
  static constexpr bool is_iec559 = false;
  static constexpr bool is_bounded = true;
  // Arithmetic wraps, so max() + 1 is 0.
  static constexpr bool is_modulo = true;
  static constexpr int digits = 128;
  // Every 38-digit decimal number fits, since 10^38 is below 2^128, which is about 3.4 * 10^38;
  // not every 39-digit number does.
  static constexpr int digits10 = 38;
  static constexpr int max_digits10 = 0;
  static constexpr int radix = 2;
  static constexpr int min_exponent = 0;
  static constexpr int min_exponent10 = 0;
  static constexpr int max_exponent = 0;
  static constexpr int max_exponent10 = 0;
  // Taken from the 64-bit type of the same signedness, so the answer follows the target.
  static constexpr bool traps = numeric_limits<uint64_t>::traps;
  static constexpr bool tinyness_before = false;

  // For an integer type min() and lowest() are the same number; they differ only for
  // floating-point types.
  static constexpr olvt::uint128 min() { return 0; }
  static constexpr olvt::uint128 lowest() { return 0; }
  static constexpr olvt::uint128 max() { return olvt::Uint128Max(); }
  // From here on the members describe floating-point properties. An integer type has none of them,
  // and they return 0 as for the built-in integers.
  static constexpr olvt::uint128 epsilon() { return 0; }
  static constexpr olvt::uint128 round_error() { return 0; }
  static constexpr olvt::uint128 infinity() { return 0; }
  static constexpr olvt::uint128 quiet_NaN() { return 0; }
  static constexpr olvt::uint128 signaling_NaN() { return 0; }
  static constexpr olvt::uint128 denorm_min() { return 0; }
};

template <>
class numeric_limits<olvt::int128> {
 public:
  static constexpr bool is_specialized = true;
  static constexpr bool is_signed = true;
  static constexpr bool is_integer = true;
  static constexpr bool is_exact = true;
  static constexpr bool has_infinity = false;
  static constexpr bool has_quiet_NaN = false;
  static constexpr bool has_signaling_NaN = false;
  static constexpr float_denorm_style has_denorm = denorm_absent;
  static constexpr bool has_denorm_loss = false;
  static constexpr float_round_style round_style = round_toward_zero;
  static constexpr bool is_iec559 = false;
  static constexpr bool is_bounded = true;
  static constexpr bool is_modulo = false;
  // Value bits only, without the sign bit, which is why this is one less than for uint128.
  static constexpr int digits = 127;
  // The maximum is about 1.7 * 10^38, still above 10^38, so 38 digits fit here as well.
  static constexpr int digits10 = 38;
  static constexpr int max_digits10 = 0;
  static constexpr int radix = 2;
  static constexpr int min_exponent = 0;
  static constexpr int min_exponent10 = 0;
  static constexpr int max_exponent = 0;
  static constexpr int max_exponent10 = 0;
  static constexpr bool traps = numeric_limits<int64_t>::traps;
  static constexpr bool tinyness_before = false;

  // Negative, unlike min() of a floating-point type, which is the smallest positive normal value.
  static constexpr olvt::int128 min() { return olvt::Int128Min(); }
  static constexpr olvt::int128 lowest() { return olvt::Int128Min(); }
  static constexpr olvt::int128 max() { return olvt::Int128Max(); }
  static constexpr olvt::int128 epsilon() { return 0; }
  static constexpr olvt::int128 round_error() { return 0; }
  static constexpr olvt::int128 infinity() { return 0; }
  static constexpr olvt::int128 quiet_NaN() { return 0; }
  static constexpr olvt::int128 signaling_NaN() { return 0; }
  static constexpr olvt::int128 denorm_min() { return 0; }
};

}  // namespace std

#endif  // OLVT_NUMERIC_INT128_H_
