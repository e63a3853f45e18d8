// The logging flags: flag objects whose change callbacks push their values
// into the logging settings, and the globals listener that copies the
// minimum level and the prefix switch back into their flags.

#include "olvt/log/flags.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "olvt/base/log_severity.h"
#include "olvt/flags/internal/flag.h"
#include "olvt/log/globals.h"
#include "olvt/log/internal/vlog_config.h"
#include "olvt/strings/numbers.h"

// An unregistered flag with empty name, type name and file name and the
// stripped help, as every flag of the library set is in this build.
#define OLVT_INTERNAL_LOG_FLAG(Type, name, default_value)                   \
  struct OlvtFlagHelpGenFor##name {                                         \
    static std::string NonConst() {                                         \
      return std::string(::olvt::flags_internal::kStrippedFlagHelp);        \
    }                                                                       \
  };                                                                        \
  struct OlvtFlagDefaultGenFor##name {                                      \
    static void Gen(void* storage) { ::new (storage) Type(default_value); } \
  };                                                                        \
  OLVT_CONST_INIT ::olvt::Flag<Type> FLAGS_##name(                          \
      "", "", "",                                                           \
      ::olvt::flags_internal::HelpArg(&OlvtFlagHelpGenFor##name::NonConst), \
      &OlvtFlagDefaultGenFor##name::Gen);                                   \
  extern bool FLAGS_no##name;                                               \
  [[maybe_unused]] bool FLAGS_no##name = false

OLVT_INTERNAL_LOG_FLAG(int, stderrthreshold,
                       static_cast<int>(olvt::LogSeverityAtLeast::kError));
OLVT_INTERNAL_LOG_FLAG(int, minloglevel,
                       static_cast<int>(olvt::LogSeverityAtLeast::kInfo));
OLVT_INTERNAL_LOG_FLAG(std::string, log_backtrace_at, "");
OLVT_INTERNAL_LOG_FLAG(bool, log_prefix, true);
OLVT_INTERNAL_LOG_FLAG(int, v, 0);
OLVT_INTERNAL_LOG_FLAG(std::string, vmodule, "");

#undef OLVT_INTERNAL_LOG_FLAG

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace log_internal {
namespace {

void OnStderrThresholdChange() {
  RawSetStderrThreshold(
      static_cast<LogSeverityAtLeast>(olvt::GetFlag(FLAGS_stderrthreshold)));
}

void OnMinLogLevelChange() {
  RawSetMinLogLevel(
      static_cast<LogSeverityAtLeast>(olvt::GetFlag(FLAGS_minloglevel)));
}

// "file:line" sets the location; anything else clears it.
void OnLogBacktraceAtChange() {
  const std::string location = olvt::GetFlag(FLAGS_log_backtrace_at);
  const std::string::size_type colon = location.rfind(':');
  int32_t line;
  if (location.empty() || colon == std::string::npos ||
      !numbers_internal::safe_strto32_base(
          std::string_view(location).substr(colon + 1), &line, 10)) {
    ClearLogBacktraceLocation();
    return;
  }
  SetLogBacktraceLocation(std::string_view(location).substr(0, colon), line);
}

void OnLogPrefixChange() {
  RawEnableLogPrefix(olvt::GetFlag(FLAGS_log_prefix));
}

void OnVChange() { UpdateGlobalVLogLevel(olvt::GetFlag(FLAGS_v)); }

void OnVModuleChange() { UpdateVModule(olvt::GetFlag(FLAGS_vmodule)); }

// Copies the settings that the logging API changes back into their flags;
// the flags' callbacks then store the same values with the raw setters,
// which do not call this again.
void SyncLoggingFlags() {
  olvt::SetFlag(&FLAGS_minloglevel, static_cast<int>(MinLogLevel()));
  olvt::SetFlag(&FLAGS_log_prefix, ShouldPrependLogPrefix());
}

// The library's one static initialiser. Each SetCallback runs its callback
// once, which pushes the defaults into the settings.
[[maybe_unused]] const bool logging_flags_installed = [] {
  SetLoggingGlobalsListener(&SyncLoggingFlags);
  FLAGS_stderrthreshold.Impl().SetCallback(&OnStderrThresholdChange);
  FLAGS_minloglevel.Impl().SetCallback(&OnMinLogLevelChange);
  FLAGS_log_backtrace_at.Impl().SetCallback(&OnLogBacktraceAtChange);
  FLAGS_log_prefix.Impl().SetCallback(&OnLogPrefixChange);
  FLAGS_v.Impl().SetCallback(&OnVChange);
  FLAGS_vmodule.Impl().SetCallback(&OnVModuleChange);
  return true;
}();

}  // namespace
}  // namespace log_internal
OLVT_NAMESPACE_END
}  // namespace olvt
