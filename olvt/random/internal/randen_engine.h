// randen_engine<T>: a random bit generator over the Randen permutation. It
// meets the standard's uniform random bit generator and random number
// engine requirements (seeding from an integer or a seed sequence,
// discard, equality); each permutation yields 240 bytes of output.
//
//   std::seed_seq seq{1, 2, 3};
//   randen_engine<uint64_t> engine(seq);
//   uint64_t bits = engine();

#ifndef OLVT_RANDOM_INTERNAL_RANDEN_ENGINE_H_
#define OLVT_RANDOM_INTERNAL_RANDEN_ENGINE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "olvt/base/config.h"
#include "olvt/random/internal/randen.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace random_internal {

template <typename T>
class randen_engine {
  static_assert(std::is_unsigned<T>::value && sizeof(T) <= 8 &&
                    RandenTraits::kCapacityBytes % sizeof(T) == 0,
                "randen_engine needs an unsigned type of 1 to 8 bytes");

 public:
  using result_type = T;

  static constexpr size_t kStateSizeT = Randen::kStateBytes / sizeof(T);
  static constexpr size_t kCapacityT = Randen::kCapacityBytes / sizeof(T);
  // The seed words a seed sequence is asked for: enough for the rate.
  static constexpr size_t kSeedWords = Randen::kSeedBytes / 4;

  static constexpr result_type min() { return 0; }
  static constexpr result_type max() {
    return std::numeric_limits<result_type>::max();
  }

  randen_engine() : randen_engine(0) {}
  explicit randen_engine(result_type seed_value) { seed(seed_value); }

  template <typename SSeq,
            typename = std::enable_if_t<
                !std::is_convertible<SSeq, result_type>::value &&
                !std::is_same<std::decay_t<SSeq>, randen_engine>::value>>
  explicit randen_engine(SSeq&& seq) {
    seed(seq);
  }

  void seed() { seed(0); }

  // The state that a zero state with `seed_value` absorbed gives.
  void seed(result_type seed_value) {
    uint32_t words[kSeedWords] = {};
    const uint64_t v = seed_value;
    words[0] = static_cast<uint32_t>(v);
    words[1] = static_cast<uint32_t>(v >> 32);
    Reseed(words);
  }

  template <typename SSeq, typename = std::enable_if_t<
                               !std::is_convertible<SSeq, result_type>::value>>
  void seed(SSeq& seq) {
    uint32_t words[kSeedWords];
    seq.generate(words, words + kSeedWords);
    Reseed(words);
    std::memset(words, 0, sizeof(words));
  }

  result_type operator()() {
    if (next_ >= kStateSizeT) {
      // The capacity words are never handed out.
      next_ = kCapacityT;
      impl_.Generate(state_);
    }
    return state_[next_++];
  }

  void discard(unsigned long long count) {
    while (count != 0) {
      if (next_ >= kStateSizeT) {
        next_ = kCapacityT;
        impl_.Generate(state_);
      }
      const unsigned long long left = kStateSizeT - next_;
      const unsigned long long step = count < left ? count : left;
      next_ += static_cast<size_t>(step);
      count -= step;
    }
  }

  friend bool operator==(const randen_engine& a, const randen_engine& b) {
    return a.next_ == b.next_ &&
           std::memcmp(a.state_, b.state_, sizeof(a.state_)) == 0;
  }
  friend bool operator!=(const randen_engine& a, const randen_engine& b) {
    return !(a == b);
  }

 private:
  // Starts from a zero state, absorbs the 240 seed bytes and leaves the
  // permutation to the first draw.
  void Reseed(const uint32_t (&words)[kSeedWords]) {
    std::memset(state_, 0, sizeof(state_));
    impl_.Absorb(words, state_);
    next_ = kStateSizeT;
  }

  alignas(16) result_type state_[kStateSizeT];
  size_t next_;
  Randen impl_;
};

}  // namespace random_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_RANDOM_INTERNAL_RANDEN_ENGINE_H_
