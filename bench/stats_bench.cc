// The statistics routines of distribution tests against their peers in
// Boost.Math (erf_inv, gamma_q, gamma_q_inv, ibeta, ibeta_inv) and the
// standard library (std::beta), each over the same fixed table of
// arguments, in nanoseconds per call.
//
//   build/bench/bench/stats_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include "benchmark/benchmark.h"
#include "olvt/random/internal/distribution_test_util.h"

#if defined(OLVT_BENCH_HAVE_BOOST)
#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/erf.hpp>
#include <boost/math/special_functions/gamma.hpp>
#endif

namespace {

namespace ri = olvt::random_internal;

// 1024 cases of each kind, drawn once from a fixed seed.
constexpr size_t kCases = 1024;

// One row serves all the benchmarks, each reading the fields it needs: x is a probability or is
// scaled into an argument, p and q are the beta shapes, and dof is the degrees of freedom.
struct Args {
  double x, p, q;
  int dof;
};

// Built on the first call and then shared, so a routine and its peer see identical arguments. The
// vector lives until the process ends, so no destructor runs at exit.
const std::vector<Args>& Table() {
  static const std::vector<Args>* table = [] {
    auto* t = new std::vector<Args>;
    std::mt19937_64 rng(2025);
    // Staying off 0 and 1 keeps the inverse functions finite: 2 * x - 1, for instance, stays
    // within -0.998 and 0.998.
    std::uniform_real_distribution<double> unit(0.001, 0.999);
    std::uniform_real_distribution<double> shape(0.5, 30.0);
    std::uniform_int_distribution<int> dof(1, 100);
    for (size_t i = 0; i < kCases; ++i) {
      // A braced list is evaluated left to right, so the generator is drawn in the order x, p, q,
      // dof. Reordering the fields would change the whole table.
      t->push_back({unit(rng), shape(rng), shape(rng), dof(rng)});
    }
    return t;
  }();
  return *table;
}

// Runs `f` over the table, one case per iteration.
template <typename F>
void OverTable(benchmark::State& state, F f) {
  // Fetched before the loop, so that the first benchmark to run does not time the building of the
  // table.
  const std::vector<Args>& table = Table();
  size_t i = 0;
  double sum = 0;
  for (auto _ : state) {
    sum += f(table[i]);
    i = (i + 1) % kCases;
  }
  benchmark::DoNotOptimize(sum);
}

void BM_Erfinv_Olvt(benchmark::State& state) {
  OverTable(state, [](const Args& a) { return ri::erfinv(2 * a.x - 1); });
}
BENCHMARK(BM_Erfinv_Olvt);

void BM_ChiSquarePValue_Olvt(benchmark::State& state) {
  OverTable(state, [](const Args& a) {
    // The statistic runs from near 0 to near twice dof, around the distribution's mean, which is
    // dof. With dof 10 and x 0.3 it is 6.
    return ri::ChiSquarePValue(a.dof * 2 * a.x, a.dof);
  });
}
BENCHMARK(BM_ChiSquarePValue_Olvt);

void BM_ChiSquareValue_Olvt(benchmark::State& state) {
  OverTable(state,
            [](const Args& a) { return ri::ChiSquareValue(a.dof, a.x); });
}
BENCHMARK(BM_ChiSquareValue_Olvt);

void BM_Beta_Olvt(benchmark::State& state) {
  OverTable(state, [](const Args& a) { return ri::beta(a.p, a.q); });
}
BENCHMARK(BM_Beta_Olvt);

void BM_Beta_Std(benchmark::State& state) {
  OverTable(state, [](const Args& a) { return std::beta(a.p, a.q); });
}
BENCHMARK(BM_Beta_Std);

void BM_BetaIncomplete_Olvt(benchmark::State& state) {
  // The argument order differs between the calls: x comes first here, but last in
  // BetaIncompleteInv and in both Boost functions.
  OverTable(state,
            [](const Args& a) { return ri::BetaIncomplete(a.x, a.p, a.q); });
}
BENCHMARK(BM_BetaIncomplete_Olvt);

void BM_BetaIncompleteInv_Olvt(benchmark::State& state) {
  OverTable(state,
            [](const Args& a) { return ri::BetaIncompleteInv(a.p, a.q, a.x); });
}
BENCHMARK(BM_BetaIncompleteInv_Olvt);

#if defined(OLVT_BENCH_HAVE_BOOST)
void BM_Erfinv_Boost(benchmark::State& state) {
  OverTable(state,
            [](const Args& a) { return boost::math::erf_inv(2 * a.x - 1); });
}
BENCHMARK(BM_Erfinv_Boost);

// The chi-square upper tail is the regularised upper incomplete gamma
// function Q(dof / 2, x / 2).
void BM_ChiSquarePValue_Boost(benchmark::State& state) {
  OverTable(state, [](const Args& a) {
    // The same statistic as in the Olvt benchmark, halved: dof 10 and x 0.3 give Q(5, 3). Dividing
    // by 2.0 keeps the half of an odd dof, so 5 gives 2.5.
    return boost::math::gamma_q(a.dof / 2.0, a.dof * 2 * a.x / 2);
  });
}
BENCHMARK(BM_ChiSquarePValue_Boost);

void BM_ChiSquareValue_Boost(benchmark::State& state) {
  OverTable(state, [](const Args& a) {
    // gamma_q_inv takes the upper tail, so the lower probability x is passed as 1 - x, and its
    // result is half the chi-square value. With dof 2 and x 0.5 it returns about 0.693, doubled to
    // the median 1.386.
    return 2 * boost::math::gamma_q_inv(a.dof / 2.0, 1 - a.x);
  });
}
BENCHMARK(BM_ChiSquareValue_Boost);

void BM_Beta_Boost(benchmark::State& state) {
  OverTable(state, [](const Args& a) { return boost::math::beta(a.p, a.q); });
}
BENCHMARK(BM_Beta_Boost);

void BM_BetaIncomplete_Boost(benchmark::State& state) {
  OverTable(state,
            [](const Args& a) { return boost::math::ibeta(a.p, a.q, a.x); });
}
BENCHMARK(BM_BetaIncomplete_Boost);

void BM_BetaIncompleteInv_Boost(benchmark::State& state) {
  OverTable(state, [](const Args& a) {
    return boost::math::ibeta_inv(a.p, a.q, a.x);
  });
}
BENCHMARK(BM_BetaIncompleteInv_Boost);
#endif

}  // namespace

BENCHMARK_MAIN();
