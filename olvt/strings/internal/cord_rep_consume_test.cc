// Consume and ReverseConsume: the callback gets the node's data once, and
// a substring is unwrapped whether it is private (freed on the way) or
// shared (left to its other holders).

#include "olvt/strings/internal/cord_rep_consume.h"

#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/strings/internal/cord_internal.h"
#include "olvt/strings/internal/cord_rep_flat.h"
#include "olvt/strings/testing/cord_rep_makers.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace cord_internal {
namespace {

struct Call {
  CordRep* rep;
  size_t offset;
  size_t length;
};

using ConsumeFunction = void (*)(CordRep*, ConsumeFn);

class ConsumeTest : public testing::TestWithParam<ConsumeFunction> {
 protected:
  // Runs the function under test and keeps the references it hands out.
  std::vector<Call> Run(CordRep* rep) {
    std::vector<Call> calls;
    GetParam()(rep, [&](CordRep* r, size_t offset, size_t length) {
      calls.push_back({r, offset, length});
    });
    return calls;
  }
};

TEST_P(ConsumeTest, FlatIsHandedOverWhole) {
  CordRepFlat* flat = MakeTestFlat("hello world");
  const std::vector<Call> calls = Run(flat);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].rep, flat);
  EXPECT_EQ(calls[0].offset, 0u);
  EXPECT_EQ(calls[0].length, 11u);
  EXPECT_TRUE(CordRep::IsPrivate(flat));
  CordRep::Unref(flat);
}

TEST_P(ConsumeTest, PrivateSubstringIsFreed) {
  CordRepFlat* flat = MakeTestFlat("hello world");
  const std::vector<Call> calls = Run(MakeTestSubstring(flat, 6, 5));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].rep, flat);
  EXPECT_EQ(calls[0].offset, 6u);
  EXPECT_EQ(calls[0].length, 5u);
  // The substring's reference passed on; LeakSanitizer checks the
  // substring itself went.
  EXPECT_TRUE(CordRep::IsPrivate(flat));
  EXPECT_EQ(std::string(flat->Data() + 6, 5), "world");
  CordRep::Unref(flat);
}

TEST_P(ConsumeTest, SharedSubstringStaysWithItsHolders) {
  CordRepFlat* flat = MakeTestFlat("hello world");
  CordRepSubstring* sub = MakeTestSubstring(flat, 1, 4);
  CordRep::Ref(sub);
  const std::vector<Call> calls = Run(sub);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].rep, flat);
  EXPECT_EQ(calls[0].offset, 1u);
  EXPECT_EQ(calls[0].length, 4u);
  EXPECT_TRUE(CordRep::IsPrivate(sub));
  EXPECT_EQ(sub->child, flat);
  EXPECT_EQ(flat->refcount.load(), 4);
  CordRep::Unref(flat);
  CordRep::Unref(sub);
}

INSTANTIATE_TEST_SUITE_P(Directions, ConsumeTest,
                         testing::Values(&Consume, &ReverseConsume));

}  // namespace
}  // namespace cord_internal
OLVT_NAMESPACE_END
}  // namespace olvt
