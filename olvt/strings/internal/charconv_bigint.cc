// BigUnsigned arithmetic: decimal reading, multiplication (by words, powers
// of five and ten, and other big values), shifts, carries and decimal text.

#include "olvt/strings/internal/charconv_bigint.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace strings_internal {
namespace {

// 5^27 i for i = 1..20 (written by gen_charconv_tables.py), the i-th in 2i
// words starting at word i(i - 1). 27 is the largest power of five whose
// entries all fit two words per step of 27.
constexpr uint32_t kPowersOfFiveBy27[] = {
#include "olvt/strings/internal/charconv_bigint_tables.inc"
};
constexpr int kPowersOfFiveBy27Count = 20;
static_assert(sizeof(kPowersOfFiveBy27) / sizeof(uint32_t) == 420,
              "20 entries of 2, 4, ..., 40 words");

// The largest power of five and of ten in one word, and their exponents.
constexpr uint32_t kFiveToThe13th = 1220703125u;
constexpr int kMaxSmallPowerOfFive = 13;
constexpr int kMaxSmallPowerOfTen = 9;

const uint32_t* PowerOfFiveBy27(int i) {
  return kPowersOfFiveBy27 + i * (i - 1);
}

}  // namespace

const uint32_t kFiveToNth[14] = {
    1,     5,      25,      125,     625,      3125,      15625,
    78125, 390625, 1953125, 9765625, 48828125, 244140625, 1220703125,
};

const uint32_t kTenToNth[10] = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000,
};

template <int N>
BigUnsigned<N>::BigUnsigned(std::string_view sv) : size_(0), words_{} {
  if (sv.empty()) return;
  for (char c : sv) {
    if (c < '0' || c > '9') return;
  }
  const int exponent =
      ReadDigits(sv.data(), sv.data() + sv.size(), Digits10() + 1);
  MultiplyByTenToTheNth(exponent);
}

template <int N>
int BigUnsigned<N>::ReadDigits(const char* begin, const char* end,
                               int significant_digits) {
  SetToZero();
  while (begin < end && *begin == '0') ++begin;
  int dropped_digits = 0;
  while (begin < end && end[-1] == '0') {
    --end;
    ++dropped_digits;
  }
  if (begin < end && end[-1] == '.') {
    // The dropped zeros were fraction digits; those before the point are
    // integer zeros and do count.
    dropped_digits = 0;
    --end;
    while (begin < end && end[-1] == '0') {
      --end;
      ++dropped_digits;
    }
  } else if (dropped_digits != 0) {
    if (std::find(begin, end, '.') != end) dropped_digits = 0;
  }
  int exponent_adjust = dropped_digits;

  uint32_t queued = 0;
  int digits_queued = 0;
  bool after_decimal_point = false;
  bool seen_nonzero = false;
  for (; begin != end && significant_digits > 0; ++begin) {
    if (*begin == '.') {
      after_decimal_point = true;
      continue;
    }
    if (after_decimal_point) --exponent_adjust;
    const int digit = *begin - '0';
    // Zeros before the first non-zero digit only scale the value, so they
    // use up no significant digit (they reach here only after the point).
    if (!seen_nonzero && digit == 0) continue;
    seen_nonzero = true;
    --significant_digits;
    int effective = digit;
    // The last kept digit of a longer text: the dropped remainder is known
    // to be non-zero, so a kept 0 or 5 must not look exact or halfway.
    if (significant_digits == 0 && begin + 1 != end &&
        (digit == 0 || digit == 5)) {
      ++effective;
    }
    queued = 10 * queued + static_cast<uint32_t>(effective);
    ++digits_queued;
    if (digits_queued == kMaxSmallPowerOfTen) {
      MultiplyBy(kTenToNth[kMaxSmallPowerOfTen]);
      AddWithCarry(0, queued);
      queued = 0;
      digits_queued = 0;
    }
  }
  if (digits_queued != 0) {
    MultiplyBy(kTenToNth[digits_queued]);
    AddWithCarry(0, queued);
  }
  // Integer digits left unread were dropped: each is a factor of ten.
  if (begin < end && !after_decimal_point) {
    const char* const point = std::find(begin, end, '.');
    exponent_adjust += static_cast<int>(point - begin);
  }
  return exponent_adjust;
}

