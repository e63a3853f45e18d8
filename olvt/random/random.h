// olvt::BitGen: a fast, well-mixed random bit generator for simulations,
// sampling and tests, built on the Randen permutation. A default BitGen is
// seeded from the process's entropy pools (so two are never alike); one
// built from a seed sequence is reproducible. It meets the standard's
// uniform random bit generator requirements and works with every <random>
// distribution as well as olvt's own.
//
//   olvt::BitGen gen;
//   uint64_t bits = gen();
//   int die = std::uniform_int_distribution<int>(1, 6)(gen);
//   std::seed_seq seq{42};
//   olvt::BitGen repeatable(seq);

#ifndef OLVT_RANDOM_RANDOM_H_
#define OLVT_RANDOM_RANDOM_H_

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "olvt/base/config.h"
#include "olvt/random/discrete_distribution.h"
#include "olvt/random/gaussian_distribution.h"
#include "olvt/random/internal/entropy_pool.h"
#include "olvt/random/internal/randen_engine.h"
#include "olvt/random/seed_sequences.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace random_internal {

// A seed sequence whose output comes straight from the entropy pools.
struct RandenPoolSeedSeq {
  using result_type = uint32_t;

  template <typename RandomAccessIterator>
  void generate(RandomAccessIterator begin, RandomAccessIterator end) {
    for (; begin != end; ++begin) {
      uint32_t word;
      GetEntropyFromRandenPool(&word, sizeof(word));
      *begin = word;
    }
  }
  void generate(uint32_t* begin, uint32_t* end) {
    if (begin == end) return;
    GetEntropyFromRandenPool(begin,
                             static_cast<size_t>(end - begin) * sizeof(*begin));
  }
  size_t size() const { return 0; }
  template <typename OutIterator>
  void param(OutIterator) const {}
};

}  // namespace random_internal

class BitGen {
 public:
  using result_type = uint64_t;

  // Seeded from the entropy pools.
  BitGen() {
    random_internal::RandenPoolSeedSeq seq;
    engine_.seed(seq);
  }

  // Seeded from a seed sequence (std::seed_seq, olvt::SeedSeq, ...): equal
  // sequences give equal streams.
  template <typename SSeq,
            typename = std::enable_if_t<
                !std::is_same<std::decay_t<SSeq>, BitGen>::value &&
                !std::is_convertible<SSeq, result_type>::value>>
  explicit BitGen(SSeq&& seq) {
    engine_.seed(seq);
  }

  BitGen(const BitGen&) = default;
  BitGen& operator=(const BitGen&) = default;

  static constexpr result_type min() { return Engine::min(); }
  static constexpr result_type max() { return Engine::max(); }

  result_type operator()() { return engine_(); }
  void discard(unsigned long long count) { engine_.discard(count); }

  friend bool operator==(const BitGen& a, const BitGen& b) {
    return a.engine_ == b.engine_;
  }
  friend bool operator!=(const BitGen& a, const BitGen& b) { return !(a == b); }

 private:
  using Engine = random_internal::randen_engine<uint64_t>;
  Engine engine_;
};

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_RANDOM_RANDOM_H_
