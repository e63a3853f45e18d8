// The logging and check statements. Each statement builds one record from
// the values streamed into it and delivers it to standard error, the
// platform log and the registered sinks; FATAL records and failed checks
// end the process with a stack trace.
//
//   OLVT_LOG(INFO) << "listening on port " << port;
//   OLVT_LOG_IF(WARNING, retries > 3) << "retrying, attempt " << retries;
//   OLVT_LOG_EVERY_N(INFO, 100) << "processed another batch";
//   OLVT_LOG_EVERY_N_SEC(WARNING, 10) << "queue is long: " << depth;
//   OLVT_VLOG(2) << "packet of " << bytes << " bytes";
//   OLVT_LOG(ERROR).WithPerror() << "cannot open " << path;
//   OLVT_CHECK_EQ(depth, 0) << "queue not drained";
//   OLVT_CHECK_STREQ(name, "main");
//   int* q = OLVT_DIE_IF_NULL(p);
//
// Severities: INFO, WARNING, ERROR, FATAL (ends the process with abort()
// after a stack trace), QFATAL (ends it with exit status 1, no trace),
// DFATAL (FATAL unless NDEBUG is defined, ERROR then), and LEVEL(s) for a
// severity `s` computed at run time.
//
// Every statement is one expression statement. Values are encoded as they
// are streamed, and nothing is evaluated when the statement does not log:
// a disabled OLVT_VLOG costs one relaxed load and a compare. A statement
// never changes errno. FATAL statements do not return, and the compiler
// knows it: a function may end in one.
//
// Before the values, a statement can name metadata and destinations:
// .AtLocation(file, line), .NoPrefix(), .WithVerbosity(v),
// .WithTimestamp(t), .WithThreadID(tid), .WithMetadataFrom(entry),
// .WithPerror() (appends ": <strerror text> [<errno>]"), .ToSinkAlso(&sink)
// and .ToSinkOnly(&sink).
//
// Rate-limited forms keep one state per statement: OLVT_LOG_EVERY_N logs
// on executions 1, n+1, 2n+1, ...; OLVT_LOG_FIRST_N on the first n;
// OLVT_LOG_EVERY_POW_2 on executions 1, 2, 4, 8, ...; OLVT_LOG_EVERY_N_SEC
// at most once per period. Counts are not synchronised: executions that
// race may lose counts, never log twice for one period.
//
// Checks: OLVT_CHECK(cond) ends the process with "Check failed: cond " and
// the streamed text when cond is false; OLVT_CHECK_EQ, _NE, _LE, _LT, _GE
// and _GT also print both operands, "Check failed: a == b (1 vs. 2) ".
// OLVT_CHECK_STREQ, _STRNE, _STRCASEEQ and _STRCASENE compare C strings (two
// null pointers are equal). OLVT_PCHECK adds the errno text. The OLVT_QCHECK
// forms end quietly, with exit status 1; the OLVT_DCHECK forms check only
// unless NDEBUG is defined (their operands are then not evaluated).
// OLVT_DIE_IF_NULL(v) returns v, or ends the process if it is null.
//
// Verbose logging: OLVT_VLOG(n) logs at INFO when the verbosity of the
// statement's file is at least n; OLVT_VLOG_IS_ON(n) is that test alone.
// A file's verbosity is the global level (the flag FLAGS_v, 0 unless set)
// unless a pattern of the vmodule list (FLAGS_vmodule, for example
// "server=2,net/*=1") names the file; set both with olvt::SetFlag through
// olvt/log/flags.h. A pattern without '/' names a file by its base name,
// one with '/' the whole name as the statement gave it, both without the
// extension.
// A callback registered for verbosity changes must not log through
// OLVT_VLOG: a statement whose level is not cached yet, reached from the
// callback while another thread changes the settings, deadlocks.

#ifndef OLVT_LOG_LOG_H_
#define OLVT_LOG_LOG_H_

#include <utility>

#include "olvt/base/attributes.h"
#include "olvt/base/config.h"
#include "olvt/base/log_severity.h"
#include "olvt/log/internal/check_op.h"
#include "olvt/log/internal/conditions.h"
#include "olvt/log/internal/die_if_null.h"
#include "olvt/log/internal/log_message.h"
#include "olvt/log/internal/vlog_config.h"

