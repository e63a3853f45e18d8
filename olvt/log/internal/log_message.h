// The log message: one record under construction. A logging statement
// constructs it, sets metadata, streams values (each encoded at once into
// the record's wire encoding), calls Flush, which renders the text line and
// delivers the record, and destroys it. The statements of olvt/log/log.h
// are the intended users.
//
//   olvt::log_internal::LogMessage msg(__FILE__, __LINE__,
//                                      olvt::LogSeverity::kInfo);
//   msg << "answer=" << 42;
//   msg.Flush();

#ifndef OLVT_LOG_INTERNAL_LOG_MESSAGE_H_
#define OLVT_LOG_INTERNAL_LOG_MESSAGE_H_

#include <cstddef>
#include <ios>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <type_traits>

#include "olvt/base/attributes.h"
#include "olvt/base/config.h"
#include "olvt/base/log_severity.h"
#include "olvt/base/span.h"
#include "olvt/log/internal/structured_proto.h"
#include "olvt/log/log_entry.h"
#include "olvt/log/log_sink.h"
#include "olvt/time/time.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace log_internal {

// Bytes of the record's encoding and of its text line; nothing longer is
// ever logged.
inline constexpr size_t kLogMessageBufferSize = 15000;

class LogMessage {
 public:
  struct InfoTag {};
  struct WarningTag {};
  struct ErrorTag {};

  // How a text value is recorded: a string literal of the statement as a
  // `literal` field, any other text as a `str` field.
  enum StringType { kLiteralText = 0, kOtherText = 1 };

  // `file` must outlive the message. Severities below INFO log as INFO,
  // above FATAL as ERROR.
  LogMessage(const char* file, int line,
             olvt::LogSeverity severity) OLVT_ATTRIBUTE_NOINLINE;
  LogMessage(const char* file, int line, InfoTag) OLVT_ATTRIBUTE_NOINLINE;
  LogMessage(const char* file, int line, WarningTag) OLVT_ATTRIBUTE_NOINLINE;
  LogMessage(const char* file, int line, ErrorTag) OLVT_ATTRIBUTE_NOINLINE;
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;
  // Restores the errno saved at construction; delivers nothing.
  ~LogMessage();

  // Metadata. The encoded header is written before the first value, so
  // settings made after a value change the entry only.
  LogMessage& AtLocation(std::string_view file, int line);
  LogMessage& NoPrefix();
  LogMessage& WithVerbosity(int verbose_level);
  LogMessage& WithTimestamp(olvt::Time timestamp);
  LogMessage& WithThreadID(olvt::LogEntry::tid_t tid);
  LogMessage& WithMetadataFrom(const olvt::LogEntry& entry);
  // Appends ": <errno text> [<errno>]" at Flush, from the errno saved at
  // construction.
  LogMessage& WithPerror();
  // Also (or only) delivers to `sink`, which must outlive the message. A
  // null sink ends the process.
  LogMessage& ToSinkAlso(olvt::LogSink* sink);
  LogMessage& ToSinkOnly(olvt::LogSink* sink);

  // Values through the formatting stream (showbase and boolalpha preset;
  // manipulators streamed earlier apply).
  LogMessage& operator<<(char v);
  LogMessage& operator<<(signed char v);
  LogMessage& operator<<(unsigned char v);
  LogMessage& operator<<(short v);
  LogMessage& operator<<(unsigned short v);
  LogMessage& operator<<(int v);
  LogMessage& operator<<(unsigned int v);
  LogMessage& operator<<(long v);
  LogMessage& operator<<(unsigned long v);
  LogMessage& operator<<(long long v);
  LogMessage& operator<<(unsigned long long v);
  LogMessage& operator<<(float v);
  LogMessage& operator<<(double v);
  LogMessage& operator<<(bool v);
  LogMessage& operator<<(void* v);
  LogMessage& operator<<(const void* v);
  // Text, copied straight into the encoding (no width or fill applies).
  LogMessage& operator<<(const std::string& v);
  LogMessage& operator<<(std::string_view v);
  LogMessage& operator<<(const std::wstring& v);
  LogMessage& operator<<(std::wstring_view v);
  LogMessage& operator<<(const wchar_t* v);
  LogMessage& operator<<(wchar_t v);
  LogMessage& operator<<(std::ostream& (*m)(std::ostream& os));
  LogMessage& operator<<(std::ios_base& (*m)(std::ios_base& os));

  // A string literal of the statement: recorded as literal text. (A
  // character array that is not const is ordinary text.) The const char
  // pointer form is an explicit specialisation of the template below, so
  // that a literal prefers the array form.
  template <size_t kSize>
  LogMessage& operator<<(const char (&buf)[kSize]) {
    static_assert(kSize > 0, "a string literal ends in its NUL");
    CopyToEncodedBuffer<kLiteralText>(std::string_view(buf, kSize - 1));
    return *this;
  }
  template <size_t kSize>
  LogMessage& operator<<(char (&buf)[kSize]) {
    return CString(buf);
  }

  // Any other value with an ostream inserter.
  template <typename T>
  LogMessage& operator<<(const T& v) OLVT_ATTRIBUTE_NOINLINE;

  // Renders and delivers the record; for a FATAL record (while
  // ExitOnDFatal() holds) it also ends the process. Called exactly once.
  void Flush();

