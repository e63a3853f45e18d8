// A fixed-capacity unsigned integer of N 32-bit words, used by the exact path
// of floating-point parsing to compare a long decimal mantissa with a
// halfway point.
//
//   BigUnsigned<84> value;
//   int exponent = value.ReadFloatMantissa(parsed, 768);
//   value.MultiplyByFiveToTheNth(20);

#ifndef OLVT_STRINGS_INTERNAL_CHARCONV_BIGINT_H_
#define OLVT_STRINGS_INTERNAL_CHARCONV_BIGINT_H_

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "olvt/base/config.h"
#include "olvt/strings/internal/charconv_parse.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace strings_internal {

// 5^0 .. 5^13 and 10^0 .. 10^9: the powers that fit one 32-bit word.
extern const uint32_t kFiveToNth[14];
extern const uint32_t kTenToNth[10];

// An unsigned integer of N 32-bit words, least significant first. All
// arithmetic is modulo 2^(32 N): carries and bits beyond the last word are
// dropped without notice, so callers pick N large enough.
template <int N>
class BigUnsigned {
 public:
  static_assert(N >= 2, "room for a 64-bit value");

  BigUnsigned() : size_(0), words_{} {}
  explicit BigUnsigned(uint64_t v)
      : size_(v >> 32 ? 2
              : v     ? 1
                      : 0),
        words_{static_cast<uint32_t>(v & 0xFFFFFFFFu),
               static_cast<uint32_t>(v >> 32)} {}
  // The decimal value of sv when it holds decimal digits only (Digits10() +
  // 1 of them kept, the dropped ones made up by a power of ten); zero for
  // any other text.
  explicit BigUnsigned(std::string_view sv);

  // The largest d such that every d-digit decimal number fits.
  static constexpr int Digits10() {
    // 0.301029995664 is log10(2) to twelve places.
    return static_cast<int>(static_cast<uint64_t>(32) * N * 301029995664u /
                            1000000000000u);
  }

  // Reads the decimal digits (and at most one '.') of [begin, end), keeping
  // at most `significant_digits` of them. Returns the power of ten that
  // scales the kept digits to the text's value, up to the dropped tail.
  int ReadDigits(const char* begin, const char* end, int significant_digits);
  // The mantissa of a parsed decimal number: re-read from the text when
  // digits were dropped, else the 64-bit mantissa. Returns its power of ten.
  int ReadFloatMantissa(const ParsedFloat& fp, int significant_digits);

  void SetToZero() {
    std::fill(words_, words_ + size_, 0u);
    size_ = 0;
  }
  int size() const { return size_; }
  const uint32_t* words() const { return words_; }
  uint32_t GetWord(int index) const {
    return (index < 0 || index >= size_) ? 0 : words_[index];
  }

  void MultiplyBy(uint32_t v);
  void MultiplyBy(uint64_t v);
  void MultiplyBy(int other_size, const uint32_t* other_words);
  void MultiplyByFiveToTheNth(int n);
  void MultiplyByTenToTheNth(int n);
  static BigUnsigned FiveToTheNth(int n);

  void ShiftLeft(int count);

  void AddWithCarry(int index, uint32_t value);
  void AddWithCarry(int index, uint64_t value);

  // Divides in place by the divisor and returns the remainder.
  template <uint32_t divisor>
  uint32_t DivMod() {
    uint64_t accumulator = 0;
    for (int i = size_ - 1; i >= 0; --i) {
      accumulator = (accumulator << 32) | words_[i];
      words_[i] = static_cast<uint32_t>(accumulator / divisor);
      accumulator %= divisor;
    }
    while (size_ > 0 && words_[size_ - 1] == 0) --size_;
    return static_cast<uint32_t>(accumulator);
  }

  std::string ToString() const;

 private:
  void MultiplyStep(int original_size, const uint32_t* other_words,
                    int other_size, int step);

  int size_;
  uint32_t words_[N];
};

// -1, 0 or 1 as lhs is below, equal to or above rhs.
template <int N, int M>
int Compare(const BigUnsigned<N>& lhs, const BigUnsigned<M>& rhs) {
  const int limit = std::max(lhs.size(), rhs.size());
  for (int i = limit - 1; i >= 0; --i) {
    const uint32_t a = lhs.GetWord(i), b = rhs.GetWord(i);
    if (a != b) return a < b ? -1 : 1;
  }
  return 0;
}

template <int N, int M>
bool operator==(const BigUnsigned<N>& lhs, const BigUnsigned<M>& rhs) {
  return Compare(lhs, rhs) == 0;
}
template <int N, int M>
bool operator!=(const BigUnsigned<N>& lhs, const BigUnsigned<M>& rhs) {
  return Compare(lhs, rhs) != 0;
}
template <int N, int M>
bool operator<(const BigUnsigned<N>& lhs, const BigUnsigned<M>& rhs) {
  return Compare(lhs, rhs) < 0;
}

extern template class BigUnsigned<4>;
extern template class BigUnsigned<84>;

}  // namespace strings_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_INTERNAL_CHARCONV_BIGINT_H_
