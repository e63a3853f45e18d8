// The out-of-line pieces of the 128-bit integers: conversion from floating
// point and the text forms in the three stream bases.

#include "olvt/numeric/int128.h"

#include <cmath>
#include <cstdint>
#include <ios>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

// Splits a finite floating value in [0, 2^128) into its halves, rounding
// toward zero. Each half is computed in the argument's own type, whose
// precision comes from std::numeric_limits (long double is the x87 80-bit
// type on some hosts and IEEE quadruple on others).
template <typename T>
uint128 MakeUint128FromFloat(T v) {
  static_assert(std::numeric_limits<T>::radix == 2, "binary floating point");
  static_assert(std::numeric_limits<T>::digits <= 128,
                "the halves hold at most 128 significant bits");
  // NaN, -infinity and values not above -1 give 0: there is no unsigned
  // value to round toward.
  if (!(v > T(-1))) return 0;
  const T two_128 = std::ldexp(T(1), 128);
  // On types whose range ends below 2^128 ldexp gives +infinity here, which
  // still compares correctly.
  if (v >= two_128) return Uint128Max();
  if (v >= std::ldexp(T(1), 64)) {
    const uint64_t high = static_cast<uint64_t>(std::ldexp(v, -64));
    const uint64_t low =
        static_cast<uint64_t>(v - std::ldexp(static_cast<T>(high), 64));
    return MakeUint128(high, low);
  }
  return MakeUint128(0, static_cast<uint64_t>(v));
}

template <typename T>
int128 MakeInt128FromFloat(T v) {
  if (std::isnan(v)) return 0;
  const T two_127 = std::ldexp(T(1), 127);
  if (v >= two_127) return Int128Max();
  if (v <= -two_127) return Int128Min();
  if (v < 0) return -int128(MakeUint128FromFloat(-v));
  return int128(MakeUint128FromFloat(v));
}

// Shift-and-subtract long division of an unsigned 128-bit value.
void DivModImpl(uint128 dividend, uint128 divisor, uint128* quotient,
                uint128* remainder) {
  if (divisor > dividend) {
    *quotient = 0;
    *remainder = dividend;
    return;
  }
  if (divisor == dividend) {
    *quotient = 1;
    *remainder = 0;
    return;
  }
  const auto bit_width = [](uint128 x) {
    const uint64_t high = Uint128High64(x);
    if (high != 0) return 128 - __builtin_clzll(high);
    return 64 - __builtin_clzll(Uint128Low64(x));
  };
  // The divisor is non-zero here: it is below the dividend.
  const int shift = bit_width(dividend) - bit_width(divisor);
  uint128 denominator = divisor << shift;
  uint128 q = 0;
  for (int i = 0; i <= shift; ++i) {
    q <<= 1;
    if (dividend >= denominator) {
      dividend -= denominator;
      q |= 1;
    }
    denominator >>= 1;
  }
  *quotient = q;
  *remainder = dividend;
}

// The largest power of each stream base below 2^64, and its digit count.
constexpr uint64_t kHexChunk = uint64_t{1} << 60;  // 16^15
constexpr int kHexChunkDigits = 15;
constexpr uint64_t kOctChunk = uint64_t{1} << 63;  // 8^21
constexpr int kOctChunkDigits = 21;
constexpr uint64_t kDecChunk = 10000000000000000000u;  // 10^19
constexpr int kDecChunkDigits = 19;