  // Appends one text value. The (char, count) form appends `count` copies.
  template <StringType str_type>
  void CopyToEncodedBuffer(std::string_view str) OLVT_ATTRIBUTE_NOINLINE;
  template <StringType str_type>
  void CopyToEncodedBuffer(char ch, size_t num) OLVT_ATTRIBUTE_NOINLINE;
  template <StringType str_type>
  void CopyToEncodedBuffer(std::wstring_view str) OLVT_ATTRIBUTE_NOINLINE;
  // Appends one value made of a typed field and its text.
  template <StringType str_type>
  void CopyToEncodedBufferWithStructuredProtoField(
      StructuredProtoField field, std::string_view str) OLVT_ATTRIBUTE_NOINLINE;

 protected:
  // True for a FATAL record while ExitOnDFatal() holds.
  bool IsFatal() const;
  void SetFailQuietly();
  // Sets the abort-trace suppression mark, dumps coverage data when the
  // process has the coverage runtime, then aborts.
  [[noreturn]] static void FailWithoutStackTrace();
  // _exit(1).
  [[noreturn]] static void FailQuietly();
  // For a FATAL message whose record never reached the sinks (a streamed
  // value threw): writes the text so far in one raw line and ends the
  // process. Returns when the record was delivered.
  void DieIfUndelivered();

 private:
  struct LogMessageData;
  class OstreamView;

  LogMessage& CString(const char* v);
  void SendToLog();
  void PrepareToDie();
  void Die();
  void LogBacktraceIfNeeded();
  olvt::Span<char>& EncodedRemaining();
  std::ostream& FormattingStream();

  // Saved at construction, restored at destruction.
  int errno_saver_;
  std::unique_ptr<LogMessageData> data_;
};

// Writes a value through an ostream into the message's encoding, with no
// allocation: the put area is the encoded buffer's free tail.
class LogMessage::OstreamView final : public std::streambuf {
 public:
  explicit OstreamView(LogMessageData& message_data);
  ~OstreamView() override;
  OstreamView(const OstreamView&) = delete;
  OstreamView& operator=(const OstreamView&) = delete;
  std::ostream& stream();

 private:
  LogMessageData& data_;
  olvt::Span<char> encoded_remaining_copy_;
  olvt::Span<char> message_start_;
  olvt::Span<char> string_start_;
};

template <typename T>
LogMessage& LogMessage::operator<<(const T& v) {
  OstreamView view(*data_);
  view.stream() << v;
  return *this;
}

// Null pointers stream "(null)".
template <>
LogMessage& LogMessage::operator<< <const char*>(const char* const& v);
template <>
LogMessage& LogMessage::operator<< <char*>(char* const& v);

extern template void LogMessage::CopyToEncodedBuffer<LogMessage::kLiteralText>(
    std::string_view str);
extern template void LogMessage::CopyToEncodedBuffer<LogMessage::kOtherText>(
    std::string_view str);
extern template void LogMessage::CopyToEncodedBuffer<LogMessage::kLiteralText>(
    char ch, size_t num);
extern template void LogMessage::CopyToEncodedBuffer<LogMessage::kOtherText>(
    char ch, size_t num);
extern template void LogMessage::CopyToEncodedBuffer<LogMessage::kLiteralText>(
    std::wstring_view str);
extern template void LogMessage::CopyToEncodedBuffer<LogMessage::kOtherText>(
    std::wstring_view str);
extern template void LogMessage::CopyToEncodedBufferWithStructuredProtoField<
    LogMessage::kLiteralText>(StructuredProtoField field, std::string_view str);
extern template void LogMessage::CopyToEncodedBufferWithStructuredProtoField<
    LogMessage::kOtherText>(StructuredProtoField field, std::string_view str);

// The FATAL messages. None of their destructors delivers anything; each
// ends the process (Flush has normally done so already).
class LogMessageFatal final : public LogMessage {
 public:
  LogMessageFatal(const char* file, int line) OLVT_ATTRIBUTE_COLD;
  // Streams "Check failed: ", the failure text and " ".
  LogMessageFatal(const char* file, int line,
                  const char* failure_msg) OLVT_ATTRIBUTE_COLD;
  [[noreturn]] ~LogMessageFatal();
};

class LogMessageDebugFatal final : public LogMessage {
 public:
  LogMessageDebugFatal(const char* file, int line) OLVT_ATTRIBUTE_COLD;
  [[noreturn]] ~LogMessageDebugFatal();
};

// Quiet: no stack trace, one delivery, exit status 1.
class LogMessageQuietlyFatal final : public LogMessage {
 public:
  LogMessageQuietlyFatal(const char* file, int line) OLVT_ATTRIBUTE_COLD;
  LogMessageQuietlyFatal(const char* file, int line,
                         const char* failure_msg) OLVT_ATTRIBUTE_COLD;
  [[noreturn]] ~LogMessageQuietlyFatal();
};

class LogMessageQuietlyDebugFatal final : public LogMessage {
 public:
  LogMessageQuietlyDebugFatal(const char* file, int line) OLVT_ATTRIBUTE_COLD;
  [[noreturn]] ~LogMessageQuietlyDebugFatal();
};

}  // namespace log_internal
OLVT_NAMESPACE_END
}  // namespace olvt

// Receives the first FATAL record of the process before any sink does. The
// library's definition is weak and does nothing; an application replaces
// it by defining the same function.
extern "C" OLVT_ATTRIBUTE_VISIBILITY_DEFAULT void OLVT_INTERNAL_C_SYMBOL(
    OlvtInternalOnFatalLogMessage)(const olvt::LogEntry& entry);

#endif  // OLVT_LOG_INTERNAL_LOG_MESSAGE_H_
