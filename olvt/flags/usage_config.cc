// The usage configuration behind its mutex, its defaults, and usage-error
// reporting.

#include "olvt/flags/usage_config.h"

#include <iostream>
#include <string>
#include <string_view>

#include "olvt/base/attributes.h"
#include "olvt/flags/internal/program_name.h"
#include "olvt/synchronization/mutex.h"

namespace olvt {
// Keeps one optional process-wide configuration that is complete whenever it exists:
// SetFlagsUsageConfig fills the empty members before storing, and GetUsageConfig builds fresh
// defaults while nothing is stored. Callers receive whole copies, so the functions in them run
// outside the lock. The default filters and version text read the program name at each call, so a
// name set after fetching the configuration still counts. Usage errors take a separate path to
// std::cerr and, when fatal, to a hook chosen at link time.
OLVT_NAMESPACE_BEGIN
namespace flags_internal {
namespace {

std::string_view BaseName(std::string_view file_name) {
  std::string_view::size_type pos = file_name.find_last_of("/\\");
  if (pos != std::string_view::npos) file_name.remove_prefix(pos + 1);
  return file_name;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A file belongs to the program when its base name is the short program
// name followed by ".", "-main." or "_main.".
bool ShortHelpFileTest(std::string_view file_name) {
  std::string_view base = BaseName(file_name);
  const std::string program = ShortProgramInvocationName();
  // For the program "tool", "toolkit.cc" passes this line but leaves "kit.cc", which none of the
  // three endings match.
  if (!StartsWith(base, program) || base == program) return false;
  std::string_view rest = base.substr(program.size());
  return StartsWith(rest, ".") || StartsWith(rest, "-main.") ||
         StartsWith(rest, "_main.");
}

bool PackageFileTest(std::string_view file_name) {
  return ShortHelpFileTest(file_name);
}

std::string DefaultVersionText() { return ShortProgramInvocationName() + "\n"; }

std::string StripLeadingSeparators(std::string_view file_name) {
  std::string_view::size_type pos = file_name.find_first_not_of("/\\");
  // Empty or all-separator names stop here, since substr(npos) would throw.
  if (pos == std::string_view::npos) return std::string();
  return std::string(file_name.substr(pos));
}

void FillDefaults(FlagsUsageConfig& config) {
  if (!config.helpshort_filter) config.helpshort_filter = &ShortHelpFileTest;
  if (!config.help_filter) config.help_filter = &PackageFileTest;
  if (!config.helppackage_filter) config.helppackage_filter = &PackageFileTest;
  if (!config.version_text) config.version_text = &DefaultVersionText;
  if (!config.filename_normalizer) {
    config.filename_normalizer = &StripLeadingSeparators;
  }
}

olvt::Mutex& ConfigGuard() {
  // Never destroyed, so the mutex stays usable while other static objects are being torn down.
  static olvt::Mutex* guard = new olvt::Mutex;
  return *guard;
}

// Null until the first SetFlagsUsageConfig; never freed.
FlagsUsageConfig* custom_config = nullptr;

}  // namespace

FlagsUsageConfig GetUsageConfig() {
  {
    olvt::MutexLock lock(&ConfigGuard());
    if (custom_config != nullptr) return *custom_config;
  }
  FlagsUsageConfig config;
  FillDefaults(config);
  return config;
}

void ReportUsageError(std::string_view message, bool is_fatal) {
  // std::endl flushes, so the message is out before a hook that might end the process.
  std::cerr << "ERROR: " << message << std::endl;
  if (is_fatal)
    OLVT_INTERNAL_C_SYMBOL(OlvtInternalReportFatalUsageError)(message);
}

}  // namespace flags_internal

FlagsUsageConfig::FlagsUsageConfig() = default;
FlagsUsageConfig::FlagsUsageConfig(const FlagsUsageConfig& other) = default;
FlagsUsageConfig::~FlagsUsageConfig() = default;

void SetFlagsUsageConfig(FlagsUsageConfig config) {
  // Done before locking, and from the defaults alone, so nothing carries over from an earlier
  // configuration.
  flags_internal::FillDefaults(config);
  olvt::MutexLock lock(&flags_internal::ConfigGuard());
  if (flags_internal::custom_config == nullptr) {
    flags_internal::custom_config = new FlagsUsageConfig(std::move(config));
  } else {
    *flags_internal::custom_config = std::move(config);
  }
}

OLVT_NAMESPACE_END
}  // namespace olvt

extern "C" OLVT_ATTRIBUTE_WEAK void OLVT_INTERNAL_C_SYMBOL(
    OlvtInternalReportFatalUsageError)(std::string_view) {}
