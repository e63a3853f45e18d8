// RawLog: builds one line in a stack buffer and leaves it in one write(2),
// with no heap, no lock and errno preserved.

#include "olvt/base/internal/raw_logging.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "olvt/base/attributes.h"
#include "olvt/base/internal/atomic_hook.h"
#include "olvt/base/internal/errno_saver.h"
#include "olvt/base/log_severity.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace raw_log_internal {
namespace {

// Ends a line that did not fit. With its terminating NUL it takes the last
// kTruncatedRoom bytes, which are kept free for it.
constexpr char kTruncated[] = " ... (message truncated)\n";
constexpr int kTruncatedRoom = sizeof(kTruncated);  // 25 characters + NUL

// Appends formatted text at *buf when it fits in *size bytes (with its NUL);
// otherwise writes nothing that counts and reports false.
bool VADoRawLog(char** buf, int* size, const char* format, va_list ap)
    OLVT_PRINTF_ATTRIBUTE(3, 0);
bool VADoRawLog(char** buf, int* size, const char* format, va_list ap) {
  if (*size < 0) return false;
  const int n = std::vsnprintf(*buf, static_cast<size_t>(*size), format, ap);
  if (n < 0 || n >= *size) return false;
  *size -= n;
  *buf += n;
  return true;
}

bool DoRawLog(char** buf, int* size, const char* format, ...)
    OLVT_PRINTF_ATTRIBUTE(3, 4);
bool DoRawLog(char** buf, int* size, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const bool fitted = VADoRawLog(buf, size, format, ap);
  va_end(ap);
  return fitted;
}

bool DefaultLogFilterAndPrefix(LogSeverity, const char* file, int line,
                               char** buf, int* size) {
  DoRawLog(buf, size, "[%s : %d] RAW: ", file, line);
  return true;
}

void DefaultInternalLog(LogSeverity severity, const char* file, int line,
                        const std::string& message) {
  RawLog(severity, file, line, "%.*s", static_cast<int>(message.size()),
         message.data());
}

OLVT_CONST_INIT base_internal::AtomicHook<LogFilterAndPrefixHook>
    log_filter_and_prefix_hook(DefaultLogFilterAndPrefix);
OLVT_CONST_INIT base_internal::AtomicHook<AbortHook> abort_hook;

// Formats the message behind the prefix and ends the line: with a newline
// when the message leaves room for it, with the truncation marker when it
// does not. A message that would fill all but one byte of the room counts
// as cut too, since the newline would then not fit.
void AppendMessage(char** buf, int* size, const char* format, va_list ap)
    OLVT_PRINTF_ATTRIBUTE(3, 0);
void AppendMessage(char** buf, int* size, const char* format, va_list ap) {
  char* const start = *buf;
  const int room = *size;
  if (VADoRawLog(buf, size, format, ap) && *size > 1) {
    DoRawLog(buf, size, "\n");
    return;
  }
  const int keep = room > kTruncatedRoom ? room - kTruncatedRoom : 0;
  *buf = start + keep;
  *size = room - keep;
  if (DoRawLog(buf, size, "%s", kTruncated) || *size < 1) return;
  // A prefix hook left too little room for the marker: end the line anyway.
  **buf = '\n';
  ++*buf;
  --*size;
}

}  // namespace

OLVT_CONST_INIT base_internal::AtomicHook<InternalLogFunction>
    internal_log_function(DefaultInternalLog);

void RawLog(LogSeverity severity, const char* file, int line,
            const char* format, ...) {
  // Saved first, so that a %m in the format reads the caller's errno.
  base_internal::ErrnoSaver errno_saver;
  char buffer[kLogBufSize];
  char* buf = buffer;
  int size = kLogBufSize;

  const bool enabled =
      log_filter_and_prefix_hook(severity, file, line, &buf, &size);
  const char* const prefix_end = buf;
  if (enabled) {
    va_list ap;
    va_start(ap, format);
    AppendMessage(&buf, &size, format, ap);
    va_end(ap);
    AsyncSignalSafeWriteError(buffer, static_cast<size_t>(buf - buffer));
  }

  if (severity == LogSeverity::kFatal) {
    abort_hook(file, line, buffer, prefix_end, buffer + kLogBufSize);
    std::abort();
  }
}

void AsyncSignalSafeWriteError(const char* s, size_t len) {
  if (len == 0) return;
  base_internal::ErrnoSaver errno_saver;
  // A short or failed write is not retried: there is nowhere to report it.
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, s, len);
}

bool RawLoggingFullySupported() { return true; }

void RegisterLogFilterAndPrefixHook(LogFilterAndPrefixHook func) {
  log_filter_and_prefix_hook.Store(func);
}

void RegisterAbortHook(AbortHook func) { abort_hook.Store(func); }

void RegisterInternalLogFunction(InternalLogFunction func) {
  internal_log_function.Store(func);
}

}  // namespace raw_log_internal
OLVT_NAMESPACE_END
}  // namespace olvt
