// The logging statements against their peers: one record with a literal
// and an int delivered to a sink that drops it, against spdlog with a null
// sink (libspdlog-dev), fmt::format_to + fwrite to /dev/null (libfmt-dev)
// and std::ostringstream; a disabled verbose statement against a plain
// global compare; FNMatch against glibc's fnmatch(3).
//
// Statements are measured as a program runs them, after
// olvt::InitializeLog(); the row BM_LogStatement_Olvt_BeforeInitializeLog
// keeps the state before it, in which the prefix takes its slow path. It is
// registered first, since initialisation cannot be undone in a process,
// and reports an error instead of a figure when it runs after it.

#include <fnmatch.h>

#include <atomic>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "olvt/log/initialize.h"
#include "olvt/log/internal/fnmatch.h"
#include "olvt/log/internal/globals.h"
#include "olvt/log/internal/vlog_config.h"
#include "olvt/log/log.h"
#include "olvt/log/log_sink.h"

#ifdef OLVT_BENCH_HAVE_SPDLOG
#include <spdlog/logger.h>
#include <spdlog/sinks/null_sink.h>
#endif
#ifdef OLVT_BENCH_HAVE_FMT
#include <fmt/format.h>
#endif

namespace {

class NullSink final : public olvt::LogSink {
 public:
  void Send(const olvt::LogEntry& entry) override {
    benchmark::DoNotOptimize(
        entry.text_message_with_prefix_and_newline_c_str());
  }
};

void LogStatements(benchmark::State& state) {
  NullSink sink;
  int i = 0;
  for (auto _ : state) {
    OLVT_LOG(INFO).ToSinkOnly(&sink) << "request served in " << ++i;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_LogStatement_Olvt_BeforeInitializeLog(benchmark::State& state) {
  if (olvt::log_internal::IsInitialized()) {
    state.SkipWithError("olvt::InitializeLog() already ran in this process");
    return;
  }
  LogStatements(state);
}
BENCHMARK(BM_LogStatement_Olvt_BeforeInitializeLog);

void BM_LogStatement_Olvt(benchmark::State& state) {
  static const bool initialized = [] {
    olvt::InitializeLog();
    return true;
  }();
  benchmark::DoNotOptimize(initialized);
  LogStatements(state);
}
BENCHMARK(BM_LogStatement_Olvt);

#ifdef OLVT_BENCH_HAVE_SPDLOG
void BM_LogStatement_Spdlog(benchmark::State& state) {
  auto sink = std::make_shared<spdlog::sinks::null_sink_st>();
  spdlog::logger logger("bench", sink);
  logger.set_level(spdlog::level::info);
  int i = 0;
  for (auto _ : state) logger.info("request served in {}", ++i);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogStatement_Spdlog);
#endif

#ifdef OLVT_BENCH_HAVE_FMT
void BM_LogStatement_FmtFwrite(benchmark::State& state) {
  FILE* null = std::fopen("/dev/null", "w");
  int i = 0;
  for (auto _ : state) {
    fmt::memory_buffer buf;
    fmt::format_to(std::back_inserter(buf), "request served in {}\n", ++i);
    std::fwrite(buf.data(), 1, buf.size(), null);
  }
  std::fclose(null);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogStatement_FmtFwrite);
#endif

void BM_LogStatement_Ostringstream(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    std::ostringstream os;
    os << "request served in " << ++i << '\n';
    benchmark::DoNotOptimize(os.str());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogStatement_Ostringstream);

// A disabled verbose statement, after its first execution cached the level.
void BM_DisabledVlog_Olvt(benchmark::State& state) {
  olvt::log_internal::UpdateGlobalVLogLevel(0);
  int i = 0;
  for (auto _ : state) {
    OLVT_VLOG(2) << ++i;
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(i);
}
BENCHMARK(BM_DisabledVlog_Olvt);

std::atomic<int> global_verbosity{0};
void BM_DisabledVlog_GlobalCompare(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    if (global_verbosity.load(std::memory_order_relaxed) >= 2) {
      std::printf("%d\n", ++i);
    }
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(i);
}
BENCHMARK(BM_DisabledVlog_GlobalCompare);

// vmodule-style patterns against source file stems and paths.
const std::vector<std::pair<std::string, std::string>>& GlobCases() {
  static const auto* cases =
      new std::vector<std::pair<std::string, std::string>>{
          {"*server*", "src/net/http_server_connection"},
          {"net/*", "src/net/http_server_connection"},
          {"http_?erver", "http_server"},
          {"*_test", "log_message_builder"},
          {"foo*bar*baz", "foo_and_bar_and_more_baz"},
          {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
      };
  return *cases;
}

void BM_Glob_FNMatch(benchmark::State& state) {
  const auto& cases = GlobCases();
  for (auto _ : state) {
    for (const auto& c : cases) {
      benchmark::DoNotOptimize(olvt::log_internal::FNMatch(c.first, c.second));
    }
  }
  state.SetItemsProcessed(state.iterations() * cases.size());
}
BENCHMARK(BM_Glob_FNMatch);

void BM_Glob_Fnmatch3(benchmark::State& state) {
  const auto& cases = GlobCases();
  for (auto _ : state) {
    for (const auto& c : cases) {
      benchmark::DoNotOptimize(fnmatch(c.first.c_str(), c.second.c_str(), 0));
    }
  }
  state.SetItemsProcessed(state.iterations() * cases.size());
}
BENCHMARK(BM_Glob_Fnmatch3);

}  // namespace

BENCHMARK_MAIN();