template <int N>
int BigUnsigned<N>::ReadFloatMantissa(const ParsedFloat& fp,
                                      int significant_digits) {
  SetToZero();
  if (fp.subrange_begin == nullptr) {
    // The whole mantissa fit 64 bits.
    words_[0] = static_cast<uint32_t>(fp.mantissa & 0xFFFFFFFFu);
    words_[1] = static_cast<uint32_t>(fp.mantissa >> 32);
    size_ = words_[1] ? 2 : words_[0] ? 1 : 0;
    return fp.exponent;
  }
  const int exponent_adjust =
      ReadDigits(fp.subrange_begin, fp.subrange_end, significant_digits);
  return fp.literal_exponent + exponent_adjust;
}

template <int N>
void BigUnsigned<N>::MultiplyBy(uint32_t v) {
  if (size_ == 0 || v == 1) return;
  if (v == 0) {
    SetToZero();
    return;
  }
  const uint64_t factor = v;
  uint64_t carry = 0;
  for (int i = 0; i < size_; ++i) {
    carry += words_[i] * factor;
    words_[i] = static_cast<uint32_t>(carry & 0xFFFFFFFFu);
    carry >>= 32;
  }
  if (carry != 0 && size_ < N) {
    words_[size_] = static_cast<uint32_t>(carry);
    ++size_;
  }
  // A carry out of the capacity can leave zero top words.
  while (size_ > 0 && words_[size_ - 1] == 0) --size_;
}

template <int N>
void BigUnsigned<N>::MultiplyBy(uint64_t v) {
  if (v <= 0xFFFFFFFFu) {
    MultiplyBy(static_cast<uint32_t>(v));
    return;
  }
  const uint32_t words[2] = {static_cast<uint32_t>(v & 0xFFFFFFFFu),
                             static_cast<uint32_t>(v >> 32)};
  MultiplyBy(2, words);
}

template <int N>
void BigUnsigned<N>::MultiplyBy(int other_size, const uint32_t* other_words) {
  if (other_size <= 0) {
    // A zero factor: the schoolbook steps below would leave the top word.
    SetToZero();
    return;
  }
  const int original_size = size_;
  if (original_size + other_size < 2) return;
  const int first_step = std::min(original_size + other_size - 2, N - 1);
  for (int step = first_step; step >= 0; --step) {
    MultiplyStep(original_size, other_words, other_size, step);
  }
}

// Result word `step` of the product, written over this value from the top
// down: each step reads only words at or below its own index, which are
// still the original ones.
template <int N>
void BigUnsigned<N>::MultiplyStep(int original_size,
                                  const uint32_t* other_words, int other_size,
                                  int step) {
  int this_i = std::min(original_size - 1, step);
  int other_i = step - this_i;
  uint64_t this_word = 0;
  uint64_t carry = 0;
  for (; this_i >= 0 && other_i < other_size; --this_i, ++other_i) {
    this_word += uint64_t{words_[this_i]} * other_words[other_i];
    carry += this_word >> 32;
    this_word &= 0xFFFFFFFFu;
  }
  AddWithCarry(step + 1, carry);
  words_[step] = static_cast<uint32_t>(this_word);
  if (this_word != 0 && size_ <= step) size_ = step + 1;
}

template <int N>
void BigUnsigned<N>::MultiplyByFiveToTheNth(int n) {
  while (n >= kMaxSmallPowerOfFive) {
    MultiplyBy(kFiveToThe13th);
    n -= kMaxSmallPowerOfFive;
  }
  if (n > 0) MultiplyBy(kFiveToNth[n]);
}

