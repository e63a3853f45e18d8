// Stack capture through an installed unwinder against its peer: GetStackTrace
// with the backtrace()-based unwinder against calling the C library's
// backtrace() directly, so the difference is the capture path's own cost.
// Also the capture without an unwinder, and a whole stack dump.
//
//   build/bench/bench/debugging_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true

#include <execinfo.h>

#include "benchmark/benchmark.h"
#include "olvt/base/attributes.h"
#include "olvt/debugging/internal/examine_stack.h"
#include "olvt/debugging/stacktrace.h"
#include "olvt/debugging/testing/backtrace_unwinder.h"

namespace {

constexpr int kMaxFrames = 64;

// Runs `body` below `frames` extra stack frames, so that captures of up to
// kMaxFrames frames find that many to walk.
template <typename Body>
OLVT_ATTRIBUTE_NOINLINE int AtDepth(int frames, Body& body) {
  if (frames <= 0) {
    body();
    return 0;
  }
  // Not a tail call: each level keeps its frame.
  return AtDepth(frames - 1, body) + 1;
}

void BM_GetStackTrace_BacktraceUnwinder(benchmark::State& state) {
  olvt::debugging_internal::InstallBacktraceUnwinder();
  const int depth = static_cast<int>(state.range(0));
  void* pcs[kMaxFrames];
  auto body = [&] {
    for (auto _ : state) {
      benchmark::DoNotOptimize(olvt::GetStackTrace(pcs, depth, 0));
      benchmark::ClobberMemory();
    }
  };
  AtDepth(kMaxFrames, body);
  olvt::SetStackUnwinder(nullptr);
}
BENCHMARK(BM_GetStackTrace_BacktraceUnwinder)->Arg(8)->Arg(32)->Arg(64);

void BM_backtrace(benchmark::State& state) {
  olvt::debugging_internal::WarmUpBacktrace();
  const int depth = static_cast<int>(state.range(0));
  void* pcs[kMaxFrames];
  auto body = [&] {
    for (auto _ : state) {
      benchmark::DoNotOptimize(backtrace(pcs, depth));
      benchmark::ClobberMemory();
    }
  };
  AtDepth(kMaxFrames, body);
}
BENCHMARK(BM_backtrace)->Arg(8)->Arg(32)->Arg(64);

void BM_GetStackTrace_NoUnwinder(benchmark::State& state) {
  olvt::SetStackUnwinder(nullptr);
  void* pcs[kMaxFrames];
  for (auto _ : state) {
    benchmark::DoNotOptimize(olvt::GetStackTrace(pcs, kMaxFrames, 0));
  }
}
BENCHMARK(BM_GetStackTrace_NoUnwinder);

void CountBytes(const char* text, void* arg) {
  for (const char* p = text; *p != '\0'; ++p) ++*static_cast<size_t*>(arg);
}

void BM_DumpStackTrace_BacktraceUnwinder(benchmark::State& state) {
  olvt::debugging_internal::InstallBacktraceUnwinder();
  size_t bytes = 0;
  for (auto _ : state) {
    olvt::debugging_internal::DumpStackTrace(0, 32, false, CountBytes, &bytes);
  }
  benchmark::DoNotOptimize(bytes);
  olvt::SetStackUnwinder(nullptr);
}
BENCHMARK(BM_DumpStackTrace_BacktraceUnwinder);

}  // namespace

BENCHMARK_MAIN();
