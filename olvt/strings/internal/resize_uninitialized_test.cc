// Resizing and appending to a std::string without initialising the new
// bytes, and the amortised growth of one-byte steps.

#include "olvt/strings/internal/resize_uninitialized.h"

#include <cstddef>
#include <string>

#include "gtest/gtest.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

TEST(ResizeUninitialized, GrowAndTruncate) {
  std::string s = "abc";
  strings_internal::STLStringResizeUninitializedAmortized(&s, 10);
  EXPECT_EQ(s.size(), 10u);
  EXPECT_EQ(s.substr(0, 3), "abc");
  strings_internal::STLStringResizeUninitializedAmortized(&s, 2);
  EXPECT_EQ(s, "ab");
  strings_internal::ResizeUninitializedTraits::Resize(&s, 1);
  EXPECT_EQ(s, "a");
  strings_internal::AppendUninitializedTraits::Append(&s, 4);
  EXPECT_EQ(s.size(), 5u);
  // Growth one byte at a time stays geometric.
  std::string g;
  size_t reallocations = 0;
  const char* data = g.data();
  for (size_t i = 1; i <= 100000; ++i) {
    strings_internal::STLStringResizeUninitializedAmortized(&g, i);
    if (g.data() != data) {
      ++reallocations;
      data = g.data();
    }
  }
  EXPECT_LT(reallocations, 40u);
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
