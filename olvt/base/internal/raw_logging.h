// Raw logging: how the library reports its own broken invariants.
//
// RawLog writes one printf-style line to standard error without allocating,
// without taking a lock and without changing errno, so it may run in signal
// handlers, in the arena allocator and in the mutex slow paths. A raw log at
// FATAL severity ends the process with abort(). Callers use the macros:
//
//   OLVT_RAW_LOG(ERROR, "futex returned %d", rc);
//   OLVT_RAW_CHECK(size != 0, "empty arena");
//   OLVT_INTERNAL_LOG(FATAL, "bad state: " + description);
//
// A line reads "[file : line] RAW: message" followed by a newline; the file
// is the base name of the calling source file. Lines are cut to fit a
// 3000-byte buffer, ending in " ... (message truncated)" and a newline.

#ifndef OLVT_BASE_INTERNAL_RAW_LOGGING_H_
#define OLVT_BASE_INTERNAL_RAW_LOGGING_H_

#include <cstddef>
#include <cstdlib>
#include <string>

#include "olvt/base/attributes.h"
#include "olvt/base/config.h"
#include "olvt/base/internal/atomic_hook.h"
#include "olvt/base/log_severity.h"

// OLVT_RAW_LOG(severity, format, ...): one raw log line at INFO, WARNING,
// ERROR or FATAL; FATAL does not return.
#define OLVT_RAW_LOG(severity, ...)                                            \
  do {                                                                         \
    constexpr const char* olvt_raw_log_internal_basename =                     \
        ::olvt::raw_log_internal::Basename(__FILE__);                          \
    ::olvt::raw_log_internal::RawLog(OLVT_RAW_LOG_INTERNAL_##severity,         \
                                     olvt_raw_log_internal_basename, __LINE__, \
                                     __VA_ARGS__);                             \
    OLVT_RAW_LOG_INTERNAL_MAYBE_UNREACHABLE_##severity;                        \
  } while (0)

// OLVT_RAW_CHECK(condition, message): when `condition` is false, a FATAL
// raw log "Check <condition> failed: <message>".
#define OLVT_RAW_CHECK(condition, message)                             \
  do {                                                                 \
    if (OLVT_PREDICT_FALSE(!(condition))) {                            \
      OLVT_RAW_LOG(FATAL, "Check %s failed: %s", #condition, message); \
    }                                                                  \
  } while (0)

// OLVT_INTERNAL_LOG(severity, message): reports a std::string message
// through the replaceable internal_log_function hook, whose default writes
// it with RawLog. FATAL ends the process even if an installed hook returns.
#define OLVT_INTERNAL_LOG(severity, message)                              \
  do {                                                                    \
    constexpr const char* olvt_raw_log_internal_filename = __FILE__;      \
    ::olvt::raw_log_internal::internal_log_function(                      \
        OLVT_RAW_LOG_INTERNAL_##severity, olvt_raw_log_internal_filename, \
        __LINE__, message);                                               \
    OLVT_INTERNAL_LOG_INTERNAL_MAYBE_ABORT_##severity;                    \
  } while (0)

// OLVT_INTERNAL_CHECK(condition, message): when `condition` is false,
// reports "Check <condition> failed: <message>" at FATAL through the hook.
#define OLVT_INTERNAL_CHECK(condition, message)                      \
  do {                                                               \
    if (OLVT_PREDICT_FALSE(!(condition))) {                          \
      std::string olvt_raw_log_internal_death_message =              \
          "Check " #condition " failed: ";                           \
      olvt_raw_log_internal_death_message += std::string(message);   \
      OLVT_INTERNAL_LOG(FATAL, olvt_raw_log_internal_death_message); \
    }                                                                \
  } while (0)

#define OLVT_RAW_LOG_INTERNAL_INFO ::olvt::LogSeverity::kInfo
#define OLVT_RAW_LOG_INTERNAL_WARNING ::olvt::LogSeverity::kWarning
#define OLVT_RAW_LOG_INTERNAL_ERROR ::olvt::LogSeverity::kError
#define OLVT_RAW_LOG_INTERNAL_FATAL ::olvt::LogSeverity::kFatal

#define OLVT_RAW_LOG_INTERNAL_MAYBE_UNREACHABLE_INFO
#define OLVT_RAW_LOG_INTERNAL_MAYBE_UNREACHABLE_WARNING
#define OLVT_RAW_LOG_INTERNAL_MAYBE_UNREACHABLE_ERROR
#define OLVT_RAW_LOG_INTERNAL_MAYBE_UNREACHABLE_FATAL \
  OLVT_INTERNAL_UNREACHABLE()

#define OLVT_INTERNAL_LOG_INTERNAL_MAYBE_ABORT_INFO
#define OLVT_INTERNAL_LOG_INTERNAL_MAYBE_ABORT_WARNING
#define OLVT_INTERNAL_LOG_INTERNAL_MAYBE_ABORT_ERROR
#define OLVT_INTERNAL_LOG_INTERNAL_MAYBE_ABORT_FATAL ::std::abort()

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace raw_log_internal {

// Size of the stack buffer one raw log line is built in.
inline constexpr int kLogBufSize = 3000;

// Writes one printf-style line (see the file comment). At FATAL severity it
// calls the abort hook and then abort(), whether or not the filter hook let
// the line be written.
void RawLog(LogSeverity severity, const char* file, int line,
            const char* format, ...) OLVT_PRINTF_ATTRIBUTE(4, 5);

// One write() of `len` bytes to file descriptor 2; errno is preserved and
// the result is ignored.
void AsyncSignalSafeWriteError(const char* s, size_t len);

// Always true: raw logging works in every configuration of this build.
bool RawLoggingFullySupported();

// The part of `path` after its last '/', computed at compile time by the
// macros.
constexpr const char* Basename(const char* path) {
  const char* base = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/') base = p + 1;
  }
  return base;
}

// May write a prefix into *buffer (advancing it and reducing *room) and
// returns whether the line is written at all.
using LogFilterAndPrefixHook = bool (*)(LogSeverity severity, const char* file,
                                        int line, char** buffer, int* room);
// Runs before a FATAL raw log aborts, with the whole 3000-byte buffer and
// where the prefix ended in it.
using AbortHook = void (*)(const char* file, int line, const char* buffer_start,
                           const char* prefix_end, const char* buffer_end);
using InternalLogFunction = void (*)(LogSeverity severity, const char* file,
                                     int line, const std::string& message);

// The hook through which the library reports failures it has as
// std::string; by default it writes them with RawLog.
extern base_internal::AtomicHook<InternalLogFunction> internal_log_function;

// Each hook takes the first registration and ignores later ones.
void RegisterLogFilterAndPrefixHook(LogFilterAndPrefixHook func);
void RegisterAbortHook(AbortHook func);
void RegisterInternalLogFunction(InternalLogFunction func);

}  // namespace raw_log_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_BASE_INTERNAL_RAW_LOGGING_H_
