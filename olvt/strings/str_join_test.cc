// StrJoin and JoinStrings over the kinds of ranges and element types.

#include "olvt/strings/str_join.h"

#include <list>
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

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
