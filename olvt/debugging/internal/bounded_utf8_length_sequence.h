// Maps positions counted in code points to positions counted in bytes for a
// UTF-8 text of at most `max_elements` code points that grows by insertions
// at arbitrary places, as the punycode decoder's text does.

#ifndef OLVT_DEBUGGING_INTERNAL_BOUNDED_UTF8_LENGTH_SEQUENCE_H_
#define OLVT_DEBUGGING_INTERNAL_BOUNDED_UTF8_LENGTH_SEQUENCE_H_

#include <cstdint>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace debugging_internal {

// A sequence of UTF-8 lengths (1 to 4), two bits per entry in a fixed bit
// array, so that the byte offset of a code point costs a few population
// counts instead of a scan of the text.
//
//   BoundedUtf8LengthSequence<256> lengths;
//   uint32_t at = lengths.InsertAndReturnSumOfPredecessors(i, 2);
//   // the two bytes of the new code point go at byte offset `at`
template <uint32_t max_elements>
class BoundedUtf8LengthSequence {
 public:
  BoundedUtf8LengthSequence() = default;

  // Inserts the length of a code point at `index` (capped at the last
  // place), moving the later entries up by one (the last one falls off), and
  // returns the total length of the entries before `index`. A length outside
  // 1 to 4 is stored as 1.
  uint32_t InsertAndReturnSumOfPredecessors(uint32_t index,
                                            uint32_t utf8_length) {
    if (index >= max_elements) index = max_elements - 1;
    const uint32_t word_index = index / kEntriesPerWord;
    const uint32_t bit_index = 2 * (index % kEntriesPerWord);
    const uint64_t low_mask = (uint64_t{1} << bit_index) - 1;

    // Each entry holds length - 1: the sum of the entries counts each pair's
    // bits once, plus its high bit once more.
    uint32_t sum = index;
    for (uint32_t i = 0; i < word_index; ++i) sum += SumOfEntries(words_[i]);
    sum += SumOfEntries(words_[word_index] & low_mask);

    for (uint32_t i = kWords - 1; i > word_index; --i) {
      words_[i] = (words_[i] << 2) | (words_[i - 1] >> 62);
    }
    const uint64_t word = words_[word_index];
    const uint64_t entry =
        utf8_length >= 1 && utf8_length <= 4 ? utf8_length - 1 : 0;
    words_[word_index] =
        (word & low_mask) | ((word & ~low_mask) << 2) | (entry << bit_index);
    return sum;
  }

 private:
  static constexpr uint32_t kEntriesPerWord = 32;
  static constexpr uint32_t kWords =
      (max_elements + kEntriesPerWord - 1) / kEntriesPerWord;
  static constexpr uint64_t kHighBits = 0xAAAAAAAAAAAAAAAAull;

  static uint32_t SumOfEntries(uint64_t word) {
    return static_cast<uint32_t>(__builtin_popcountll(word) +
                                 __builtin_popcountll(word & kHighBits));
  }

  uint64_t words_[kWords] = {};
};

}  // namespace debugging_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_DEBUGGING_INTERNAL_BOUNDED_UTF8_LENGTH_SEQUENCE_H_