// The digits of v in the base of `flags`, with its showbase and uppercase
// bits; only the first written chunk carries the base prefix, later chunks
// are zero-padded to the chunk width.
std::string Uint128ToFormattedString(uint128 v, std::ios_base::fmtflags flags) {
  uint64_t divisor;
  int chunk_digits;
  switch (flags & std::ios::basefield) {
    case std::ios::hex:
      divisor = kHexChunk;
      chunk_digits = kHexChunkDigits;
      break;
    case std::ios::oct:
      divisor = kOctChunk;
      chunk_digits = kOctChunkDigits;
      break;
    default:
      divisor = kDecChunk;
      chunk_digits = kDecChunkDigits;
      break;
  }
  std::ostringstream os;
  os.flags(flags &
           (std::ios::basefield | std::ios::showbase | std::ios::uppercase));
  uint128 high = v;
  uint128 low;
  DivModImpl(high, divisor, &high, &low);
  uint128 mid;
  DivModImpl(high, divisor, &high, &mid);
  if (Uint128Low64(high) != 0) {
    os << Uint128Low64(high);
    os << std::noshowbase;
    os.fill('0');
    os.width(chunk_digits);
    os << Uint128Low64(mid);
    os.width(chunk_digits);
  } else if (Uint128Low64(mid) != 0) {
    os << Uint128Low64(mid);
    os << std::noshowbase;
    os.fill('0');
    os.width(chunk_digits);
  }
  os << Uint128Low64(low);
  return os.str();
}

// Pads `rep` to the stream's width with its fill character and writes it;
// under internal adjustment the fill goes at `internal_pos`, after a sign or
// "0x" that stays in front.
std::ostream& WritePadded(std::ostream& os, std::string rep,
                          size_t internal_pos) {
  const std::streamsize width = os.width(0);
  if (width > 0 && static_cast<size_t>(width) > rep.size()) {
    const size_t count = static_cast<size_t>(width) - rep.size();
    switch (os.flags() & std::ios::adjustfield) {
      case std::ios::left:
        rep.append(count, os.fill());
        break;
      case std::ios::internal:
        rep.insert(internal_pos, count, os.fill());
        break;
      default:
        rep.insert(0, count, os.fill());
        break;
    }
  }
  return os << rep;
}

}  // namespace

uint128::uint128(float v) : uint128(MakeUint128FromFloat(v)) {}
uint128::uint128(double v) : uint128(MakeUint128FromFloat(v)) {}
uint128::uint128(long double v) : uint128(MakeUint128FromFloat(v)) {}

int128::int128(float v) : int128(MakeInt128FromFloat(v)) {}
int128::int128(double v) : int128(MakeInt128FromFloat(v)) {}
int128::int128(long double v) : int128(MakeInt128FromFloat(v)) {}

std::string uint128::ToString() const {
  return Uint128ToFormattedString(*this, std::ios_base::dec);
}

std::string int128::ToString() const {
  std::string rep;
  if (Int128High64(*this) < 0) rep = "-";
  const uint128 magnitude =
      Int128High64(*this) < 0 ? -uint128(*this) : uint128(*this);
  return rep + Uint128ToFormattedString(magnitude, std::ios_base::dec);
}

std::ostream& operator<<(std::ostream& os, uint128 v) {
  const std::ios_base::fmtflags flags = os.flags();
  std::string rep = Uint128ToFormattedString(v, flags);
  // Internal adjustment puts the fill after "0x" only where the text has one.
  const bool after_prefix = (flags & std::ios::showbase) &&
                            (flags & std::ios::basefield) == std::ios::hex &&
                            v != 0;
  return WritePadded(os, std::move(rep), after_prefix ? 2 : 0);
}

std::ostream& operator<<(std::ostream& os, int128 v) {
  const std::ios_base::fmtflags flags = os.flags();
  const std::ios_base::fmtflags base = flags & std::ios::basefield;
  const bool decimal = base != std::ios::hex && base != std::ios::oct;
  std::string rep;
  size_t internal_pos = 0;
  if (decimal) {
    const bool negative = Int128High64(v) < 0;
    if (negative) {
      rep = "-";
    } else if (flags & std::ios::showpos) {
      rep = "+";
    }
    internal_pos = rep.size();
    // The magnitude of the most negative value, 2^127, is exact in uint128.
    const uint128 magnitude = negative ? -uint128(v) : uint128(v);
    rep += Uint128ToFormattedString(magnitude, flags);
  } else {
    rep = Uint128ToFormattedString(uint128(v), flags);
    const bool after_prefix =
        (flags & std::ios::showbase) && base == std::ios::hex && v != 0;
    internal_pos = after_prefix ? 2 : 0;
  }
  return WritePadded(os, std::move(rep), internal_pos);
}

OLVT_NAMESPACE_END
}  // namespace olvt
