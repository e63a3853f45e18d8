// The three "(null)" texts.

#include "olvt/log/internal/nullguard.h"

#include <cstring>

#include "gtest/gtest.h"

namespace {

TEST(NullGuardTest, ThreeNulTerminatedTexts) {
  EXPECT_STREQ(olvt::log_internal::kCharNull, "(null)");
  EXPECT_EQ(std::memcmp(olvt::log_internal::kSignedCharNull, "(null)", 7), 0);
  EXPECT_EQ(std::memcmp(olvt::log_internal::kUnsignedCharNull, "(null)", 7), 0);
}

}  // namespace
