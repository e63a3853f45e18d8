// The logging flags: flag objects whose change callbacks push their values
// into the logging settings, and the globals listener that copies the
// minimum level and the prefix switch back into their flags.

#include "olvt/log/flags.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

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

// The callbacks of the int and bool flags read one word and set atomics
// (the verbosity's recomputation shares the vmodule list): none of them
// can fail. Those of the two string flags do what needs memory in a
// preparation, which runs before the value is stored, and hand it to the
// callback through a Staged slot; the callback only commits it.

// One prepared change, from the preparation to the callback, in one
// atomic pointer: the preparation makes the change (which may need memory)
// and swaps it in, the callback swaps it out, which needs none. The
// preparation of the value stored last is the one the slot holds, so a
// callback that finds the slot empty has nothing left to commit.
template <typename T>
class Staged {
 public:
  void Put(T value) {
    std::unique_ptr<T> made = std::make_unique<T>(std::move(value));
    std::unique_ptr<T> replaced(slot_.exchange(made.release()));
  }
  bool Take(T& out) {
    std::unique_ptr<T> taken(slot_.exchange(nullptr));
    if (taken == nullptr) return false;
    out = std::move(*taken);
    return true;
  }

 private:
  std::atomic<T*> slot_{nullptr};
};

// Where records carry a stack trace: none, or a file's base name and line.
struct BacktraceLocation {
  bool set = false;
  std::string file;
  int32_t line = 0;
};

Staged<BacktraceLocation>& StagedBacktraceLocation() {
  static auto* const staged = new Staged<BacktraceLocation>;
  return *staged;
}
Staged<PreparedVModule>& StagedVModule() {
  static auto* const staged = new Staged<PreparedVModule>;
  return *staged;
}

void OnStderrThresholdChange() {
  RawSetStderrThreshold(
      static_cast<LogSeverityAtLeast>(olvt::GetFlag(FLAGS_stderrthreshold)));
}

void OnMinLogLevelChange() {
  RawSetMinLogLevel(
      static_cast<LogSeverityAtLeast>(olvt::GetFlag(FLAGS_minloglevel)));
}

// "file:line" sets the location; anything else clears it.
void PrepareLogBacktraceAt(const void* value) {
  const std::string_view location = *static_cast<const std::string*>(value);
  const std::string_view::size_type colon = location.rfind(':');
  BacktraceLocation parsed;
  if (!location.empty() && colon != std::string_view::npos &&
      numbers_internal::safe_strto32_base(location.substr(colon + 1),
                                          &parsed.line, 10)) {
    parsed.set = true;
    parsed.file = std::string(location.substr(0, colon));
  }
  StagedBacktraceLocation().Put(std::move(parsed));
}

void OnLogBacktraceAtChange() {
  BacktraceLocation location;
  if (!StagedBacktraceLocation().Take(location)) return;
  if (!location.set) {
    ClearLogBacktraceLocation();
    return;
  }
  SetLogBacktraceLocation(location.file, location.line);
}

void OnLogPrefixChange() {
  RawEnableLogPrefix(olvt::GetFlag(FLAGS_log_prefix));
}

void OnVChange() { UpdateGlobalVLogLevel(olvt::GetFlag(FLAGS_v)); }

void PrepareVModuleFlag(const void* value) {
  StagedVModule().Put(PrepareVModule(*static_cast<const std::string*>(value)));
}

void OnVModuleChange() {
  PreparedVModule prepared;
  if (!StagedVModule().Take(prepared)) return;
  CommitVModule(std::move(prepared));
}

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
  FLAGS_log_backtrace_at.Impl().SetCallback(&OnLogBacktraceAtChange,
                                            &PrepareLogBacktraceAt);
  FLAGS_log_prefix.Impl().SetCallback(&OnLogPrefixChange);
  FLAGS_v.Impl().SetCallback(&OnVChange);
  FLAGS_vmodule.Impl().SetCallback(&OnVModuleChange, &PrepareVModuleFlag);
  return true;
}();

}  // namespace
}  // namespace log_internal
OLVT_NAMESPACE_END
}  // namespace olvt
