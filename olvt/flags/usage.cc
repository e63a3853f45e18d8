// The program usage message, a heap string behind its own mutex, set once.

#include "olvt/flags/usage.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "olvt/base/internal/raw_logging.h"
#include "olvt/synchronization/mutex.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

// The source file and line under which the double-set report appears.
constexpr const char kUsageSourceFile[] = "olvt/flags/usage";
constexpr int kCalledTwiceLine = 46;

olvt::Mutex& UsageGuard() {
  static olvt::Mutex* guard = new olvt::Mutex;
  return *guard;
}

// Null until set; never changed or freed afterwards.
std::string* usage_message = nullptr;

}  // namespace

void SetProgramUsageMessage(std::string_view message) {
  olvt::MutexLock lock(&UsageGuard());
  if (usage_message != nullptr) {
    raw_log_internal::internal_log_function(
        LogSeverity::kFatal, kUsageSourceFile, kCalledTwiceLine,
        "SetProgramUsageMessage() called twice.");
    // An application's log hook may return; the process ends regardless.
    std::abort();
  }
  usage_message = new std::string(message);
}

std::string_view ProgramUsageMessage() {
  olvt::MutexLock lock(&UsageGuard());
  return usage_message != nullptr
             ? std::string_view(*usage_message)
             : "Warning: SetProgramUsageMessage() never called";
}

OLVT_NAMESPACE_END
}  // namespace olvt
