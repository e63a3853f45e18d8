// Tests of the logging flags: their defaults reach the settings at load
// time, setting a flag changes its setting, and the logging API writes the
// minimum level and the prefix switch back into their flags.

#include "olvt/log/flags.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/base/log_severity.h"
#include "olvt/flags/flag.h"
#include "olvt/flags/parse.h"
#include "olvt/log/globals.h"
#include "olvt/log/internal/vlog_config.h"

namespace {

using ::olvt::LogSeverityAtLeast;

// Has to run before the tests below: they set these flags, and one leaves FLAGS_stderrthreshold at
// 3.
TEST(LogFlags, DefaultsReachTheSettingsAtLoad) {
  EXPECT_EQ(olvt::StderrThreshold(), LogSeverityAtLeast::kError);
  EXPECT_EQ(olvt::MinLogLevel(), LogSeverityAtLeast::kInfo);
  EXPECT_TRUE(olvt::ShouldPrependLogPrefix());
  EXPECT_FALSE(olvt::log_internal::ShouldLogBacktraceAt("main", 42));
  EXPECT_EQ(olvt::GetFlag(FLAGS_stderrthreshold), 2);
  EXPECT_EQ(olvt::GetFlag(FLAGS_minloglevel), 0);
  EXPECT_EQ(olvt::GetFlag(FLAGS_log_backtrace_at), "");
  EXPECT_TRUE(olvt::GetFlag(FLAGS_log_prefix));
  EXPECT_EQ(olvt::GetFlag(FLAGS_v), 0);
  EXPECT_EQ(olvt::GetFlag(FLAGS_vmodule), "");
}

TEST(LogFlags, VerbosityFlags) {
  olvt::SetFlag(&FLAGS_v, 2);
  EXPECT_EQ(olvt::log_internal::VLogLevel("src/any.cc"), 2);
  // The pattern matches the file's base name without its extension and wins over the global level;
  // bar.cc has no match and keeps level 2.
  olvt::SetFlag(&FLAGS_vmodule, "foo=3");
  EXPECT_EQ(olvt::log_internal::VLogLevel("src/foo.cc"), 3);
  EXPECT_EQ(olvt::log_internal::VLogLevel("src/bar.cc"), 2);
  // Puts both flags back, since later tests share them and the last one expects FLAGS_v to be 0.
  olvt::SetFlag(&FLAGS_vmodule, "");
  olvt::SetFlag(&FLAGS_v, 0);
  EXPECT_EQ(olvt::log_internal::VLogLevel("src/foo.cc"), 0);
}

TEST(LogFlags, BacktraceLocation) {
  // The split is at the last colon, so "a:b:7" names file "a:b". The whole text after it must be a
  // number: "main:4x" sets no location.
  struct Case {
    const char* text;
    const char* file;  // null: no location
    int line;
  } cases[] = {
      {"main:42", "main", 42}, {"a:b:7", "a:b", 7},  {"x.cc:-3", "x.cc", -3},
      {"main:", nullptr, 0},   {"main", nullptr, 0}, {"main:x", nullptr, 0},
      {"main:4x", nullptr, 0}, {"", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Start from a location the case must replace or clear.
    olvt::SetLogBacktraceLocation("before", 1);
    olvt::SetFlag(&FLAGS_log_backtrace_at, c.text);
    // Must hold in both outcomes: a valid text replaces the old location, an invalid one clears
    // it.
    EXPECT_FALSE(olvt::log_internal::ShouldLogBacktraceAt("before", 1));
    if (c.file != nullptr) {
      EXPECT_TRUE(olvt::log_internal::ShouldLogBacktraceAt(c.file, c.line));
      EXPECT_FALSE(
          olvt::log_internal::ShouldLogBacktraceAt(c.file, c.line + 1));
    }
  }
}

TEST(LogFlags, ApiWritesBackMinLevelAndPrefixOnly) {
  // The setter reaches the flag through the globals listener, which copies the level back with
  // SetFlag.
  olvt::SetMinLogLevel(LogSeverityAtLeast::kWarning);
  EXPECT_EQ(olvt::GetFlag(FLAGS_minloglevel), 1);
  olvt::EnableLogPrefix(false);
  EXPECT_FALSE(olvt::GetFlag(FLAGS_log_prefix));
  olvt::SetStderrThreshold(LogSeverityAtLeast::kInfo);
  // Flag and setting now differ: the flag keeps 2 while the threshold is already kInfo.
  EXPECT_EQ(olvt::GetFlag(FLAGS_stderrthreshold), 2);
  EXPECT_EQ(olvt::StderrThreshold(), LogSeverityAtLeast::kInfo);

  // Flag to setting, without echo.
  olvt::SetFlag(&FLAGS_minloglevel, 2);
  EXPECT_EQ(olvt::MinLogLevel(), LogSeverityAtLeast::kError);
  olvt::SetFlag(&FLAGS_log_prefix, true);
  EXPECT_TRUE(olvt::ShouldPrependLogPrefix());
  // Setting the flag runs its callback, which overwrites the value the API had set.
  olvt::SetFlag(&FLAGS_stderrthreshold, 3);
  EXPECT_EQ(olvt::StderrThreshold(), LogSeverityAtLeast::kFatal);
}

TEST(LogFlags, UnknownToTheParser) {
  // The parser takes char*, so the arguments live in writable strings.
  std::string prog = "prog", v = "--v=1", nov = "--nominloglevel";
  char* argv[] = {prog.data(), v.data(), nov.data(), nullptr};
  std::vector<char*> positional;
  std::vector<olvt::UnrecognizedFlag> unrecognized;
  olvt::ParseOlvetFlagsOnly(3, argv, positional, unrecognized);
  ASSERT_EQ(unrecognized.size(), 2u);
  EXPECT_EQ(unrecognized[0].name, "v");
  // The "no" prefix stays in the reported name, because no known flag matches it.
  EXPECT_EQ(unrecognized[1].name, "nominloglevel");
  EXPECT_EQ(olvt::GetFlag(FLAGS_v), 0);
}

}  // namespace
