// The global log sink set: the standard-error and platform-log sinks, the
// sinks the application registers, and the delivery of each record to the
// extra sinks of its statement and then to the set under its shared lock.

#include "olvt/log/internal/log_sink_set.h"

#include <tovane/log.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "olvt/base/attributes.h"
#include "olvt/base/internal/raw_logging.h"
#include "olvt/base/internal/test_hook.h"
#include "olvt/base/log_severity.h"
#include "olvt/base/thread_annotations.h"
#include "olvt/log/globals.h"
#include "olvt/log/internal/globals.h"
#include "olvt/synchronization/mutex.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace log_internal {
namespace {

thread_local bool thread_is_logging = false;

std::atomic<void (*)()> warning_hook{nullptr};
std::atomic<void (*)()> sink_set_hook{nullptr};

// Marks this thread as delivering to the global sinks for one scope, so
// that a sink whose Send or Flush throws does not leave the mark set and
// send every later record of the thread to standard error only.
class ThreadLoggingScope {
 public:
  ThreadLoggingScope() { thread_is_logging = true; }
  ThreadLoggingScope(const ThreadLoggingScope&) = delete;
  ThreadLoggingScope& operator=(const ThreadLoggingScope&) = delete;
  ~ThreadLoggingScope() { thread_is_logging = false; }
};

class StderrLogSink final : public olvt::LogSink {
 public:
  ~StderrLogSink() override = default;

  void Send(const olvt::LogEntry& entry) override {
    if (entry.log_severity() < static_cast<olvt::LogSeverity>(
                                   static_cast<int>(olvt::StderrThreshold())) &&
        olvt::log_internal::IsInitialized()) {
      return;
    }
    // Claimed by the first record that is not skipped, even if logging is
    // initialised by then. A claim rather than a one-time word: a fork
    // taken while another thread wrote the warning would leave a word busy
    // for the child's first record, which would wait on it for ever.
    if (!warned_.load(std::memory_order_relaxed) &&
        !warned_.exchange(true, std::memory_order_relaxed)) {
      base_internal::RunTestHook(warning_hook);
      if (!olvt::log_internal::IsInitialized()) {
        olvt::log_internal::WriteToStderr(
            "WARNING: All log messages before olvt::InitializeLog() is "
            "called are written to STDERR\n",
            olvt::LogSeverity::kWarning);
      }
    }
    if (!entry.stacktrace().empty()) {
      olvt::log_internal::WriteToStderr(entry.stacktrace(),
                                        entry.log_severity());
    } else {
      olvt::log_internal::WriteToStderr(
          entry.text_message_with_prefix_and_newline(), entry.log_severity());
    }
  }

 private:
  static std::atomic<bool> warned_;
};

std::atomic<bool> StderrLogSink::warned_{false};

int TovanePriority(const olvt::LogEntry& entry) {
  switch (entry.log_severity()) {
    case olvt::LogSeverity::kWarning:
      return TOVANE_LOG_WARN;
    case olvt::LogSeverity::kError:
      return TOVANE_LOG_ERROR;
    case olvt::LogSeverity::kFatal:
      return TOVANE_LOG_FATAL;
    default:
      if (entry.verbosity() >= 2) return TOVANE_LOG_VERBOSE;
      if (entry.verbosity() == 1) return TOVANE_LOG_DEBUG;
      return TOVANE_LOG_INFO;
  }
}

class TovaneLogSink final : public olvt::LogSink {
 public:
  ~TovaneLogSink() override = default;

  void Send(const olvt::LogEntry& entry) override {
    const char* tag = olvt::log_internal::GetTovaneNativeTag();
    __tovane_log_write(TovanePriority(entry), tag,
                       entry.text_message_with_prefix_and_newline_c_str());
    if (entry.log_severity() == olvt::LogSeverity::kFatal) {
      __tovane_log_write(TOVANE_LOG_FATAL, tag, "terminating.\n");
    }
  }
};

class GlobalLogSinkSet final {
 public:
  GlobalLogSinkSet() : sinks_{&stderr_sink_, &tovane_sink_} {}

