// SaltedSeedSeq: a seed sequence that owns another (std::seed_seq by
// default) and mixes the per-process salt into everything it generates,
// so that equal seeds in different processes still give different streams.
//
//   uint32_t words[8] = {...};
//   SaltedSeedSeq<std::seed_seq> seq(words, words + 8);
//   seq.generate(out, out + n);   // std::seed_seq output, salted

#ifndef OLVT_RANDOM_INTERNAL_SALTED_SEED_SEQ_H_
#define OLVT_RANDOM_INTERNAL_SALTED_SEED_SEQ_H_

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <type_traits>
#include <vector>

#include "olvt/base/config.h"
#include "olvt/base/span.h"
#include "olvt/random/internal/seed_material.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace random_internal {

template <typename SSeq = std::seed_seq>
class SaltedSeedSeq {
 public:
  using inner_sequence_type = SSeq;
  using result_type = typename SSeq::result_type;

  SaltedSeedSeq() : seq_(new SSeq()) {}

  template <typename Iterator>
  SaltedSeedSeq(Iterator first, Iterator last) : seq_(new SSeq(first, last)) {}

  template <typename T>
  SaltedSeedSeq(std::initializer_list<T> values)
      : SaltedSeedSeq(values.begin(), values.end()) {}

  // Move-only, as the owned sequence is never shared. A moved-from
  // sequence holds none and answers as an empty one does.
  SaltedSeedSeq(SaltedSeedSeq&&) = default;
  SaltedSeedSeq& operator=(SaltedSeedSeq&&) = default;
  SaltedSeedSeq(const SaltedSeedSeq&) = delete;
  SaltedSeedSeq& operator=(const SaltedSeedSeq&) = delete;

  // The inner sequence's output with the salt mixed into every word (the
  // inner output alone when the salt is absent).
  template <typename RandomAccessIterator>
  void generate(RandomAccessIterator begin, RandomAccessIterator end) {
    using value_type =
        typename std::iterator_traits<RandomAccessIterator>::value_type;
    if (begin == end) return;
    if constexpr (std::is_same<value_type, uint32_t>::value &&
                  std::is_pointer<RandomAccessIterator>::value) {
      GenerateSalted(Span<uint32_t>(begin, static_cast<size_t>(end - begin)));
    } else {
      std::vector<uint32_t> words(static_cast<size_t>(end - begin));
      GenerateSalted(Span<uint32_t>(words));
      std::copy(words.begin(), words.end(), begin);
    }
  }

  template <typename OutIterator>
  void param(OutIterator out) const {
    if (seq_ != nullptr) {
      seq_->param(out);
    } else {
      SSeq().param(out);
    }
  }

  size_t size() const { return seq_ != nullptr ? seq_->size() : SSeq().size(); }

 private:
  void GenerateSalted(Span<uint32_t> words) {
    if (seq_ != nullptr) {
      seq_->generate(words.begin(), words.end());
    } else {
      SSeq().generate(words.begin(), words.end());
    }
    const std::optional<uint32_t> salt = GetSaltMaterial();
    if (!salt.has_value()) return;
    const uint32_t salt_value = *salt;
    MixIntoSeedMaterial(MakeConstSpan(&salt_value, 1), words);
  }

  std::unique_ptr<SSeq> seq_;
};

}  // namespace random_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_RANDOM_INTERNAL_SALTED_SEED_SEQ_H_
