// In-process tests of the help words and of one flag's help entry: the
// line printer's wrapping rules and the quoting of string values.
// (Whole help listings and their exits are tested end to end in
// tests/flags/parse_process_test.cc.)

#include "olvt/flags/internal/usage.h"

#include <sstream>
#include <string>

#include "gtest/gtest.h"
#include "olvt/flags/flag.h"

OLVT_FLAG(std::string, usage_str, "", "a text");
OLVT_FLAG(int, usage_int, 3, "\n\nstarts with breaks\n\nthen an empty line");
OLVT_FLAG(int, usage_long_token, 0,
          "short "
          "a_token_that_is_much_longer_than_the_room_left_on_any_line_of_the_"
          "help_output_at_all tail");

namespace {

using ::olvt::flags_internal::DeduceUsageFlags;
using ::olvt::flags_internal::GetFlagsHelpMatchSubstr;
using ::olvt::flags_internal::GetFlagsHelpMode;
using ::olvt::flags_internal::HelpMode;

TEST(DeduceUsageFlags, Table) {
  struct Case {
    const char* name;
    const char* value;
    bool is_help_word;
    HelpMode mode;
    const char* match;
  } cases[] = {
      {"help", "", true, HelpMode::kHelpImportant, nullptr},
      {"help", "abc", true, HelpMode::kHelpMatch, "abc"},
      {"helpmatch", "", true, HelpMode::kHelpMatch, ""},
      {"helpmatch", "x", true, HelpMode::kHelpMatch, "x"},
      {"helpon", "abc", true, HelpMode::kHelpMatch, "/abc."},
      {"helpfull", "ignored", true, HelpMode::kHelpFull, nullptr},
      {"helpshort", "", true, HelpMode::kHelpShort, nullptr},
      {"helppackage", "", true, HelpMode::kHelpPackage, nullptr},
      {"version", "", true, HelpMode::kHelpVersion, nullptr},
      {"only_check_args", "", true, HelpMode::kHelpOnlyCheckArgs, nullptr},
      {"helpxyz", "", false, HelpMode::kHelpOff, nullptr},
      {"hel", "", false, HelpMode::kHelpOff, nullptr},
      {"versions", "", false, HelpMode::kHelpOff, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    olvt::flags_internal::SetFlagsHelpMode(HelpMode::kHelpOff);
    olvt::flags_internal::SetFlagsHelpMatchSubstr("unchanged");
    EXPECT_EQ(DeduceUsageFlags(c.name, c.value), c.is_help_word);
    EXPECT_EQ(GetFlagsHelpMode(), c.mode);
    EXPECT_EQ(GetFlagsHelpMatchSubstr(), c.match ? c.match : "unchanged");
  }
}

std::string Entry(const olvt::CommandLineFlag& flag) {
  std::ostringstream out;
  olvt::flags_internal::FlagHelp(out, flag);
  return out.str();
}

TEST(FlagHelp, WrapsAndQuotes) {
  EXPECT_EQ(Entry(olvt::GetFlagReflectionHandle(FLAGS_usage_str)),
            "    --usage_str (a text); default: \"\";\n");
  olvt::SetFlag(&FLAGS_usage_str, "x");
  EXPECT_EQ(Entry(olvt::GetFlagReflectionHandle(FLAGS_usage_str)),
            "    --usage_str (a text); default: \"\"; currently: \"x\";\n");
  // Set back to the default text: no "currently" part although it was set.
  olvt::SetFlag(&FLAGS_usage_str, "");
  EXPECT_EQ(Entry(olvt::GetFlagReflectionHandle(FLAGS_usage_str)),
            "    --usage_str (a text); default: \"\";\n");

  // Every break after a token counts, so "(" followed by two breaks ends
  // its line and leaves an empty one; wrapped lines are indented by 6.
  EXPECT_EQ(Entry(olvt::GetFlagReflectionHandle(FLAGS_usage_int)),
            "    --usage_int (\n"
            "\n"
            "      starts with breaks\n"
            "\n"
            "      then an empty line); default: 3;\n");

  // A token longer than a line stands on a line of its own.
  EXPECT_EQ(Entry(olvt::GetFlagReflectionHandle(FLAGS_usage_long_token)),
            "    --usage_long_token (short\n"
            "      a_token_that_is_much_longer_than_the_room_left_on_any_line_"
            "of_the_help_output_at_all\n"
            "      tail); default: 0;\n");
}

TEST(FlagHelp, XmlEntryIsEmpty) {
  std::ostringstream out;
  olvt::flags_internal::FlagHelp(out,
                                 olvt::GetFlagReflectionHandle(FLAGS_usage_str),
                                 olvt::flags_internal::HelpFormat::kFormatXml);
  EXPECT_EQ(out.str(), "");
}

}  // namespace