// --- Logging statements -----------------------------------------------------

#define OLVT_LOG(severity) \
  OLVT_LOG_INTERNAL_LOG_IF_IMPL(true, OLVT_LOG_INTERNAL_MESSAGE_##severity)

#define OLVT_LOG_IF(severity, condition)     \
  OLVT_LOG_INTERNAL_LOG_IF_IMPL((condition), \
                                OLVT_LOG_INTERNAL_MESSAGE_##severity)

#define OLVT_LOG_EVERY_N(severity, n) OLVT_LOG_IF_EVERY_N(severity, true, n)
#define OLVT_LOG_FIRST_N(severity, n) OLVT_LOG_IF_FIRST_N(severity, true, n)
#define OLVT_LOG_EVERY_POW_2(severity) OLVT_LOG_IF_EVERY_POW_2(severity, true)
#define OLVT_LOG_EVERY_N_SEC(severity, n_seconds) \
  OLVT_LOG_IF_EVERY_N_SEC(severity, true, n_seconds)

#define OLVT_LOG_IF_EVERY_N(severity, condition, n)                  \
  OLVT_LOG_INTERNAL_LOG_IF_IMPL(                                     \
      (condition) &&                                                 \
          OLVT_LOG_INTERNAL_RATE_STATE(LogEveryNState).ShouldLog(n), \
      OLVT_LOG_INTERNAL_MESSAGE_##severity)
#define OLVT_LOG_IF_FIRST_N(severity, condition, n)                  \
  OLVT_LOG_INTERNAL_LOG_IF_IMPL(                                     \
      (condition) &&                                                 \
          OLVT_LOG_INTERNAL_RATE_STATE(LogFirstNState).ShouldLog(n), \
      OLVT_LOG_INTERNAL_MESSAGE_##severity)
#define OLVT_LOG_IF_EVERY_POW_2(severity, condition)                   \
  OLVT_LOG_INTERNAL_LOG_IF_IMPL(                                       \
      (condition) &&                                                   \
          OLVT_LOG_INTERNAL_RATE_STATE(LogEveryPow2State).ShouldLog(), \
      OLVT_LOG_INTERNAL_MESSAGE_##severity)
#define OLVT_LOG_IF_EVERY_N_SEC(severity, condition, n_seconds)      \
  OLVT_LOG_INTERNAL_LOG_IF_IMPL(                                     \
      (condition) && OLVT_LOG_INTERNAL_RATE_STATE(LogEveryNSecState) \
                         .ShouldLog(n_seconds),                      \
      OLVT_LOG_INTERNAL_MESSAGE_##severity)

// --- Verbose logging --------------------------------------------------------

#define OLVT_VLOG_IS_ON(verbose_level)                                    \
  ([]() -> ::olvt::log_internal::VLogSite* {                              \
    OLVT_CONST_INIT static ::olvt::log_internal::VLogSite olvt_vlog_site( \
        __FILE__);                                                        \
    return &olvt_vlog_site;                                               \
  }()                                                                     \
               ->IsEnabled(verbose_level))

#define OLVT_VLOG(verbose_level)                                          \
  switch (const int olvt_log_internal_verbose_level = (verbose_level); 0) \
  case 0:                                                                 \
  default:                                                                \
    !OLVT_VLOG_IS_ON(olvt_log_internal_verbose_level)                     \
        ? (void)0                                                         \
        : ::olvt::log_internal::LogMessageVoidify() &&                    \
              ::olvt::log_internal::LogMessage(                           \
                  __FILE__, __LINE__,                                     \
                  ::olvt::log_internal::LogMessage::InfoTag{})            \
                  .WithVerbosity(olvt_log_internal_verbose_level)

// --- Checks -----------------------------------------------------------------

#define OLVT_CHECK(condition) \
  OLVT_LOG_INTERNAL_CHECK_IMPL(condition, ::olvt::log_internal::LogMessageFatal)
#define OLVT_QCHECK(condition)            \
  OLVT_LOG_INTERNAL_CHECK_IMPL(condition, \
                               ::olvt::log_internal::LogMessageQuietlyFatal)
#define OLVT_PCHECK(condition) OLVT_CHECK(condition).WithPerror()

#define OLVT_CHECK_EQ(val1, val2)                      \
  OLVT_LOG_INTERNAL_CHECK_OP(Check_EQ, ==, val1, val2, \
                             ::olvt::log_internal::LogMessageFatal)
#define OLVT_CHECK_NE(val1, val2)                      \
  OLVT_LOG_INTERNAL_CHECK_OP(Check_NE, !=, val1, val2, \
                             ::olvt::log_internal::LogMessageFatal)
#define OLVT_CHECK_LE(val1, val2)                      \
  OLVT_LOG_INTERNAL_CHECK_OP(Check_LE, <=, val1, val2, \
                             ::olvt::log_internal::LogMessageFatal)
#define OLVT_CHECK_LT(val1, val2)                     \
  OLVT_LOG_INTERNAL_CHECK_OP(Check_LT, <, val1, val2, \
                             ::olvt::log_internal::LogMessageFatal)
#define OLVT_CHECK_GE(val1, val2)                      \
  OLVT_LOG_INTERNAL_CHECK_OP(Check_GE, >=, val1, val2, \
                             ::olvt::log_internal::LogMessageFatal)
#define OLVT_CHECK_GT(val1, val2)                     \
  OLVT_LOG_INTERNAL_CHECK_OP(Check_GT, >, val1, val2, \
                             ::olvt::log_internal::LogMessageFatal)
#define OLVT_QCHECK_EQ(val1, val2)                     \
  OLVT_LOG_INTERNAL_CHECK_OP(Check_EQ, ==, val1, val2, \
                             ::olvt::log_internal::LogMessageQuietlyFatal)
#define OLVT_QCHECK_NE(val1, val2)                     \
  OLVT_LOG_INTERNAL_CHECK_OP(Check_NE, !=, val1, val2, \
                             ::olvt::log_internal::LogMessageQuietlyFatal)
#define OLVT_QCHECK_LE(val1, val2)                     \
  OLVT_LOG_INTERNAL_CHECK_OP(Check_LE, <=, val1, val2, \
                             ::olvt::log_internal::LogMessageQuietlyFatal)
#define OLVT_QCHECK_LT(val1, val2)                    \
  OLVT_LOG_INTERNAL_CHECK_OP(Check_LT, <, val1, val2, \
                             ::olvt::log_internal::LogMessageQuietlyFatal)
#define OLVT_QCHECK_GE(val1, val2)                     \
  OLVT_LOG_INTERNAL_CHECK_OP(Check_GE, >=, val1, val2, \
                             ::olvt::log_internal::LogMessageQuietlyFatal)
#define OLVT_QCHECK_GT(val1, val2)                    \
  OLVT_LOG_INTERNAL_CHECK_OP(Check_GT, >, val1, val2, \
                             ::olvt::log_internal::LogMessageQuietlyFatal)

#define OLVT_CHECK_STREQ(s1, s2)                             \
  OLVT_LOG_INTERNAL_CHECK_STROP(Checkstrcmptrue, ==, s1, s2, \
                                ::olvt::log_internal::LogMessageFatal)
#define OLVT_CHECK_STRNE(s1, s2)                              \
  OLVT_LOG_INTERNAL_CHECK_STROP(Checkstrcmpfalse, !=, s1, s2, \
                                ::olvt::log_internal::LogMessageFatal)
#define OLVT_CHECK_STRCASEEQ(s1, s2)                             \
  OLVT_LOG_INTERNAL_CHECK_STROP(Checkstrcasecmptrue, ==, s1, s2, \
                                ::olvt::log_internal::LogMessageFatal)
#define OLVT_CHECK_STRCASENE(s1, s2)                              \
  OLVT_LOG_INTERNAL_CHECK_STROP(Checkstrcasecmpfalse, !=, s1, s2, \
                                ::olvt::log_internal::LogMessageFatal)
#define OLVT_QCHECK_STREQ(s1, s2)                            \
  OLVT_LOG_INTERNAL_CHECK_STROP(Checkstrcmptrue, ==, s1, s2, \
                                ::olvt::log_internal::LogMessageQuietlyFatal)
#define OLVT_QCHECK_STRNE(s1, s2)                             \
  OLVT_LOG_INTERNAL_CHECK_STROP(Checkstrcmpfalse, !=, s1, s2, \
                                ::olvt::log_internal::LogMessageQuietlyFatal)
#define OLVT_QCHECK_STRCASEEQ(s1, s2)                            \
  OLVT_LOG_INTERNAL_CHECK_STROP(Checkstrcasecmptrue, ==, s1, s2, \
                                ::olvt::log_internal::LogMessageQuietlyFatal)
#define OLVT_QCHECK_STRCASENE(s1, s2)                             \
  OLVT_LOG_INTERNAL_CHECK_STROP(Checkstrcasecmpfalse, !=, s1, s2, \
                                ::olvt::log_internal::LogMessageQuietlyFatal)

#ifndef NDEBUG
#define OLVT_DCHECK(condition) OLVT_CHECK(condition)
#define OLVT_DCHECK_EQ(val1, val2) OLVT_CHECK_EQ(val1, val2)
#define OLVT_DCHECK_NE(val1, val2) OLVT_CHECK_NE(val1, val2)
#define OLVT_DCHECK_LE(val1, val2) OLVT_CHECK_LE(val1, val2)
#define OLVT_DCHECK_LT(val1, val2) OLVT_CHECK_LT(val1, val2)
#define OLVT_DCHECK_GE(val1, val2) OLVT_CHECK_GE(val1, val2)
#define OLVT_DCHECK_GT(val1, val2) OLVT_CHECK_GT(val1, val2)
#define OLVT_DCHECK_STREQ(s1, s2) OLVT_CHECK_STREQ(s1, s2)
#define OLVT_DCHECK_STRNE(s1, s2) OLVT_CHECK_STRNE(s1, s2)
#define OLVT_DCHECK_STRCASEEQ(s1, s2) OLVT_CHECK_STRCASEEQ(s1, s2)
#define OLVT_DCHECK_STRCASENE(s1, s2) OLVT_CHECK_STRCASENE(s1, s2)
#else
// Compiled, never evaluated.
#define OLVT_DCHECK(condition) OLVT_LOG_INTERNAL_DCHECK_NOP((condition))
#define OLVT_DCHECK_EQ(val1, val2) \
  OLVT_LOG_INTERNAL_DCHECK_NOP((val1) == (val2))
#define OLVT_DCHECK_NE(val1, val2) \
  OLVT_LOG_INTERNAL_DCHECK_NOP((val1) != (val2))
#define OLVT_DCHECK_LE(val1, val2) \
  OLVT_LOG_INTERNAL_DCHECK_NOP((val1) <= (val2))
#define OLVT_DCHECK_LT(val1, val2) OLVT_LOG_INTERNAL_DCHECK_NOP((val1) < (val2))
#define OLVT_DCHECK_GE(val1, val2) \
  OLVT_LOG_INTERNAL_DCHECK_NOP((val1) >= (val2))
#define OLVT_DCHECK_GT(val1, val2) OLVT_LOG_INTERNAL_DCHECK_NOP((val1) > (val2))
#define OLVT_DCHECK_STREQ(s1, s2) \
  OLVT_LOG_INTERNAL_DCHECK_NOP(((void)(s1), (void)(s2), true))
#define OLVT_DCHECK_STRNE(s1, s2) \
  OLVT_LOG_INTERNAL_DCHECK_NOP(((void)(s1), (void)(s2), true))
#define OLVT_DCHECK_STRCASEEQ(s1, s2) \
  OLVT_LOG_INTERNAL_DCHECK_NOP(((void)(s1), (void)(s2), true))
#define OLVT_DCHECK_STRCASENE(s1, s2) \
  OLVT_LOG_INTERNAL_DCHECK_NOP(((void)(s1), (void)(s2), true))
#endif

#define OLVT_DIE_IF_NULL(val) \
  ::olvt::log_internal::DieIfNull(__FILE__, __LINE__, #val, (val))

// --- Internals --------------------------------------------------------------

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace log_internal {

// Ends a statement: `&&` binds more loosely than `<<`, so it runs after
// every value has been streamed, and it flushes the message.
class LogMessageVoidify final {
 public:
  template <typename Message>
  void operator&&(Message&& message) const {
    message.Flush();
  }
};

}  // namespace log_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#define OLVT_LOG_INTERNAL_MESSAGE_INFO \
  ::olvt::log_internal::LogMessage(    \
      __FILE__, __LINE__, ::olvt::log_internal::LogMessage::InfoTag{})
#define OLVT_LOG_INTERNAL_MESSAGE_WARNING \
  ::olvt::log_internal::LogMessage(       \
      __FILE__, __LINE__, ::olvt::log_internal::LogMessage::WarningTag{})
#define OLVT_LOG_INTERNAL_MESSAGE_ERROR \
  ::olvt::log_internal::LogMessage(     \
      __FILE__, __LINE__, ::olvt::log_internal::LogMessage::ErrorTag{})
#define OLVT_LOG_INTERNAL_MESSAGE_FATAL \
  ::olvt::log_internal::LogMessageFatal(__FILE__, __LINE__)
#define OLVT_LOG_INTERNAL_MESSAGE_QFATAL \
  ::olvt::log_internal::LogMessageQuietlyFatal(__FILE__, __LINE__)
#ifndef NDEBUG
#define OLVT_LOG_INTERNAL_MESSAGE_DFATAL \
  ::olvt::log_internal::LogMessageDebugFatal(__FILE__, __LINE__)
#else
#define OLVT_LOG_INTERNAL_MESSAGE_DFATAL OLVT_LOG_INTERNAL_MESSAGE_ERROR
#endif
#define OLVT_LOG_INTERNAL_MESSAGE_LEVEL(severity) \
  ::olvt::log_internal::LogMessage(__FILE__, __LINE__, (severity))

// The switch keeps a following `else` from binding to the statement's own
// condition.
#define OLVT_LOG_INTERNAL_LOG_IF_IMPL(condition, message) \
  switch (0)                                              \
  case 0:                                                 \
  default:                                                \
    !(condition) ? (void)0                                \
                 : ::olvt::log_internal::LogMessageVoidify() && message

// One rate state per statement: a function-local static of a lambda.
#define OLVT_LOG_INTERNAL_RATE_STATE(type)                     \
  ([]() -> ::olvt::log_internal::type& {                       \
    static ::olvt::log_internal::type olvt_log_internal_state; \
    return olvt_log_internal_state;                            \
  }())

#define OLVT_LOG_INTERNAL_CHECK_IMPL(condition, fatal_message) \
  switch (0)                                                   \
  case 0:                                                      \
  default:                                                     \
    OLVT_PREDICT_TRUE(condition)                               \
  ? (void)0                                                    \
  : ::olvt::log_internal::LogMessageVoidify() &&               \
          fatal_message(__FILE__, __LINE__, #condition)

#define OLVT_LOG_INTERNAL_CHECK_OP(name, op, val1, val2, fatal_message) \
  while (const char* olvt_log_internal_check_op_result =                \
             ::olvt::log_internal::name##Impl((val1), (val2),           \
                                              #val1 " " #op " " #val2)) \
  ::olvt::log_internal::LogMessageVoidify() &&                          \
      fatal_message(__FILE__, __LINE__, olvt_log_internal_check_op_result)

#define OLVT_LOG_INTERNAL_CHECK_STROP(name, op, s1, s2, fatal_message)       \
  while (                                                                    \
      const char* olvt_log_internal_check_op_result =                        \
          ::olvt::log_internal::name##Impl((s1), (s2), #s1 " " #op " " #s2)) \
  ::olvt::log_internal::LogMessageVoidify() &&                               \
      fatal_message(__FILE__, __LINE__, olvt_log_internal_check_op_result)

#define OLVT_LOG_INTERNAL_DCHECK_NOP(condition)     \
  OLVT_LOG_INTERNAL_CHECK_IMPL(true || (condition), \
                               ::olvt::log_internal::LogMessageFatal)

#endif  // OLVT_LOG_LOG_H_
