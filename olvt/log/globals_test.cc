// The logging settings and their listener, InitializeLog with its local
// zone, and the raw standard-error write (olvt/log/globals.h,
// olvt/log/initialize.h, olvt/log/internal/globals.h).

#include "olvt/log/globals.h"

#include <cstdlib>
#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "olvt/base/log_severity.h"
#include "olvt/base/testing/stderr_capture.h"
#include "olvt/log/initialize.h"
#include "olvt/log/internal/globals.h"

namespace {

using olvt::LogSeverityAtLeast;
namespace log_internal = olvt::log_internal;

// Each test runs in a process of its own, so each starts from the
// initial settings.
TEST(LogGlobalsTest, InitialValues) {
  EXPECT_EQ(olvt::MinLogLevel(), LogSeverityAtLeast::kInfo);
  EXPECT_EQ(olvt::StderrThreshold(), LogSeverityAtLeast::kError);
  EXPECT_TRUE(olvt::ShouldPrependLogPrefix());
  EXPECT_STREQ(log_internal::GetTovaneNativeTag(), "native");
  EXPECT_EQ(log_internal::MaxFramesInLogStackTrace(), 64);
  EXPECT_TRUE(log_internal::ExitOnDFatal());
  EXPECT_TRUE(log_internal::ShouldSymbolizeLogStackTrace());
  EXPECT_FALSE(log_internal::SuppressSigabortTrace());
  EXPECT_FALSE(log_internal::IsInitialized());
  EXPECT_EQ(log_internal::TimeZone(), nullptr);
  EXPECT_FALSE(log_internal::ShouldLogBacktraceAt("", 0));
}

TEST(LogGlobalsTest, SettersStore) {
  olvt::SetMinLogLevel(LogSeverityAtLeast::kWarning);
  EXPECT_EQ(olvt::MinLogLevel(), LogSeverityAtLeast::kWarning);
  // Passing a LogSeverity selects the inline overload, which casts and forwards to the
  // LogSeverityAtLeast setter.
  olvt::SetStderrThreshold(olvt::LogSeverity::kInfo);
  EXPECT_EQ(olvt::StderrThreshold(), LogSeverityAtLeast::kInfo);
  olvt::EnableLogPrefix(false);
  EXPECT_FALSE(olvt::ShouldPrependLogPrefix());
  log_internal::SetMaxFramesInLogStackTrace(3);
  EXPECT_EQ(log_internal::MaxFramesInLogStackTrace(), 3);
  log_internal::SetExitOnDFatal(false);
  EXPECT_FALSE(log_internal::ExitOnDFatal());
  log_internal::EnableSymbolizeLogStackTrace(false);
  EXPECT_FALSE(log_internal::ShouldSymbolizeLogStackTrace());
  // The setter returns the previous value: false on the first call, true on the second.
  EXPECT_FALSE(log_internal::SetSuppressSigabortTrace(true));
  EXPECT_TRUE(log_internal::SetSuppressSigabortTrace(true));
  EXPECT_TRUE(log_internal::SuppressSigabortTrace());
}

int f_calls = 0;
int g_calls = 0;
void F() { ++f_calls; }
void G() { ++g_calls; }

TEST(LogGlobalsTest, OnlyTheFirstListenerIsToldOfNotifyingSetters) {
  log_internal::SetLoggingGlobalsListener(&F);
  // The hook already holds F, so this installation changes nothing and g_calls is still 0 at the
  // end.
  log_internal::SetLoggingGlobalsListener(&G);
  olvt::SetMinLogLevel(LogSeverityAtLeast::kError);
  EXPECT_EQ(f_calls, 1);
  // The raw setters store without notifying, so f_calls stays at 1. They also put both severities
  // at INFO, the values the scopes below must restore.
  log_internal::RawSetMinLogLevel(LogSeverityAtLeast::kInfo);
  log_internal::RawSetStderrThreshold(LogSeverityAtLeast::kInfo);
  log_internal::RawEnableLogPrefix(false);
  EXPECT_EQ(f_calls, 1);
  EXPECT_EQ(olvt::StderrThreshold(), LogSeverityAtLeast::kInfo);
  {
    // Construction and destruction each go through the notifying setter, taking the count from 1
    // to 2 and then to 3.
    olvt::ScopedStderrThreshold scoped(LogSeverityAtLeast::kInfinity);
    EXPECT_EQ(olvt::StderrThreshold(), LogSeverityAtLeast::kInfinity);
    EXPECT_EQ(f_calls, 2);
  }
  EXPECT_EQ(f_calls, 3);
  EXPECT_EQ(olvt::StderrThreshold(), LogSeverityAtLeast::kInfo);
  {
    log_internal::ScopedMinLogLevel scoped(LogSeverityAtLeast::kFatal);
    EXPECT_EQ(olvt::MinLogLevel(), LogSeverityAtLeast::kFatal);
  }
  EXPECT_EQ(olvt::MinLogLevel(), LogSeverityAtLeast::kInfo);
  olvt::EnableLogPrefix(true);
  olvt::SetStderrThreshold(LogSeverityAtLeast::kWarning);
  // The count was 3; the minimum-level scope added two, EnableLogPrefix one and SetStderrThreshold
  // one, which makes 7.
  EXPECT_EQ(f_calls, 7);
  EXPECT_EQ(g_calls, 0);
}

TEST(LogGlobalsTest, BacktraceLocation) {
  olvt::SetLogBacktraceLocation("a", 10);
  EXPECT_TRUE(log_internal::ShouldLogBacktraceAt("a", 10));
  EXPECT_FALSE(log_internal::ShouldLogBacktraceAt("a", 11));
  EXPECT_FALSE(log_internal::ShouldLogBacktraceAt("b", 10));
  // The sign of the line is part of what is hashed, so -10 does not match 10.
  EXPECT_FALSE(log_internal::ShouldLogBacktraceAt("a", -10));
  olvt::ClearLogBacktraceLocation();
  EXPECT_FALSE(log_internal::ShouldLogBacktraceAt("a", 10));
  EXPECT_FALSE(log_internal::ShouldLogBacktraceAt("b", 10));
}

TEST(LogGlobalsTest, TovaneTagIsCopiedAndSetOnce) {
  std::string tag = "app";
  olvt::SetTovaneNativeTag(tag.c_str());
  // Changes the caller's string after the call; the tag must still read "app", which shows that
  // the characters were copied.
  tag = "xyz";
  EXPECT_STREQ(log_internal::GetTovaneNativeTag(), "app");
  // The statement runs in a child process, so the failing second call does not end this one. The
  // expected message is a regular expression, hence the escaped dots and parentheses.
  EXPECT_DEATH(olvt::SetTovaneNativeTag("again"),
               "Check tovane_log_tag\\.exchange\\(tag_str->c_str\\(\\), "
               "std::memory_order_acq_rel\\) == kDefaultTovaneTag failed: "
               "SetTovaneNativeTag\\(\\) must only be called once per "
               "process!");
}

TEST(LogGlobalsDeathTest, NullTagEndsTheProcess) {
  EXPECT_DEATH(olvt::SetTovaneNativeTag(nullptr),
               "Check tag failed: tag must be non-null\\.");
}

TEST(LogGlobalsDeathTest, SecondInitializeLogEndsTheProcess) {
  olvt::InitializeLog();
  EXPECT_TRUE(log_internal::IsInitialized());
  ASSERT_NE(log_internal::TimeZone(), nullptr);
  // The first initialisation is already in effect when the child makes this call. The message
  // names SetTimeZone because InitializeLog calls it before SetInitialized.
  EXPECT_DEATH(olvt::InitializeLog(),
               "olvt::log_internal::SetTimeZone\\(\\) has already been "
               "called");
}

// Oracle: the zone of TZ is what olvt::LocalTimeZone reads as well.
TEST(LogGlobalsTest, InitializeLogUsesTheLocalZone) {
  // TZ must be set before InitializeLog, which takes the local zone when it is called. The final 1
  // replaces a value already in the environment.
  setenv("TZ", "America/New_York", 1);
  olvt::InitializeLog();
  ASSERT_NE(log_internal::TimeZone(), nullptr);
  EXPECT_EQ(log_internal::TimeZone()->name(), "America/New_York");
}

TEST(LogGlobalsTest, WriteToStderrWritesTheBytesAsTheyAre) {
  olvt::base_internal::StderrCapture capture;
  // An empty write must add nothing, so the capture below holds just the four bytes of the second
  // write.
  log_internal::WriteToStderr("", olvt::LogSeverity::kError);
  // The explicit length keeps the embedded NUL; built from the literal alone, the string would
  // stop after "a".
  log_internal::WriteToStderr(std::string("a\0b\n", 4),
                              olvt::LogSeverity::kInfo);
  EXPECT_EQ(capture.Finish(), std::string("a\0b\n", 4));
}

}  // namespace
