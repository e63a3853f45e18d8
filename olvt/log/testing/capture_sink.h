// Test support: a log sink that keeps a copy of every record it receives,
// for tests of the logging statements.
//
//   olvt::log_internal::CaptureSink sink;
//   OLVT_LOG(INFO).ToSinkOnly(&sink) << "hi";
//   EXPECT_EQ(sink.records()[0].text_message, "hi");
//
// As a global sink it sees records from every thread; records() takes a
// snapshot under its lock.

#ifndef OLVT_LOG_TESTING_CAPTURE_SINK_H_
#define OLVT_LOG_TESTING_CAPTURE_SINK_H_

#include <mutex>
#include <string>
#include <vector>

#include "olvt/base/config.h"
#include "olvt/base/log_severity.h"
#include "olvt/log/log_entry.h"
#include "olvt/log/log_sink.h"
#include "olvt/time/time.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace log_internal {

// A copy of what an entry shows while its sink has it.
struct CapturedRecord {
  std::string full_filename;
  std::string base_filename;
  int line = 0;
  bool prefix = false;
  olvt::LogSeverity severity = olvt::LogSeverity::kInfo;
  int verbosity = 0;
  olvt::Time timestamp;
  int tid = 0;
  std::string text_with_prefix_and_newline;
  std::string text_message;
  std::string encoded;
  std::string stacktrace;
};

class CaptureSink final : public olvt::LogSink {
 public:
  void Send(const olvt::LogEntry& entry) override {
    CapturedRecord r;
    r.full_filename = std::string(entry.source_filename());
    r.base_filename = std::string(entry.source_basename());
    r.line = entry.source_line();
    r.prefix = entry.prefix();
    r.severity = entry.log_severity();
    r.verbosity = entry.verbosity();
    r.timestamp = entry.timestamp();
    r.tid = entry.tid();
    r.text_with_prefix_and_newline =
        std::string(entry.text_message_with_prefix_and_newline());
    r.text_message = std::string(entry.text_message());
    r.encoded = std::string(entry.encoded_message());
    r.stacktrace = std::string(entry.stacktrace());
    std::lock_guard<std::mutex> l(mu_);
    records_.push_back(std::move(r));
  }
  void Flush() override {
    std::lock_guard<std::mutex> l(mu_);
    ++flushes_;
  }

  std::vector<CapturedRecord> records() const {
    std::lock_guard<std::mutex> l(mu_);
    return records_;
  }
  int flushes() const {
    std::lock_guard<std::mutex> l(mu_);
    return flushes_;
  }
  void Clear() {
    std::lock_guard<std::mutex> l(mu_);
    records_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<CapturedRecord> records_;
  int flushes_ = 0;
};

}  // namespace log_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_LOG_TESTING_CAPTURE_SINK_H_
