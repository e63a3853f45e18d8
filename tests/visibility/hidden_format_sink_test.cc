// FormatUntyped into a std::string from code compiled with hidden
// visibility (this file is built twice: with -fvisibility=hidden and with
// -fvisibility-inlines-hidden). The library must still know the sink for a
// std::string, so that a format or arguments viewing it are read as they
// were before the call: every row is checked against the same call on a
// copy.

#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/strings/str_format.h"

namespace {

using olvt::FormatArg;
using olvt::FormatUntyped;
using olvt::UntypedFormatSpec;

// One call: the format text and the views its arguments take, each a part
// of the destination's starting text.
struct Row {
  const char* name;
  size_t start_size;  // the destination's length before the call
  const char* format;
  std::vector<size_t> view_sizes;  // each %s argument: a prefix this long
  bool format_is_dest;             // the format is the destination itself
};

// Runs the row on `dest`, with the arguments viewing `source`; whether the
// call succeeded.
bool FormatRow(const Row& row, std::string* dest, const std::string& source) {
  std::vector<std::string_view> views;
  for (size_t n : row.view_sizes)
    views.push_back(std::string_view(source).substr(0, n));
  std::vector<FormatArg> args;
  for (const std::string_view& v : views) args.emplace_back(v);
  const std::string_view format =
      row.format_is_dest ? std::string_view(source) : row.format;
  return FormatUntyped(dest, UntypedFormatSpec(format), args);
}

TEST(HiddenVisibilityFormatSink, AliasingCallGivesTheCallOnACopy) {
  const Row rows[] = {
      {"two long views", 1200, "%s%s", {1200, 1200}, false},
      {"one long view", 1500, "%s", {1500}, false},
      {"long view then text", 1100, "%s|%s|", {1100, 7}, false},
      {"short views", 40, "<%s,%s>", {40, 3}, false},
      {"failing after long text", 1300, "%s%d", {1300}, false},
      {"format is the destination", 1100, "", {}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string start(row.start_size, 'x');
    for (size_t i = 0; i < start.size(); i += 7) start[i] = 'y';
    std::string aliased = start;
    const bool aliased_ok = FormatRow(row, &aliased, aliased);
    std::string copied = start;
    const std::string source = start;
    const bool copied_ok = FormatRow(row, &copied, source);
    EXPECT_EQ(aliased_ok, copied_ok);
    EXPECT_EQ(aliased.size(), copied.size());
    EXPECT_TRUE(aliased == copied);
  }
}

// The case that once gave 4,801 bytes here: two 1,200-byte views of the
// destination give 3,600 more bytes, as on a copy.
TEST(HiddenVisibilityFormatSink, TwoLongViewsOfTheDestination) {
  std::string s(1200, 'x');
  const FormatArg args[] = {FormatArg(s), FormatArg(s)};
  ASSERT_TRUE(FormatUntyped(&s, UntypedFormatSpec("%s%s"), args));
  EXPECT_EQ(s.size(), 3600u);
  EXPECT_TRUE(s == std::string(3600, 'x'));
}

}  // namespace
