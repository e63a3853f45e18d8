// Error values against their standard-library peers in one run: making and
// copying an error olvt::Status (inlined, with its empty message known at
// compile time or only at run time, and with a message) against a
// std::error_code paired with a std::string message; and olvt::StatusOr<int>
// against std::optional<int> on the OK path (made, tested, read) and on the
// error path.
//
//   build/bench/bench/status_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "benchmark/benchmark.h"
#include "olvt/status/status.h"
#include "olvt/status/statusor.h"

namespace {

// A message long enough to leave the small-string buffer, as real error
// messages do.
constexpr char kMessage[] = "the requested configuration entry is missing";

struct ErrorCodeAndMessage {
  std::error_code code;
  std::string message;
};

void BM_MakeError_Status_NoMessage(benchmark::State& state) {
  for (auto _ : state) {
    olvt::Status s = olvt::NotFoundError("");
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_MakeError_Status_NoMessage);

void BM_MakeError_ErrorCode_NoMessage(benchmark::State& state) {
  for (auto _ : state) {
    ErrorCodeAndMessage e{
        std::make_error_code(std::errc::no_such_file_or_directory),
        std::string()};
    benchmark::DoNotOptimize(e);
  }
}
BENCHMARK(BM_MakeError_ErrorCode_NoMessage);

// The same with an empty message that the compiler cannot see: the test
// of the message is then made on every call.
void BM_MakeError_Status_NoMessageAtRunTime(benchmark::State& state) {
  std::string_view message;
  for (auto _ : state) {
    benchmark::DoNotOptimize(message);
    olvt::Status s = olvt::NotFoundError(message);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_MakeError_Status_NoMessageAtRunTime);

void BM_MakeError_ErrorCode_NoMessageAtRunTime(benchmark::State& state) {
  std::string_view message;
  for (auto _ : state) {
    benchmark::DoNotOptimize(message);
    ErrorCodeAndMessage e{
        std::make_error_code(std::errc::no_such_file_or_directory),
        std::string(message)};
    benchmark::DoNotOptimize(e);
  }
}
BENCHMARK(BM_MakeError_ErrorCode_NoMessageAtRunTime);

void BM_MakeError_Status(benchmark::State& state) {
  for (auto _ : state) {
    olvt::Status s = olvt::NotFoundError(kMessage);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_MakeError_Status);

void BM_MakeError_ErrorCode(benchmark::State& state) {
  for (auto _ : state) {
    ErrorCodeAndMessage e{
        std::make_error_code(std::errc::no_such_file_or_directory),
        std::string(kMessage)};
    benchmark::DoNotOptimize(e);
  }
}
BENCHMARK(BM_MakeError_ErrorCode);

void BM_CopyError_Status(benchmark::State& state) {
  const olvt::Status original = olvt::NotFoundError(kMessage);
  for (auto _ : state) {
    olvt::Status copy = original;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyError_Status);

void BM_CopyError_ErrorCode(benchmark::State& state) {
  const ErrorCodeAndMessage original{
      std::make_error_code(std::errc::no_such_file_or_directory),
      std::string(kMessage)};
  for (auto _ : state) {
    ErrorCodeAndMessage copy = original;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyError_ErrorCode);

// Kept out of line and out of interprocedural analysis, so that each call
// really makes and returns the value. clang++ has no noipa; its noinline
// suffices for these external functions, whose results it does not track.
#if __has_attribute(noipa)
#define OLVT_BENCH_OPAQUE __attribute__((noipa))
#else
#define OLVT_BENCH_OPAQUE __attribute__((noinline))
#endif
OLVT_BENCH_OPAQUE olvt::StatusOr<int> FillStatusOr(int v) { return v; }
OLVT_BENCH_OPAQUE std::optional<int> FillOptional(int v) { return v; }
OLVT_BENCH_OPAQUE olvt::StatusOr<int> FailStatusOr() {
  return olvt::NotFoundError("");
}
OLVT_BENCH_OPAQUE std::optional<int> FailOptional() { return std::nullopt; }

void BM_OkPath_StatusOr(benchmark::State& state) {
  int v = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(v);
    olvt::StatusOr<int> r = FillStatusOr(v);
    if (r.ok()) v = *r;
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_OkPath_StatusOr);

void BM_OkPath_Optional(benchmark::State& state) {
  int v = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(v);
    std::optional<int> r = FillOptional(v);
    if (r.has_value()) v = *r;
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_OkPath_Optional);

void BM_ErrorPath_StatusOr(benchmark::State& state) {
  for (auto _ : state) {
    olvt::StatusOr<int> r = FailStatusOr();
    benchmark::DoNotOptimize(r.ok());
  }
}
BENCHMARK(BM_ErrorPath_StatusOr);

void BM_ErrorPath_Optional(benchmark::State& state) {
  for (auto _ : state) {
    std::optional<int> r = FailOptional();
    benchmark::DoNotOptimize(r.has_value());
  }
}
BENCHMARK(BM_ErrorPath_Optional);

}  // namespace

BENCHMARK_MAIN();
