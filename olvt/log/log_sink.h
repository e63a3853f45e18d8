// The interface of a log sink, which receives finished log records. Derive
// from it and name an instance in each logging statement whose records it
// should receive (olvt/log/log.h): .ToSinkAlso(&sink) sends the record to
// the global sinks too (standard error and the platform log), and
// .ToSinkOnly(&sink) to this sink alone. No public call adds a sink to the
// global set. Send may be called from several threads at once.
//
//   class LineCollector : public olvt::LogSink {
//    public:
//     void Send(const olvt::LogEntry& entry) override {
//       lines_.emplace_back(entry.text_message_with_prefix_and_newline());
//     }
//     std::vector<std::string> lines_;
//   };

#ifndef OLVT_LOG_LOG_SINK_H_
#define OLVT_LOG_LOG_SINK_H_

#include "olvt/base/config.h"
#include "olvt/log/log_entry.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

class LogSink {
 public:
  virtual ~LogSink() = default;

  // Receives one record; `entry` is valid only during the call.
  virtual void Send(const olvt::LogEntry& entry) = 0;

  // Writes out whatever the sink buffers; does nothing by default.
  virtual void Flush() {}

 protected:
  LogSink() = default;
  LogSink(const LogSink&) = default;
  LogSink& operator=(const LogSink&) = default;

 private:
  // Anchors the class's virtual table in its library.
  virtual void KeyFunction() const;
};

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_LOG_LOG_SINK_H_
