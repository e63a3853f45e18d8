// Tests of the public formatting API.

#include "olvt/strings/str_format.h"

#include "gtest/gtest.h"

namespace {

TEST(StrFormatTest, Basic) { EXPECT_EQ(olvt::StrFormat("%d-%s", 1, "a"), "1-a"); }

}  // namespace
