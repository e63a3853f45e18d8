// The logging settings (minimum level, standard-error threshold, prefix
// switch, platform-log tag, backtrace location), each an atomic behind its
// setter, and the one listener the notifying setters tell of a change.

#include "olvt/log/globals.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "olvt/base/internal/atomic_hook.h"
#include "olvt/base/internal/raw_logging.h"
#include "olvt/hash/hash.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

// Both severities are kept as plain ints; the getters cast back, so a stored value must have come
// from a LogSeverityAtLeast.
std::atomic<int> min_log_level(
    static_cast<int>(olvt::LogSeverityAtLeast::kInfo));
std::atomic<int> stderrthreshold(
    static_cast<int>(olvt::LogSeverityAtLeast::kError));
std::atomic<bool> prepend_log_prefix(true);
// Holds one hash of the file and line together, so a reader cannot pair the file of one call with
// the line of another. Zero means no location is set.
std::atomic<uint64_t> log_backtrace_at_hash(0);

constexpr char kDefaultTovaneTag[] = "native";
// While this holds the address of kDefaultTovaneTag the tag counts as unset; the address decides,
// not the text.
std::atomic<const char*> tovane_log_tag(kDefaultTovaneTag);

olvt::base_internal::AtomicHook<log_internal::LoggingGlobalsListener>
    logging_globals_listener;

// Until a listener is installed the hook holds one that does nothing (a
// null one is never installed).
void NotifyListener() { logging_globals_listener(); }

uint64_t HashSiteForLogBacktraceAt(std::string_view file, int line) {
  return olvt::Hash<std::pair<std::string_view, int>>()(
      std::make_pair(file, line));
}

}  // namespace

olvt::LogSeverityAtLeast MinLogLevel() {
  return static_cast<olvt::LogSeverityAtLeast>(min_log_level.load());
}
void SetMinLogLevel(olvt::LogSeverityAtLeast severity) {
  // The store comes before the notification, so a listener that calls MinLogLevel reads the new
  // level.
  log_internal::RawSetMinLogLevel(severity);
  NotifyListener();
}

olvt::LogSeverityAtLeast StderrThreshold() {
  return static_cast<olvt::LogSeverityAtLeast>(stderrthreshold.load());
}
void SetStderrThreshold(olvt::LogSeverityAtLeast severity) {
  log_internal::RawSetStderrThreshold(severity);
  NotifyListener();
}

// The initialiser reads the old threshold before the body replaces it. Nested scopes must end in
// reverse order, and a threshold set inside a scope is lost when the scope ends.
ScopedStderrThreshold::ScopedStderrThreshold(olvt::LogSeverityAtLeast severity)
    : saved_severity_(StderrThreshold()) {
  SetStderrThreshold(severity);
}
ScopedStderrThreshold::~ScopedStderrThreshold() {
  SetStderrThreshold(saved_severity_);
}

bool ShouldPrependLogPrefix() { return prepend_log_prefix.load(); }
void EnableLogPrefix(bool on_off) {
  log_internal::RawEnableLogPrefix(on_off);
  NotifyListener();
}

void SetTovaneNativeTag(const char* tag) {
  // Must precede the copy below, because building a std::string from a null pointer is undefined.
  OLVT_INTERNAL_CHECK(tag, "tag must be non-null.");
  // The string is never deleted, so a pointer from GetTovaneNativeTag stays valid for the rest of
  // the process.
  const std::string* tag_str = new std::string(tag);
  // The exchange returns the previous pointer, so just one call can see the default's address,
  // even when threads race. Passing "native" also uses up that one call, since the copy has
  // another address.
  OLVT_INTERNAL_CHECK(
      tovane_log_tag.exchange(tag_str->c_str(), std::memory_order_acq_rel) ==
          kDefaultTovaneTag,
      "SetTovaneNativeTag() must only be called once per process!");
}

void SetLogBacktraceLocation(std::string_view file, int line) {
  log_backtrace_at_hash.store(HashSiteForLogBacktraceAt(file, line),
                              std::memory_order_relaxed);
}
void ClearLogBacktraceLocation() {
  log_backtrace_at_hash.store(0, std::memory_order_relaxed);
}

namespace log_internal {

const char* GetTovaneNativeTag() { return tovane_log_tag.load(); }

bool ShouldLogBacktraceAt(std::string_view file, int line) {
  // A single load, so the zero test and the comparison judge the same value even if another thread
  // changes the location in between.
  const uint64_t stored = log_backtrace_at_hash.load(std::memory_order_relaxed);
  if (stored == 0) return false;
  return stored == HashSiteForLogBacktraceAt(file, line);
}

void RawSetMinLogLevel(olvt::LogSeverityAtLeast severity) {
  min_log_level.store(static_cast<int>(severity));
}
void RawSetStderrThreshold(olvt::LogSeverityAtLeast severity) {
  stderrthreshold.store(static_cast<int>(severity));
}
void RawEnableLogPrefix(bool on_off) { prepend_log_prefix.store(on_off); }

void SetLoggingGlobalsListener(LoggingGlobalsListener listener) {
  logging_globals_listener.Store(listener);
}

ScopedMinLogLevel::ScopedMinLogLevel(olvt::LogSeverityAtLeast severity)
    : saved_severity_(olvt::MinLogLevel()) {
  olvt::SetMinLogLevel(severity);
}
ScopedMinLogLevel::~ScopedMinLogLevel() {
  olvt::SetMinLogLevel(saved_severity_);
}

}  // namespace log_internal
OLVT_NAMESPACE_END
}  // namespace olvt
