// StrJoin and JoinStrings over the kinds of ranges and element types.

#include "olvt/strings/str_join.h"

#include <limits>
#include <list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

TEST(StrJoin, Ranges) {
  EXPECT_EQ(JoinStrings(std::vector<std::string>{"a", "", "b"}, ","), "a,,b");
  EXPECT_EQ(JoinStrings(std::vector<std::string>{""}, ","), "");
  EXPECT_EQ(JoinStrings(std::vector<std::string>{}, ","), "");
  EXPECT_EQ(StrJoin({"x", "y", "z"}, "::"), "x::y::z");
  EXPECT_EQ(StrJoin(std::list<std::string_view>{"p", "q"}, ""), "pq");
  EXPECT_EQ(StrJoin(std::vector<const char*>{"1", "2"}, ", "), "1, 2");
  EXPECT_EQ(StrJoin(std::vector<std::string>{"", ""}, ""), "");
}

// A range whose total size does not fit size_t (here views far longer
// than their bytes, whose sizes alone are read before the result is made)
// is refused as std::string refuses any size past max_size(), rather than
// wrapping round to a short result that the copies then overrun.
TEST(StrJoin, TotalPastSizeMaxIsRefused) {
  const char bytes[] = "ab";
  const std::string_view half(bytes, std::numeric_limits<size_t>::max() / 2);
  EXPECT_THROW(StrJoin(std::vector<std::string_view>{half, half, half}, ""),
               std::length_error);
  EXPECT_THROW(StrJoin(std::vector<std::string_view>{"a", "b", "c"}, half),
               std::length_error);
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
