// Durations and the clock against their standard peers: Duration addition,
// subtraction, multiplication by an int64, division by a Duration and
// ToInt64Nanoseconds against std::chrono::nanoseconds (which does not
// saturate), and olvt::Now against clock_gettime(CLOCK_REALTIME) and
// system_clock::now().
//
//   build/bench/bench/time_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true

#include <time.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <ratio>

#include "benchmark/benchmark.h"
#include "olvt/time/clock.h"
#include "olvt/time/time.h"

namespace {

using std::chrono::nanoseconds;

// Operands cycle through a small table so that nothing folds to a
// constant; all are non-negative spans below 2^33 seconds, the 64-bit
// paths that matter most.
constexpr int kOperands = 64;

// The generator starts from a constant, so each call returns the same 64 values and both sides of
// a comparison work on equal operands.
std::array<int64_t, kOperands> Nanos() {
  std::array<int64_t, kOperands> values{};
  // The state must not be zero: shifts and xors of zero give zero, and every value would then be
  // 0.
  uint64_t x = 88172645463325252u;  // xorshift64
  for (int64_t& v : values) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // Values stay below 2^52 ns, about 4.5 million seconds or 52 days. The sum of two, or four
    // times one, is still far from the int64_t limit, so the chrono side, which does not saturate,
    // cannot overflow.
    v = static_cast<int64_t>(x % (uint64_t{1} << 52));
  }
  return values;
}

// D has to be named by the caller because it cannot be deduced from make. It must also be default
// constructible, since the array is filled after it is created.
template <typename D, typename Make>
std::array<D, kOperands> Table(Make make) {
  std::array<D, kOperands> out{};
  const auto nanos = Nanos();
  for (int i = 0; i < kOperands; ++i) out[i] = make(nanos[i]);
  return out;
}

// Applies op to each operand and the next one, cycling through the table.
template <typename D, typename Op>
void PairwiseLoop(benchmark::State& state, const std::array<D, kOperands>& a,
                  Op op) {
  D result{};
  int i = 0;
  for (auto _ : state) {
    // The modulo pairs the last operand, 63, with operand 0, so the read never leaves the table.
    result = op(a[i], a[(i + 1) % kOperands]);
    benchmark::DoNotOptimize(result);
    i = (i + 1) % kOperands;
  }
}

std::array<olvt::Duration, kOperands> OlvtNanos() {
  return Table<olvt::Duration>([](int64_t n) { return olvt::Nanoseconds(n); });
}

std::array<nanoseconds, kOperands> ChronoNanos() {
  return Table<nanoseconds>([](int64_t n) { return nanoseconds(n); });
}

void BM_Add_Olvt(benchmark::State& state) {
  PairwiseLoop(state, OlvtNanos(), std::plus<>());
}
BENCHMARK(BM_Add_Olvt);

void BM_Add_Chrono(benchmark::State& state) {
  PairwiseLoop(state, ChronoNanos(), std::plus<>());
}
BENCHMARK(BM_Add_Chrono);

void BM_Sub_Olvt(benchmark::State& state) {
  // Neighbours in the table are in no order, so the differences come out both positive and
  // negative.
  PairwiseLoop(state, OlvtNanos(), std::minus<>());
}
BENCHMARK(BM_Sub_Olvt);

void BM_Sub_Chrono(benchmark::State& state) {
  PairwiseLoop(state, ChronoNanos(), std::minus<>());
}
BENCHMARK(BM_Sub_Chrono);

void BM_MulInt64_Olvt(benchmark::State& state) {
  // The remainder keeps each operand under one second, so three times it stays below 3 seconds.
  const auto a = Table<olvt::Duration>(
      [](int64_t n) { return olvt::Nanoseconds(n % 1000000000); });
  olvt::Duration product;
  int i = 0;
  int64_t r = 3;
  for (auto _ : state) {
    // r is passed as a modifiable variable, so the compiler must assume that it may have changed.
    // It stays 3, but the multiplication cannot be reduced to one by a known constant.
    benchmark::DoNotOptimize(r);
    product = a[i] * r;
    benchmark::DoNotOptimize(product);
    i = (i + 1) % kOperands;
  }
}
BENCHMARK(BM_MulInt64_Olvt);

