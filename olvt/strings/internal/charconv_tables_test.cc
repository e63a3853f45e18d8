// Checks every committed power-of-ten entry against an exact computation
// done here with a plain vector-of-words integer (independent of BigUnsigned
// and of the generator script).

#include "olvt/strings/internal/charconv_tables.h"

#include <cstdint>
#include <vector>

#include "gtest/gtest.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace strings_internal {
namespace {

// A non-negative integer as 32-bit words, least significant first.
using Words = std::vector<uint32_t>;

void Trim(Words* w) {
  while (!w->empty() && w->back() == 0) w->pop_back();
}

Words FromHalves(uint64_t high, uint64_t low) {
  Words w = {static_cast<uint32_t>(low), static_cast<uint32_t>(low >> 32),
             static_cast<uint32_t>(high), static_cast<uint32_t>(high >> 32)};
  Trim(&w);
  return w;
}

void MultiplySmall(Words* w, uint32_t factor) {
  uint64_t carry = 0;
  for (uint32_t& word : *w) {
    carry += uint64_t{word} * factor;
    word = static_cast<uint32_t>(carry);
    carry >>= 32;
  }
  if (carry) w->push_back(static_cast<uint32_t>(carry));
}

void Shift(Words* w, int bits) {
  Words out(static_cast<size_t>(bits / 32), 0);
  uint32_t carry = 0;
  const int b = bits % 32;
  for (uint32_t word : *w) {
    out.push_back(b ? (word << b) | carry : word);
    carry = b ? word >> (32 - b) : 0;
  }
  out.push_back(carry);
  Trim(&out);
  *w = out;
}

int CompareWords(const Words& a, const Words& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = a.size(); i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

Words PowerOfTen(int n) {
  Words w = {1};
  for (int i = 0; i < n; ++i) MultiplySmall(&w, 10);
  return w;
}

TEST(CharconvTables, EveryEntryIsTheTruncatedNormalisedPowerOfTen) {
  for (int e = kPower10TableMinInclusive; e < kPower10TableMaxExclusive; ++e) {
    SCOPED_TRACE(e);
    const int i = e - kPower10TableMinInclusive;
    const uint64_t high = kPower10MantissaHighTable[i];
    const uint64_t low = kPower10MantissaLowTable[i];
    ASSERT_EQ(high >> 63, 1u);  // Normalised: bit 127 set.
    // 10^e must lie in [m, m + 1) * 2^s, s = Power10Exponent(e) - 64.
    const int s = Power10Exponent(e) - 64;
    Words m = FromHalves(high, low);
    Words m_next = m;
    // m + 1 without overflow: no entry is all ones.
    ASSERT_FALSE(high == ~uint64_t{0} && low == ~uint64_t{0});
    m_next = (low == ~uint64_t{0}) ? FromHalves(high + 1, 0)
                                   : FromHalves(high, low + 1);
    Words ten = PowerOfTen(e < 0 ? -e : e);
    if (e >= 0 && s >= 0) {
      Shift(&m, s);
      Shift(&m_next, s);
      EXPECT_LE(CompareWords(m, ten), 0);
      EXPECT_LT(CompareWords(ten, m_next), 0);
    } else if (e >= 0) {
      // m * 2^s <= 10^e  <=>  m <= 10^e * 2^-s.
      Shift(&ten, -s);
      EXPECT_LE(CompareWords(m, ten), 0);
      EXPECT_LT(CompareWords(ten, m_next), 0);
    } else {
      // m * 2^s <= 10^e  <=>  m * 10^-e <= 2^-s (here s < 0).
      ASSERT_LT(s, 0);
      Words one = {1};
      Shift(&one, -s);
      Words lhs = m;
      Words rhs = m_next;
      for (int k = 0; k < -e; ++k) {
        MultiplySmall(&lhs, 10);
        MultiplySmall(&rhs, 10);
      }
      EXPECT_LE(CompareWords(lhs, one), 0);
      EXPECT_LT(CompareWords(one, rhs), 0);
    }
  }
}

TEST(CharconvTables, ExponentFormulaMatchesKnownPoints) {
  EXPECT_EQ(kPower10MantissaHighTable[-kPower10TableMinInclusive],
            uint64_t{1} << 63);
  EXPECT_EQ(kPower10MantissaLowTable[-kPower10TableMinInclusive], 0u);
  EXPECT_EQ(Power10Exponent(0), -63);
  EXPECT_EQ(Power10Exponent(1), -60);   // 10 = 0.625 * 2^4.
  EXPECT_EQ(Power10Exponent(-1), -67);  // 0.1 = 0.8 * 2^-3.
}

}  // namespace
}  // namespace strings_internal
OLVT_NAMESPACE_END
}  // namespace olvt