template <int N>
void BigUnsigned<N>::MultiplyByTenToTheNth(int n) {
  if (n <= 0) return;
  if (n <= kMaxSmallPowerOfTen) {
    MultiplyBy(kTenToNth[n]);
    return;
  }
  MultiplyByFiveToTheNth(n);
  ShiftLeft(n);
}

template <int N>
BigUnsigned<N> BigUnsigned<N>::FiveToTheNth(int n) {
  BigUnsigned answer(1u);
  bool first_pass = true;
  while (n >= 27) {
    const int big_power = std::min(n / 27, kPowersOfFiveBy27Count);
    const uint32_t* const entry = PowerOfFiveBy27(big_power);
    const int entry_words = 2 * big_power;
    if (first_pass) {
      // Words beyond the capacity are dropped, as every operation does.
      const int kept = std::min(entry_words, N);
      std::copy(entry, entry + kept, answer.words_);
      answer.size_ = kept;
      while (answer.size_ > 0 && answer.words_[answer.size_ - 1] == 0) {
        --answer.size_;
      }
      first_pass = false;
    } else {
      answer.MultiplyBy(entry_words, entry);
    }
    n -= 27 * big_power;
  }
  answer.MultiplyByFiveToTheNth(n);
  return answer;
}

template <int N>
void BigUnsigned<N>::ShiftLeft(int count) {
  if (count <= 0) return;
  if (count >= 32 * N) {
    SetToZero();
    return;
  }
  const int word_shift = count / 32;
  const int bit_shift = count % 32;
  const int new_size = std::min(size_ + word_shift, N);
  if (bit_shift == 0) {
    std::copy_backward(words_, words_ + new_size - word_shift,
                       words_ + new_size);
  } else {
    // A top word for the bits carried out of the old top, when it fits.
    const int top = std::min(new_size, N - 1);
    for (int i = top; i > word_shift; --i) {
      words_[i] = (words_[i - word_shift] << bit_shift) |
                  (words_[i - word_shift - 1] >> (32 - bit_shift));
    }
    words_[word_shift] = words_[0] << bit_shift;
  }
  std::fill(words_, words_ + word_shift, 0u);
  size_ = new_size;
  if (size_ < N && words_[size_] != 0) ++size_;
  while (size_ > 0 && words_[size_ - 1] == 0) --size_;
}

template <int N>
void BigUnsigned<N>::AddWithCarry(int index, uint32_t value) {
  if (value == 0 || index >= N) return;
  while (index < N && value != 0) {
    words_[index] += value;
    // The sum wrapped exactly when it ended below the addend.
    value = words_[index] < value ? 1 : 0;
    ++index;
  }
  size_ = std::min(N, std::max(size_, index));
}

template <int N>
void BigUnsigned<N>::AddWithCarry(int index, uint64_t value) {
  if (value == 0 || index >= N) return;
  const uint64_t sum =
      uint64_t{words_[index]} + static_cast<uint32_t>(value & 0xFFFFFFFFu);
  words_[index] = static_cast<uint32_t>(sum);
  size_ = std::min(N, std::max(size_, index + 1));
  // The high half plus the low addition's carry: at most 2^32.
  const uint64_t upper = (value >> 32) + (sum >> 32);
  AddWithCarry(index + 1, static_cast<uint32_t>(upper & 0xFFFFFFFFu));
  if (upper >> 32) AddWithCarry(index + 2, 1u);
}

template <int N>
std::string BigUnsigned<N>::ToString() const {
  BigUnsigned copy = *this;
  std::string result;
  while (copy.size() > 0) {
    result.push_back(static_cast<char>('0' + copy.template DivMod<10>()));
  }
  if (result.empty()) result = "0";
  std::reverse(result.begin(), result.end());
  return result;
}

template class BigUnsigned<4>;
template class BigUnsigned<84>;

}  // namespace strings_internal
OLVT_NAMESPACE_END
}  // namespace olvt