void BM_MulInt64_Chrono(benchmark::State& state) {
  const auto a =
      Table<nanoseconds>([](int64_t n) { return nanoseconds(n % 1000000000); });
  nanoseconds product;
  int i = 0;
  int64_t r = 3;
  for (auto _ : state) {
    benchmark::DoNotOptimize(r);
    product = a[i] * r;
    benchmark::DoNotOptimize(product);
    i = (i + 1) % kOperands;
  }
}
BENCHMARK(BM_MulInt64_Chrono);

// Division by 1 ns (arg 0) and by 1 s (arg 1): both 64-bit fast paths.
void BM_DivDuration_Olvt(benchmark::State& state) {
  const auto a =
      Table<olvt::Duration>([](int64_t n) { return olvt::Nanoseconds(n); });
  // The unit is picked once before the loop, so the choice is not timed with the divisions.
  const olvt::Duration unit =
      state.range(0) == 0 ? olvt::Nanoseconds(1) : olvt::Seconds(1);
  int64_t q;
  int i = 0;
  for (auto _ : state) {
    // The quotient is a whole number: below 2^52 for the 1 ns unit, and at most 4503599 for the 1
    // s unit.
    q = a[i] / unit;
    benchmark::DoNotOptimize(q);
    i = (i + 1) % kOperands;
  }
}
BENCHMARK(BM_DivDuration_Olvt)->Arg(0)->Arg(1);

void BM_DivDuration_Chrono(benchmark::State& state) {
  const auto a = Table<nanoseconds>([](int64_t n) { return nanoseconds(n); });
  const nanoseconds unit =
      state.range(0) == 0 ? nanoseconds(1) : nanoseconds(1000000000);
  int64_t q;
  int i = 0;
  for (auto _ : state) {
    // Dividing one chrono duration by another gives a plain count with the fraction dropped, the
    // counterpart of the Duration quotient.
    q = a[i] / unit;
    benchmark::DoNotOptimize(q);
    i = (i + 1) % kOperands;
  }
}
BENCHMARK(BM_DivDuration_Chrono)->Arg(0)->Arg(1);

void BM_ToInt64Nanoseconds_Olvt(benchmark::State& state) {
  const auto a =
      Table<olvt::Duration>([](int64_t n) { return olvt::Nanoseconds(n); });
  int64_t n;
  int i = 0;
  for (auto _ : state) {
    n = olvt::ToInt64Nanoseconds(a[i]);
    benchmark::DoNotOptimize(n);
    i = (i + 1) % kOperands;
  }
}
BENCHMARK(BM_ToInt64Nanoseconds_Olvt);

// The same quarter-nanosecond count as a chrono duration, cast down.
void BM_ToInt64Nanoseconds_Chrono(benchmark::State& state) {
  using Ticks = std::chrono::duration<int64_t, std::ratio<1, 4000000000>>;
  // Four ticks make one nanosecond, so n = 5 is stored as 20 ticks and the cast divides back to 5.
  // The product is below 2^54 and fits.
  const auto a = Table<Ticks>([](int64_t n) { return Ticks(n * 4); });
  int64_t n;
  int i = 0;
  for (auto _ : state) {
    n = std::chrono::duration_cast<nanoseconds>(a[i]).count();
    benchmark::DoNotOptimize(n);
    i = (i + 1) % kOperands;
  }
}
BENCHMARK(BM_ToInt64Nanoseconds_Chrono);

void BM_Now_Olvt(benchmark::State& state) {
  for (auto _ : state) {
    // The three clock benchmarks have no input table; keeping the returned time stops the call
    // from being discarded.
    benchmark::DoNotOptimize(olvt::Now());
  }
}
BENCHMARK(BM_Now_Olvt);

void BM_Now_ClockGettime(benchmark::State& state) {
  for (auto _ : state) {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // The whole struct is kept, so both the seconds and the nanoseconds must be written.
    benchmark::DoNotOptimize(ts);
  }
}
BENCHMARK(BM_Now_ClockGettime);

void BM_Now_SystemClock(benchmark::State& state) {
  for (auto _ : state) {
    // The time point is kept as returned, without conversion to another unit, so only the clock
    // read is timed.
    benchmark::DoNotOptimize(std::chrono::system_clock::now());
  }
}
BENCHMARK(BM_Now_SystemClock);

}  // namespace

BENCHMARK_MAIN();
