// Hooks defined by an application compiled with -fvisibility=hidden and
// -fvisibility-inlines-hidden (this file's options): the declarations in
// Olvet's headers give each definition default visibility, so it is
// exported and the libraries call it rather than their own weak default.

#include <unistd.h>

#include <string>
#include <string_view>

#include "gtest/gtest.h"
#include "olvt/flags/usage_config.h"
#include "olvt/log/log.h"
#include "olvt/log/log_entry.h"

// Declared in olvt/log/internal/log_message.h (included by log.h).
extern "C" void OLVT_INTERNAL_C_SYMBOL(OlvtInternalOnFatalLogMessage)(
    const olvt::LogEntry& entry) {
  const std::string line =
      "hidden hook saw: " + std::string(entry.text_message()) + "\n";
  (void)!write(STDERR_FILENO, line.data(), line.size());
}

// Declared in olvt/flags/usage_config.h.
int usage_hook_calls = 0;
std::string usage_hook_message;
extern "C" void OLVT_INTERNAL_C_SYMBOL(OlvtInternalReportFatalUsageError)(
    std::string_view message) {
  ++usage_hook_calls;
  usage_hook_message = std::string(message);
}

namespace {

TEST(HiddenVisibilityHooks, FatalLogHookDefinedHereIsCalled) {
  EXPECT_DEATH(OLVT_LOG(FATAL) << "boom", "hidden hook saw: boom\n");
}

TEST(HiddenVisibilityHooks, FatalUsageHookDefinedHereIsCalled) {
  olvt::flags_internal::ReportUsageError("not fatal", false);
  EXPECT_EQ(usage_hook_calls, 0);
  olvt::flags_internal::ReportUsageError("bad flag", true);
  EXPECT_EQ(usage_hook_calls, 1);
  EXPECT_EQ(usage_hook_message, "bad flag");
}

}  // namespace
