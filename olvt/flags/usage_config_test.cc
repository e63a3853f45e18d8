// Tests of the usage configuration, the program name, usage errors with
// their fatal hook, and the program usage message.
//
// Covers olvt/flags/usage_config.h, olvt/flags/usage.h and
// olvt/flags/internal/program_name.h.

#include "olvt/flags/usage_config.h"

#include <string>
#include <string_view>

#include "gtest/gtest.h"
#include "olvt/base/testing/stderr_capture.h"
#include "olvt/flags/internal/program_name.h"
#include "olvt/flags/usage.h"

// Replaces the weak default hook: an application's definition wins.
static std::string* fatal_usage_messages = new std::string;
// The '|' closes each message, so repeated calls stay distinguishable and even an empty message
// leaves a trace.
extern "C" void OLVT_INTERNAL_C_SYMBOL(OlvtInternalReportFatalUsageError)(
    std::string_view message) {
  fatal_usage_messages->append(message.data(), message.size());
  fatal_usage_messages->push_back('|');
}

namespace {

using olvt::flags_internal::GetUsageConfig;
using olvt::flags_internal::ProgramInvocationName;
using olvt::flags_internal::SetProgramInvocationName;
using olvt::flags_internal::ShortProgramInvocationName;

// The first test of the file, and CTest runs each test in its own
// process: nothing has set the name yet.
TEST(ProgramName, UnknownUntilSetThenShortFormTakesLastSeparator) {
  EXPECT_EQ(ProgramInvocationName(), "UNKNOWN");
  EXPECT_EQ(ShortProgramInvocationName(), "UNKNOWN");
  // Both separator kinds count on every platform, and the extension stays: the short form is
  // "tool.exe", not "tool".
  SetProgramInvocationName("C:\\bin\\tool.exe");
  EXPECT_EQ(ProgramInvocationName(), "C:\\bin\\tool.exe");
  EXPECT_EQ(ShortProgramInvocationName(), "tool.exe");
  SetProgramInvocationName("/usr/local/bin/prog");
  EXPECT_EQ(ShortProgramInvocationName(), "prog");
  SetProgramInvocationName("plain");
  EXPECT_EQ(ShortProgramInvocationName(), "plain");
}

TEST(UsageConfig, DefaultFiltersPassTheProgramsOwnFiles) {
  // The default filters compare against this name when called; without it they would look for
  // files named after "UNKNOWN" or an earlier test's program.
  SetProgramInvocationName("/usr/bin/tool");
  olvt::FlagsUsageConfig config = GetUsageConfig();
  // The failing cases each miss one condition: "src/tool_main" lacks the dot after "_main",
  // "tool-mainx.cc" has an extra letter before it, and "other/xtool.cc" does not begin with the
  // program name.
  struct Case {
    const char* file;
    bool passes;
  } cases[] = {
      {"tool.cc", true},         {"src/tool-main.cc", true},
      {"tool_main.c", true},     {"a\\b\\tool.h", true},
      {"tool", false},           {"toolkit.cc", false},
      {"tool-mainx.cc", false},  {"src/tool_main", false},
      {"other/xtool.cc", false}, {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(config.helpshort_filter(c.file), c.passes) << c.file;
    EXPECT_EQ(config.help_filter(c.file), c.passes) << c.file;
    EXPECT_EQ(config.helppackage_filter(c.file), c.passes) << c.file;
  }
  EXPECT_EQ(config.version_text(), "tool\n");
}

TEST(UsageConfig, DefaultNormalizerStripsLeadingSeparators) {
  olvt::FlagsUsageConfig config = GetUsageConfig();
  EXPECT_EQ(config.filename_normalizer("//a/b.cc"), "a/b.cc");
  EXPECT_EQ(config.filename_normalizer("/\\/"), "");
  EXPECT_EQ(config.filename_normalizer(""), "");
  EXPECT_EQ(config.filename_normalizer("a/b"), "a/b");
}

// A stored configuration cannot be cleared, only replaced, so in a whole-binary run the tests that
// expect defaults have to come before this one.
TEST(UsageConfig, PartialConfigsTakeDefaultsNotEarlierCustoms) {
  olvt::FlagsUsageConfig first;
  first.version_text = [] { return std::string("v1\n"); };
  first.filename_normalizer = [](std::string_view) {
    return std::string("custom");
  };
  olvt::SetFlagsUsageConfig(first);
  olvt::FlagsUsageConfig got = GetUsageConfig();
  EXPECT_EQ(got.version_text(), "v1\n");
  EXPECT_EQ(got.filename_normalizer("/x"), "custom");
  // `first` left this filter empty, so a callable here shows that storing filled it in.
  ASSERT_TRUE(static_cast<bool>(got.helpshort_filter));

  olvt::FlagsUsageConfig second;
  second.version_text = [] { return std::string("v2\n"); };
  olvt::SetFlagsUsageConfig(second);
  got = GetUsageConfig();
  EXPECT_EQ(got.version_text(), "v2\n");
  // `second` sets no normaliser. The default turns "/x" into "x", whereas a merge with the earlier
  // configuration would still give "custom".
  EXPECT_EQ(got.filename_normalizer("/x"), "x");
}

TEST(ReportUsageError, WritesErrorLineAndCallsHookOnlyWhenFatal) {
  // The string is shared by the whole process, so it is emptied before the hook calls are counted.
  fatal_usage_messages->clear();
  olvt::base_internal::StderrCapture capture;
  olvt::flags_internal::ReportUsageError("x", false);
  olvt::flags_internal::ReportUsageError("bad flag", true);
  EXPECT_EQ(capture.Finish(), "ERROR: x\nERROR: bad flag\n");
  // Reaching this line also shows that a fatal report returns to its caller; only the second
  // message went to the hook.
  EXPECT_EQ(*fatal_usage_messages, "bad flag|");
}

TEST(ProgramUsageMessage, DefaultTextThenStoredThenSecondSetIsFatal) {
  EXPECT_EQ(olvt::ProgramUsageMessage(),
            "Warning: SetProgramUsageMessage() never called");
  olvt::SetProgramUsageMessage("usage: tool");
  EXPECT_EQ(olvt::ProgramUsageMessage(), "usage: tool");
  // The second call runs in a child process, so the parent survives. Repeating the same text shows
  // that the stored message is not compared with the new one.
  EXPECT_DEATH(olvt::SetProgramUsageMessage("usage: tool"),
               "SetProgramUsageMessage\\(\\) called twice\\.");
}

}  // namespace
