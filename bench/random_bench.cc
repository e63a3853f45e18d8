// Random numbers against their peers: the portable Randen permutation in
// bytes per second; 64-bit draws from olvt::BitGen against std::mt19937_64
// and pcg64; the entropy pools against the getrandom system call; and the
// two distributions against their std counterparts.
//
//   build/bench/bench/random_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true

#include <sys/random.h>

#include <cstdint>
#include <random>
#include <vector>

#include "benchmark/benchmark.h"
#include "olvt/random/discrete_distribution.h"
#include "olvt/random/gaussian_distribution.h"
#include "olvt/random/internal/entropy_pool.h"
#include "olvt/random/internal/randen_slow.h"
#include "olvt/random/random.h"

#if defined(OLVT_BENCH_HAVE_PCG)
#include "pcg_random.hpp"
#endif

namespace {

namespace ri = olvt::random_internal;

// The state is not reset between passes, so each permutation starts from what the one before it
// left. The keys are fetched once, outside the timed loop.
void BM_RandenSlowGenerate(benchmark::State& state) {
  alignas(16) unsigned char randen_state[ri::RandenTraits::kStateBytes] = {};
  const void* keys = ri::RandenSlow::GetKeys();
  for (auto _ : state) {
    ri::RandenSlow::Generate(keys, randen_state);
    benchmark::DoNotOptimize(randen_state);
  }
  // Each permutation yields the 240 rate bytes.
  state.SetBytesProcessed(state.iterations() * ri::RandenTraits::kSeedBytes);
}
BENCHMARK(BM_RandenSlowGenerate);

// Adds up the draws so that each one is used without a barrier inside the loop; the unsigned sum
// may wrap, which is well defined. The engine comes by reference and is built by the caller, so
// seeding is not timed.
template <typename Engine>
void Draw64(benchmark::State& state, Engine& engine) {
  uint64_t sum = 0;
  for (auto _ : state) {
    sum += engine();
  }
  benchmark::DoNotOptimize(sum);
  // Eight bytes a draw holds only for engines that return 64 bits; a 32-bit engine would show
  // twice its real rate.
  state.SetBytesProcessed(state.iterations() * 8);
}

void BM_Draw64_OlvtBitGen(benchmark::State& state) {
  olvt::BitGen gen;
  Draw64(state, gen);
}
BENCHMARK(BM_Draw64_OlvtBitGen);

void BM_Draw64_StdMt19937_64(benchmark::State& state) {
  std::mt19937_64 engine(42);
  Draw64(state, engine);
}
BENCHMARK(BM_Draw64_StdMt19937_64);

#if defined(OLVT_BENCH_HAVE_PCG)
void BM_Draw64_Pcg64(benchmark::State& state) {
  pcg64 engine(42);
  Draw64(state, engine);
}
BENCHMARK(BM_Draw64_Pcg64);
#endif

// The size argument must not exceed the 64 bytes of the buffer; the registered sizes are 8 and 32.
void BM_Entropy_OlvtRandenPool(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0));
  unsigned char buffer[64];
  for (auto _ : state) {
    ri::GetEntropyFromRandenPool(buffer, bytes);
    benchmark::DoNotOptimize(buffer);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Entropy_OlvtRandenPool)->Arg(8)->Arg(32);

void BM_Entropy_Getrandom(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0));
  unsigned char buffer[64];
  for (auto _ : state) {
    // getrandom returns the count written or -1. Comparing as signed catches both a failure and a
    // short read. SkipWithError does not leave the loop by itself, hence the break.
    if (getrandom(buffer, bytes, 0) != static_cast<ssize_t>(bytes)) {
      state.SkipWithError("getrandom failed");
      break;
    }
    benchmark::DoNotOptimize(buffer);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Entropy_Getrandom)->Arg(8)->Arg(32);

// Both sides of a comparison draw from the same kind of generator with the same seed sequence, so
// only the distribution differs. The distribution comes by reference, which lets any value it
// caches carry over to the next call.
template <typename Dist>
void Sample(benchmark::State& state, Dist& dist) {
  std::seed_seq seq{1};
  olvt::BitGen gen(seq);
  double sum = 0;
  for (auto _ : state) {
    sum += dist(gen);
  }
  benchmark::DoNotOptimize(sum);
}

void BM_Gaussian_Olvt(benchmark::State& state) {
  olvt::gaussian_distribution<double> dist;
  Sample(state, dist);
}
BENCHMARK(BM_Gaussian_Olvt);

void BM_Gaussian_StdNormal(benchmark::State& state) {
  std::normal_distribution<double> dist;
  Sample(state, dist);
}
BENCHMARK(BM_Gaussian_StdNormal);

std::vector<double> Weights() {
  std::vector<double> weights(100);
  // The weights cycle through 1 to 7 and need not add up to 1: 14 full cycles of 28 plus 1 and 2
  // make 395, so index 6 is drawn with probability 7/395.
  for (size_t i = 0; i < weights.size(); ++i) weights[i] = 1.0 + i % 7;
  return weights;
}

void BM_Discrete_Olvt(benchmark::State& state) {
  const std::vector<double> w = Weights();
  // Any lookup structure the constructor makes is built before the loop, so only drawing is timed.
  olvt::discrete_distribution<int> dist(w.begin(), w.end());
  Sample(state, dist);
}
BENCHMARK(BM_Discrete_Olvt);

void BM_Discrete_Std(benchmark::State& state) {
  const std::vector<double> w = Weights();
  std::discrete_distribution<int> dist(w.begin(), w.end());
  Sample(state, dist);
}
BENCHMARK(BM_Discrete_Std);

}  // namespace
BENCHMARK_MAIN();
