// A finished log record as a sink receives it: the metadata, the text line
// (prefix, message, newline) and the record's wire encoding. An entry is
// lent to a sink for one Send call; its texts point into the message that
// built it and must not be kept.
//
//   class CountingSink : public olvt::LogSink {
//    public:
//     void Send(const olvt::LogEntry& entry) override {
//       if (entry.log_severity() >= olvt::LogSeverity::kWarning) ++warnings_;
//       last_ = std::string(entry.text_message());
//     }
//     int warnings_ = 0;
//     std::string last_;
//   };

#ifndef OLVT_LOG_LOG_ENTRY_H_
#define OLVT_LOG_LOG_ENTRY_H_

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "olvt/base/config.h"
#include "olvt/base/log_severity.h"
#include "olvt/base/span.h"
#include "olvt/time/time.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

namespace log_internal {
class LogEntryTestPeer;
class LogMessage;
}  // namespace log_internal

class LogEntry final {
 public:
  using tid_t = int;

  // The verbosity of a record that is not a verbose one.
  static constexpr int kNoVerbosityLevel = -1;

  LogEntry(const LogEntry&) = delete;
  LogEntry& operator=(const LogEntry&) = delete;

  // The source file exactly as the logging statement named it, and the
  // part after its last '/'.
  std::string_view source_filename() const { return full_filename_; }
  std::string_view source_basename() const { return base_filename_; }
  int source_line() const { return line_; }

  // Whether the text line carries a prefix.
  bool prefix() const { return prefix_; }
  olvt::LogSeverity log_severity() const { return severity_; }
  int verbosity() const { return verbose_level_; }
  olvt::Time timestamp() const { return timestamp_; }
  tid_t tid() const { return tid_; }

  // The text line in its forms. The buffer ends in '\n' and '\0'.
  std::string_view text_message_with_prefix_and_newline() const {
    return std::string_view(
        text_message_with_prefix_and_newline_and_nul_.data(),
        text_message_with_prefix_and_newline_and_nul_.size() - 1);
  }
  std::string_view text_message_with_prefix() const {
    return std::string_view(
        text_message_with_prefix_and_newline_and_nul_.data(),
        text_message_with_prefix_and_newline_and_nul_.size() - 2);
  }
  std::string_view text_message_with_newline() const {
    return std::string_view(
        text_message_with_prefix_and_newline_and_nul_.data() + prefix_len_,
        text_message_with_prefix_and_newline_and_nul_.size() - prefix_len_ - 1);
  }
  std::string_view text_message() const {
    return std::string_view(
        text_message_with_prefix_and_newline_and_nul_.data() + prefix_len_,
        text_message_with_prefix_and_newline_and_nul_.size() - prefix_len_ - 2);
  }
  const char* text_message_with_prefix_and_newline_c_str() const {
    return text_message_with_prefix_and_newline_and_nul_.data();
  }

  // The record's binary encoding (log record wire format).
  std::string_view encoded_message() const { return encoding_; }

  // Empty, or the stack trace attached to a fatal record.
  std::string_view stacktrace() const { return stacktrace_; }

 private:
  LogEntry() = default;

  std::string_view full_filename_;
  std::string_view base_filename_;
  int line_ = 0;
  bool prefix_ = false;
  olvt::LogSeverity severity_ = olvt::LogSeverity::kInfo;
  int verbose_level_ = kNoVerbosityLevel;
  olvt::Time timestamp_;
  tid_t tid_ = 0;
  olvt::Span<char> text_message_with_prefix_and_newline_and_nul_;
  size_t prefix_len_ = 0;
  std::string_view encoding_;
  std::string stacktrace_;

  friend class log_internal::LogEntryTestPeer;
  friend class log_internal::LogMessage;
  friend void PrintTo(const LogEntry& entry, std::ostream* os);
};

// Prints every field of the entry, the text line with markers under its
// parts and the decoded encoding (for test failure messages).
void PrintTo(const LogEntry& entry, std::ostream* os);

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_LOG_LOG_ENTRY_H_
