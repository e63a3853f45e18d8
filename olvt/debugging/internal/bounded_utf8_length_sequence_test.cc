// The code-point-to-byte map against a plain vector of lengths, on seeded
// random insertions, including insertions that push entries off the end.

#include "olvt/debugging/internal/bounded_utf8_length_sequence.h"

#include <cstdint>
#include <random>
#include <vector>

#include "gtest/gtest.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace debugging_internal {
namespace {

template <uint32_t kMax>
void CheckAgainstVector(uint32_t seed, int insertions) {
  BoundedUtf8LengthSequence<kMax> sequence;
  std::vector<uint32_t> model;
  std::mt19937 rng(seed);
  for (int step = 0; step < insertions; ++step) {
    const uint32_t size = static_cast<uint32_t>(model.size());
    const uint32_t index = rng() % (size + 2);  // sometimes past the end
    const uint32_t length = 1 + rng() % 4;
    const uint32_t capped = index >= kMax ? kMax - 1 : index;
    uint32_t expected = 0;
    for (uint32_t i = 0; i < capped; ++i) {
      expected += i < model.size() ? model[i] : 1;
    }
    ASSERT_EQ(sequence.InsertAndReturnSumOfPredecessors(index, length),
              expected)
        << "step " << step << " index " << index;
    while (model.size() < capped) model.push_back(1);
    model.insert(model.begin() + capped, length);
    if (model.size() > kMax) model.resize(kMax);
  }
}

TEST(BoundedUtf8LengthSequence, AgreesWithAPlainVector) {
  CheckAgainstVector<256>(1, 256);
  CheckAgainstVector<256>(2, 2000);
  CheckAgainstVector<64>(3, 500);
  CheckAgainstVector<33>(4, 300);
}

TEST(BoundedUtf8LengthSequence, CarriesEntriesAcrossWordBoundaries) {
  BoundedUtf8LengthSequence<256> sequence;
  // Entry 31 is the last of the first word; inserting at 0 moves it into
  // the second word.
  for (uint32_t i = 0; i < 32; ++i) {
    EXPECT_EQ(sequence.InsertAndReturnSumOfPredecessors(i, i == 31 ? 4 : 1), i);
  }
  EXPECT_EQ(sequence.InsertAndReturnSumOfPredecessors(0, 2), 0u);
  EXPECT_EQ(sequence.InsertAndReturnSumOfPredecessors(33, 1), 2u + 31 + 4);
  EXPECT_EQ(sequence.InsertAndReturnSumOfPredecessors(32, 1), 2u + 31);
}

TEST(BoundedUtf8LengthSequence, CapsTheIndexAtTheLastPlace) {
  BoundedUtf8LengthSequence<256> sequence;
  for (uint32_t i = 0; i < 255; ++i) {
    sequence.InsertAndReturnSumOfPredecessors(i, 3);
  }
  EXPECT_EQ(sequence.InsertAndReturnSumOfPredecessors(1000, 2), 255u * 3);
  EXPECT_EQ(sequence.InsertAndReturnSumOfPredecessors(255, 1), 255u * 3);
}

}  // namespace
}  // namespace debugging_internal
OLVT_NAMESPACE_END
}  // namespace olvt