  void LogToSinks(const olvt::LogEntry& entry,
                  olvt::Span<olvt::LogSink*> extra_sinks, bool extra_sinks_only)
      OLVT_LOCKS_EXCLUDED(guard_) {
    for (olvt::LogSink* sink : extra_sinks) sink->Send(entry);
    if (extra_sinks_only) return;
    if (thread_is_logging) {
      // A sink is logging from inside Send or Flush: no global sink sees
      // the record, so that none recurses into itself.
      olvt::log_internal::WriteToStderr(
          entry.text_message_with_prefix_and_newline(), entry.log_severity());
      return;
    }
    olvt::ReaderMutexLock lock(&guard_);
    ThreadLoggingScope logging;
    for (olvt::LogSink* sink : sinks_) sink->Send(entry);
  }

  void AddLogSink(olvt::LogSink* sink) OLVT_LOCKS_EXCLUDED(guard_) {
    {
      olvt::MutexLock lock(&guard_);
      if (std::find(sinks_.begin(), sinks_.end(), sink) == sinks_.end()) {
        sinks_.push_back(sink);
        return;
      }
    }
    OLVT_INTERNAL_LOG(FATAL, "Duplicate log sinks are not supported");
  }

  void RemoveLogSink(olvt::LogSink* sink) OLVT_LOCKS_EXCLUDED(guard_) {
    {
      olvt::MutexLock lock(&guard_);
      auto pos = std::find(sinks_.begin(), sinks_.end(), sink);
      if (pos != sinks_.end()) {
        sinks_.erase(pos);
        return;
      }
    }
    OLVT_INTERNAL_LOG(FATAL, "Mismatched log sink being removed");
  }

  void FlushLogSinks() OLVT_LOCKS_EXCLUDED(guard_) {
    if (thread_is_logging) {
      // The delivery that is running on this thread holds the lock.
      guard_.AssertReaderHeld();
      FlushLogSinksLocked();
      return;
    }
    olvt::ReaderMutexLock lock(&guard_);
    ThreadLoggingScope logging;
    FlushLogSinksLocked();
  }

 private:
  void FlushLogSinksLocked() OLVT_SHARED_LOCKS_REQUIRED(guard_) {
    for (olvt::LogSink* sink : sinks_) sink->Flush();
  }

  olvt::Mutex guard_;
  StderrLogSink stderr_sink_;
  TovaneLogSink tovane_sink_;
  std::vector<olvt::LogSink*> sinks_ OLVT_GUARDED_BY(guard_);
};

// Created on first use and never destroyed, without a lock or one-time
// word, which a fork taken while another thread held it would leave busy
// for the child's first record: racing threads each make a set, the first
// to publish it by compare-and-swap wins and the others free theirs.
std::atomic<GlobalLogSinkSet*> global_sinks{nullptr};

OLVT_ATTRIBUTE_NOINLINE GlobalLogSinkSet& MakeGlobalSinks() {
  std::unique_ptr<GlobalLogSinkSet> fresh(new GlobalLogSinkSet);
  base_internal::RunTestHook(sink_set_hook);
  GlobalLogSinkSet* expected = nullptr;
  if (global_sinks.compare_exchange_strong(expected, fresh.get(),
                                           std::memory_order_acq_rel,
                                           std::memory_order_acquire)) {
    return *fresh.release();
  }
  return *expected;
}

GlobalLogSinkSet& GlobalSinks() {
  GlobalLogSinkSet* const set = global_sinks.load(std::memory_order_acquire);
  if (OLVT_PREDICT_TRUE(set != nullptr)) return *set;
  return MakeGlobalSinks();
}

}  // namespace

bool ThreadIsLoggingToLogSink() { return thread_is_logging; }

void SetLogSinkSetHooksForTesting(void (*making_set)(), void (*warning)()) {
  sink_set_hook.store(making_set, std::memory_order_release);
  warning_hook.store(warning, std::memory_order_release);
}

void LogToSinks(const olvt::LogEntry& entry,
                olvt::Span<olvt::LogSink*> extra_sinks, bool extra_sinks_only) {
  GlobalSinks().LogToSinks(entry, extra_sinks, extra_sinks_only);
}

void AddLogSink(olvt::LogSink* sink) { GlobalSinks().AddLogSink(sink); }
void RemoveLogSink(olvt::LogSink* sink) { GlobalSinks().RemoveLogSink(sink); }
void FlushLogSinks() { GlobalSinks().FlushLogSinks(); }

}  // namespace log_internal
OLVT_NAMESPACE_END
}  // namespace olvt
