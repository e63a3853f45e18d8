// $n substitution: formats, malformed formats, user types through
// OlvtStringify, pointers (against glibc's "%p") and arguments that alias
// the output.

#include "olvt/strings/substitute.h"

#include <cstdio>
#include <limits>
#include <string>
#include <string_view>

#include "gtest/gtest.h"
#include "olvt/strings/str_cat.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

// A user type printed through the extension point.
struct Point {
  int x;
  int y;
};
template <typename Sink>
void OlvtStringify(Sink& sink, const Point& p) {
  sink.Append("(");
  sink.Append(StrCat(p.x));
  sink.Append(1, ',');
  sink.Append(StrCat(p.y));
  sink.Append(")");
}

TEST(Substitute, Formats) {
  EXPECT_EQ(FormatPositional("$0 $1", "a", "b"), "a b");
  EXPECT_EQ(FormatPositional("$$"), "$");
  EXPECT_EQ(FormatPositional("$1$0$1", 1, 2.5), "2.512.5");
  EXPECT_EQ(FormatPositional("100$", 1), "");
  EXPECT_EQ(FormatPositional("$x", 1), "");
  EXPECT_EQ(FormatPositional("$2", "a", "b"), "");
  EXPECT_EQ(FormatPositional(""), "");
  EXPECT_EQ(Substitute("$0$1$2$3$4$5$6$7$8$9", 0, 1, 2, 3, 4, 5, 6, 7, 8, 9),
            "0123456789");
  EXPECT_EQ(FormatPositional("$0", Point{1, 2}), "(1,2)");
  std::string out = "keep";
  AppendPositional(&out, "$0 $1", "x", std::string("y"));
  EXPECT_EQ(out, "keepx y");
  AppendPositional(&out, "bad $", "x");
  EXPECT_EQ(out, "keepx y");
  SubstituteAndAppend(&out, "!");
  EXPECT_EQ(out, "keepx y!");
}

TEST(Substitute, Pointers) {
  EXPECT_EQ(FormatPositional("$0", static_cast<const void*>(nullptr)), "NULL");
  EXPECT_EQ(FormatPositional("$0", nullptr), "NULL");
  EXPECT_EQ(FormatPositional("$0", reinterpret_cast<const void*>(0x1a)),
            "0x1a");
  int x;
  char expect[32];
  std::snprintf(expect, sizeof(expect), "%p", static_cast<void*>(&x));
  EXPECT_EQ(FormatPositional("$0", &x), expect);  // Oracle: glibc "%p".
}

TEST(Substitute, ArgumentsInsideTheOutput) {
  std::string out(40, 'q');
  out.shrink_to_fit();
  const std::string_view view(out);
  AppendPositional(&out, "[$0|$1|$0]", view, view.substr(0, 3));
  EXPECT_EQ(out, std::string(40, 'q') + "[" + std::string(40, 'q') + "|qqq|" +
                     std::string(40, 'q') + "]");
}

// One argument named often enough that the expansion passes size_t is the
// fatal size check, not a short buffer that the copies overrun. Only the
// argument's size is read before the check.
TEST(SubstituteDeathTest, ExpansionPastSizeMaxIsFatal) {
  const char bytes[] = "ab";
  const std::string_view half(bytes, std::numeric_limits<size_t>::max() / 2);
  std::string out;
  EXPECT_DEATH(AppendPositional(&out, "$0$0$0", half),
               "Check size <= std::numeric_limits<size_t>::max\\(\\) - "
               "original_size failed: size_t overflow");
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
