// The out-of-line support of olvt::StatusOr: the BadStatusOrAccess
// exception with its lazily built text, and the reports of misuse (an OK
// status given as an error, a value fetched from an error).

#include "olvt/status/statusor.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "olvt/base/config.h"
#include "olvt/base/internal/call_once.h"
#include "olvt/base/internal/raw_logging.h"
#include "olvt/base/internal/scheduling_mode.h"
#include "olvt/base/log_severity.h"
#include "olvt/status/status.h"
#include "olvt/strings/str_cat.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

namespace {

// The place the misuse reports name, fixed so that log readers can rely
// on it.
constexpr const char kReportFile[] = "olvt/status/statusor";
constexpr int kInvalidCtorArgLine = 77;
constexpr int kCrashLine = 89;

constexpr const char kInvalidCtorArgText[] =
    "An OK status is not a valid constructor argument to StatusOr<T>";
constexpr const char kCrashText[] =
    "Attempting to fetch value instead of handling error ";

constexpr const char kWhatPrefix[] = "Bad StatusOr access: ";
// What what() gives when the full text cannot be built.
constexpr const char kWhatFallback[] = "Bad StatusOr access";

std::string TextWithPayloads(const Status& status) {
  return status.ok() ? std::string("OK")
                     : status.ToString(StatusToStringMode::kWithPayload);
}

}  // namespace

BadStatusOrAccess::BadStatusOrAccess(Status status)
    : status_(std::move(status)) {}

BadStatusOrAccess::BadStatusOrAccess(const BadStatusOrAccess& other)
    : std::exception(other), status_(other.status_) {}

BadStatusOrAccess::BadStatusOrAccess(BadStatusOrAccess&& other)
    : std::exception(std::move(other)), status_(std::move(other.status_)) {
  // The source's text, if built, describes the status it no longer holds:
  // it is built again from the moved-from status on demand, as after a
  // move assignment, so that what() always describes status(). The caller
  // of a move holds the source alone, so its control word may go back to
  // the initial state.
  other.what_.clear();
  other.init_what_.store(0, std::memory_order_relaxed);
}

BadStatusOrAccess& BadStatusOrAccess::operator=(
    const BadStatusOrAccess& other) {
  // The source's text is built first so that it can be copied; this
  // object's control word stays as it is, and a later what() finds either
  // the copied text or builds the same one. The copy is made before
  // anything changes, so that a throw leaves this object as it was.
  other.InitWhat();
  std::string text = other.what_;
  status_ = other.status_;
  what_ = std::move(text);
  return *this;
}

BadStatusOrAccess& BadStatusOrAccess::operator=(BadStatusOrAccess&& other) {
  if (this == &other) return *this;
  other.InitWhat();
  status_ = std::move(other.status_);
  what_ = std::move(other.what_);
  // The source is left as a move construction leaves it: its text is
  // built again from the status it now holds.
  other.what_.clear();
  other.init_what_.store(0, std::memory_order_relaxed);
  return *this;
}

BadStatusOrAccess::~BadStatusOrAccess() = default;

const char* BadStatusOrAccess::what() const noexcept {
  InitWhat();
  // Empty only when the text could not be built.
  return what_.empty() ? kWhatFallback : what_.c_str();
}

void BadStatusOrAccess::InitWhat() const {
  // The control word must reach its done state even when building fails
  // (memory, or a payload printer that throws): a word left busy would
  // hold every later call. The text then stays empty and what() gives
  // the fixed fallback.
  base_internal::LowLevelCallOnce(
      &init_what_, base_internal::kSchedKernelOnly, [this]() noexcept {
        try {
          what_ = StrCat(kWhatPrefix, TextWithPayloads(status_));
        } catch (...) {
          what_.clear();
        }
      });
}

namespace internal_statusor {

void Helper::HandleInvalidStatusCtorArg(Status* status) {
  raw_log_internal::internal_log_function(LogSeverity::kError, kReportFile,
                                          kInvalidCtorArgLine,
                                          kInvalidCtorArgText);
  *status = InternalError(kInvalidCtorArgText);
}

void Helper::Crash(const Status& status) {
  // The process ends even when the report's text cannot be made (memory,
  // or a payload printer that throws): the fixed part is then written
  // without allocating, and that FATAL line ends the process itself.
  std::string text;
  try {
    text = StrCat(kCrashText, TextWithPayloads(status));
  } catch (...) {
    raw_log_internal::RawLog(LogSeverity::kFatal, kReportFile, kCrashLine,
                             "%s(the status text could not be built)",
                             kCrashText);
  }
  raw_log_internal::internal_log_function(LogSeverity::kFatal, kReportFile,
                                          kCrashLine, text);
  // A FATAL report ends the process even if an installed hook returns.
  std::abort();
}

void ThrowBadStatusOrAccess(Status status) {
  throw BadStatusOrAccess(std::move(status));
}

}  // namespace internal_statusor

OLVT_NAMESPACE_END
}  // namespace olvt
