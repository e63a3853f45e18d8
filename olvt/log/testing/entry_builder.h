// Test support: builds an olvt::LogEntry by hand, as a log message would,
// for tests of sinks and of the entry printer.
//
//   olvt::log_internal::LogEntryTestPeer peer;
//   peer.SetSeverity(olvt::LogSeverity::kWarning);
//   peer.SetText("W0101 00:00:00.000000       1 a.cc:1] ", "hello");
//   sink.Send(peer.entry());

#ifndef OLVT_LOG_TESTING_ENTRY_BUILDER_H_
#define OLVT_LOG_TESTING_ENTRY_BUILDER_H_

#include <string>
#include <string_view>
#include <utility>

#include "olvt/base/config.h"
#include "olvt/base/log_severity.h"
#include "olvt/base/span.h"
#include "olvt/log/log_entry.h"
#include "olvt/time/time.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace log_internal {

class LogEntryTestPeer {
 public:
  LogEntryTestPeer() { SetText("", ""); }
  LogEntryTestPeer(const LogEntryTestPeer&) = delete;
  LogEntryTestPeer& operator=(const LogEntryTestPeer&) = delete;

  const olvt::LogEntry& entry() const { return entry_; }

  void SetFile(std::string_view full, std::string_view base, int line) {
    full_ = std::string(full);
    base_ = std::string(base);
    entry_.full_filename_ = full_;
    entry_.base_filename_ = base_;
    entry_.line_ = line;
  }
  void SetSeverity(olvt::LogSeverity severity) { entry_.severity_ = severity; }
  void SetVerbosity(int verbosity) { entry_.verbose_level_ = verbosity; }
  void SetTimestamp(olvt::Time t) { entry_.timestamp_ = t; }
  void SetTid(int tid) { entry_.tid_ = tid; }
  // The text line: `prefix` (empty for none), `message`, '\n' and '\0'.
  void SetText(std::string_view prefix, std::string_view message) {
    text_ = std::string(prefix) + std::string(message) + '\n';
    text_.push_back('\0');
    entry_.prefix_ = !prefix.empty();
    entry_.prefix_len_ = prefix.size();
    entry_.text_message_with_prefix_and_newline_and_nul_ =
        olvt::Span<char>(&text_[0], text_.size());
  }
  void SetEncoding(std::string encoding) {
    encoding_ = std::move(encoding);
    entry_.encoding_ = encoding_;
  }
  void SetStackTrace(std::string trace) {
    entry_.stacktrace_ = std::move(trace);
  }

 private:
  std::string full_, base_, text_, encoding_;
  olvt::LogEntry entry_;
};

}  // namespace log_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_LOG_TESTING_ENTRY_BUILDER_H_
