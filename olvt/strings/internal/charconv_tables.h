// The tables of powers of ten behind the Eisel-Lemire and 128-bit paths of
// floating-point parsing (written by gen_charconv_tables.py).

#ifndef OLVT_STRINGS_INTERNAL_CHARCONV_TABLES_H_
#define OLVT_STRINGS_INTERNAL_CHARCONV_TABLES_H_

#include <cstdint>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace strings_internal {

// Decimal exponents covered: below the smallest no double is above half the
// smallest denormal; above the largest every double overflows.
inline constexpr int kPower10TableMinInclusive = -342;
inline constexpr int kPower10TableMaxExclusive = 309;
inline constexpr int kPower10TableSize =
    kPower10TableMaxExclusive - kPower10TableMinInclusive;

// Entry e - kPower10TableMinInclusive holds the high (low) 64 bits of the
// 128-bit mantissa of 10^e, normalised so that bit 127 is set and truncated.
// The binary exponent of the high half is floor(108853 * e / 32768) - 63.
extern const uint64_t kPower10MantissaHighTable[kPower10TableSize];
extern const uint64_t kPower10MantissaLowTable[kPower10TableSize];

// floor(108853 * e / 32768) - 63: the binary exponent going with the high
// half of 10^e, 108853 / 32768 being log2(10) to the precision the table's
// range needs.
constexpr int Power10Exponent(int e) { return ((108853 * e) >> 15) - 63; }

}  // namespace strings_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_INTERNAL_CHARCONV_TABLES_H_
