// The global sink set under concurrent delivery, registration and removal.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/log/globals.h"
#include "olvt/log/initialize.h"
#include "olvt/log/internal/log_sink_set.h"
#include "olvt/log/log_sink.h"
#include "olvt/log/testing/entry_builder.h"

namespace {

using olvt::LogSeverity;
using olvt::log_internal::LogEntryTestPeer;
using olvt::log_internal::LogToSinks;

// Checks that a sink registered throughout misses no record and no flush while another comes and
// goes. Four threads deliver through LogToSinks and flush now and then, while a fifth adds and
// removes a short-lived sink. The counters are atomic because deliveries hold the set's lock
// shared, so several threads can be inside one sink at once.
class CountingSink : public olvt::LogSink {
 public:
  void Send(const olvt::LogEntry&) override { ++sends; }
  void Flush() override { ++flushes; }
  std::atomic<int> sends{0};
  std::atomic<int> flushes{0};
};

void Make(LogEntryTestPeer& peer, LogSeverity severity, std::string_view msg) {
  peer.SetFile("dir/a.cc", "a.cc", 5);
  peer.SetSeverity(severity);
  peer.SetText("I0000 00:00:00.000000       1 a.cc:5] ", msg);
}

// Deliveries from several threads while others add and remove sinks.
TEST(LogSinkSetStressTest, ConcurrentDeliveryAndRegistration) {
  olvt::SetStderrThreshold(olvt::LogSeverityAtLeast::kInfinity);
  olvt::InitializeLog();
  CountingSink steady;
  olvt::log_internal::AddLogSink(&steady);
  constexpr int kThreads = 4;
  constexpr int kRecords = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([] {
      LogEntryTestPeer peer;
      Make(peer, LogSeverity::kInfo, "s");
      for (int i = 0; i < kRecords; ++i) {
        LogToSinks(peer.entry(), {}, false);
        if (i % 100 == 0) olvt::log_internal::FlushLogSinks();
      }
    });
  }
  threads.emplace_back([] {
    for (int i = 0; i < 500; ++i) {
      // Destroyed right after RemoveLogSink, whose exclusive lock waits for deliveries that may
      // still be using the sink.
      CountingSink transient;
      olvt::log_internal::AddLogSink(&transient);
      olvt::log_internal::RemoveLogSink(&transient);
    }
  });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(steady.sends, kThreads * kRecords);
  // Each thread flushes at i = 0, 100, up to 1900, which is 20 times, so four threads give 80.
  EXPECT_EQ(steady.flushes, kThreads * kRecords / 100);
}

}  // namespace
