// Logging statements from many threads at once: each record arrives whole
// and exactly once, rate-limited statements share their state without
// logging more often than their counts allow, and verbose statements
// follow a level that changes meanwhile.

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/flags/commandlineflag.h"
#include "olvt/flags/flag.h"
#include "olvt/log/flags.h"
#include "olvt/log/globals.h"
#include "olvt/log/internal/vlog_config.h"
#include "olvt/log/log.h"
#include "olvt/log/testing/capture_sink.h"

namespace {

using olvt::log_internal::CaptureSink;

constexpr int kThreads = 8;
constexpr int kIterations = 2000;

TEST(LogStatementsStressTest, ConcurrentStatements) {
  CaptureSink all, every_n, first_n, verbose;
  std::atomic<bool> stop{false};
  std::thread toggler([&] {
    for (int i = 0; !stop.load(); ++i) {
      olvt::log_internal::UpdateGlobalVLogLevel(i % 2);
      std::this_thread::yield();
    }
    olvt::log_internal::UpdateGlobalVLogLevel(0);
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kIterations; ++i) {
        OLVT_LOG(INFO).ToSinkOnly(&all) << "t" << t << " i" << i;
        OLVT_LOG_EVERY_N(INFO, 10).ToSinkOnly(&every_n) << i;
        OLVT_LOG_FIRST_N(INFO, 5).ToSinkOnly(&first_n) << i;
        OLVT_VLOG(1).ToSinkOnly(&verbose) << i;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  stop.store(true);
  toggler.join();

  std::set<std::string> texts;
  for (const auto& r : all.records()) texts.insert(r.text_message);
  EXPECT_EQ(all.records().size(), static_cast<size_t>(kThreads * kIterations));
  EXPECT_EQ(texts.size(), static_cast<size_t>(kThreads * kIterations));
  EXPECT_EQ(texts.count("t3 i1999"), 1u);
  // Lost counts can only repeat a value, so at most one extra record per
  // thread for each multiple the counter passed.
  const size_t total = kThreads * kIterations;
  EXPECT_GE(every_n.records().size(), 1u);
  EXPECT_LE(every_n.records().size(), kThreads * (total / 10 + 1));
  EXPECT_GE(first_n.records().size(), 5u);
  EXPECT_LE(first_n.records().size(), 5u + kThreads);
  for (const auto& r : verbose.records()) EXPECT_EQ(r.verbosity, 1);
}

// Threads set the two string flags whose callbacks commit a change that
// their preparation made before the store, each thread its own values and
// half of them through the flag's text parser, while another logs
// verbosely. Each value's preparation and store happen under the flag's
// data guard and each commit under its callback's mutex, so after every
// round of stores the settings are those of the values the flags hold:
// never one thread's prepared change under another's text.
TEST(LogFlagsStressTest, ConcurrentVModuleAndBacktraceStores) {
  constexpr int kSetters = 4;
  constexpr int kRounds = 20;
  constexpr int kStores = 50;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kSetters; ++t) {
      threads.emplace_back([t] {
        const std::string vmodule =
            "es_stress=" + std::to_string(t) + ",other=1";
        const std::string at = "es_stress.cc:" + std::to_string(t + 1);
        for (int i = 0; i < kStores; ++i) {
          if (t % 2 == 0) {
            olvt::SetFlag(&FLAGS_vmodule, vmodule);
            olvt::SetFlag(&FLAGS_log_backtrace_at, at);
            continue;
          }
          std::string error;
          EXPECT_TRUE(FLAGS_vmodule.Reflect().ParseFrom(vmodule, &error));
          EXPECT_TRUE(FLAGS_log_backtrace_at.Reflect().ParseFrom(at, &error));
        }
      });
    }
    std::atomic<int> enabled{0};
    threads.emplace_back([&enabled] {
      for (int i = 0; i < kStores; ++i) {
        if (olvt::log_internal::VLogLevel("es_stress.cc") >= 0) ++enabled;
      }
    });
    for (std::thread& t : threads) t.join();
    SCOPED_TRACE(round);
    EXPECT_EQ(enabled.load(), kStores);
    const std::string vmodule = olvt::GetFlag(FLAGS_vmodule);
    const int level = vmodule[std::string("es_stress=").size()] - '0';
    EXPECT_EQ(olvt::log_internal::VLogLevel("es_stress.cc"), level) << vmodule;
    const std::string at = olvt::GetFlag(FLAGS_log_backtrace_at);
    const int line = std::stoi(at.substr(at.rfind(':') + 1));
    for (int l = 1; l <= kSetters; ++l) {
      EXPECT_EQ(olvt::log_internal::ShouldLogBacktraceAt("es_stress.cc", l),
                l == line)
          << at;
    }
  }
  olvt::SetFlag(&FLAGS_vmodule, std::string());
  olvt::SetFlag(&FLAGS_log_backtrace_at, std::string());
}

}  // namespace
