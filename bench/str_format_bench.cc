// The formatter core against its peers: %f, %e and %g at the default and at
// 17-digit precision on random doubles through the buffered sink, against
// glibc snprintf and fmt; and InlinedVector<int, 4> and
// InlinedVector<std::string, 4> push_back and copy against a reserved
// std::vector and Boost's small_vector.
//
//   build/bench/bench/str_format_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "olvt/container/inlined_vector.h"
#include "olvt/strings/internal/str_format_float.h"

#ifdef OLVT_BENCH_HAVE_FMT
#include <fmt/format.h>
#endif
#ifdef OLVT_BENCH_HAVE_BOOST
#include <boost/container/small_vector.hpp>
#endif

namespace {

using olvt::str_format_internal::FormatConversionChar;
using olvt::str_format_internal::FormatConversionSpecImpl;
using olvt::str_format_internal::FormatSinkImpl;

// A power of two, so that picking the next input is a mask.
constexpr int kInputs = 4096;

// Random doubles of everyday magnitudes (1e-5 to 1e15) with full
// significands.
const std::vector<double>& Doubles() {
  static const std::vector<double> values = [] {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> exponent(-5, 15);
    std::uniform_real_distribution<double> mantissa(1, 10);
    std::vector<double> v;
    for (int i = 0; i < kInputs; ++i) {
      v.push_back(mantissa(rng) * std::pow(10.0, std::floor(exponent(rng))));
    }
    return v;
  }();
  return values;
}

// The conversion of each benchmark: f, e or g, with precision -1 (the
// default, six) or 17.
FormatConversionSpecImpl Spec(char c, int precision) {
  const FormatConversionChar conv = c == 'f'   ? FormatConversionChar::f
                                    : c == 'e' ? FormatConversionChar::e
                                               : FormatConversionChar::g;
  return FormatConversionSpecImpl(
      conv,
      precision < 0 ? olvt::str_format_internal::Flags::kBasic
                    : olvt::str_format_internal::Flags::kNonBasic,
      olvt::LengthMod::none, -1, precision);
}

void BM_Olvet(benchmark::State& state, char c, int precision) {
  const auto& values = Doubles();
  const FormatConversionSpecImpl spec = Spec(c, precision);
  std::string out;
  out.reserve(512);
  size_t i = 0;
  for (auto _ : state) {
    out.clear();
    {
      FormatSinkImpl sink(&out);
      olvt::str_format_internal::ConvertFloatImpl(values[i++ & (kInputs - 1)],
                                                  spec, &sink);
    }
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_Snprintf(benchmark::State& state, char c, int precision) {
  const auto& values = Doubles();
  char format[8] = {'%', '.', '*', c, 0};
  char buf[512];
  size_t i = 0;
  for (auto _ : state) {
    const int n =
        std::snprintf(buf, sizeof(buf), format, precision < 0 ? 6 : precision,
                      values[i++ & (kInputs - 1)]);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(buf);
  }
}

#ifdef OLVT_BENCH_HAVE_FMT
void BM_Fmt(benchmark::State& state, char c, int precision) {
  const auto& values = Doubles();
  const int p = precision < 0 ? 6 : precision;
  fmt::memory_buffer out;
  size_t i = 0;
  for (auto _ : state) {
    out.clear();
    const double v = values[i++ & (kInputs - 1)];
    if (c == 'f') {
      fmt::format_to(std::back_inserter(out), "{:.{}f}", v, p);
    } else if (c == 'e') {
      fmt::format_to(std::back_inserter(out), "{:.{}e}", v, p);
    } else {
      fmt::format_to(std::back_inserter(out), "{:.{}g}", v, p);
    }
    benchmark::DoNotOptimize(out.data());
  }
}
#endif

#define OLVT_FLOAT_BENCH(name, fn)            \
  BENCHMARK_CAPTURE(fn, name##_f, 'f', -1);   \
  BENCHMARK_CAPTURE(fn, name##_f17, 'f', 17); \
  BENCHMARK_CAPTURE(fn, name##_e, 'e', -1);   \
  BENCHMARK_CAPTURE(fn, name##_e17, 'e', 17); \
  BENCHMARK_CAPTURE(fn, name##_g, 'g', -1);   \
  BENCHMARK_CAPTURE(fn, name##_g17, 'g', 17)

OLVT_FLOAT_BENCH(olvet, BM_Olvet);
OLVT_FLOAT_BENCH(snprintf, BM_Snprintf);
#ifdef OLVT_BENCH_HAVE_FMT
OLVT_FLOAT_BENCH(fmt, BM_Fmt);
#endif

// ---- Small vectors: four elements, inline for the small-vector types ----

template <typename T>
T Value(int i);
template <>
int Value<int>(int i) {
  return i;
}
template <>
std::string Value<std::string>(int i) {
  return std::string(1, static_cast<char>('a' + i));
}

template <typename Vec>
void Reserve(Vec&) {}
template <typename T>
void Reserve(std::vector<T>& v) {
  v.reserve(4);
}

template <typename Vec>
void BM_PushBack4(benchmark::State& state) {
  using T = typename Vec::value_type;
  const T values[4] = {Value<T>(0), Value<T>(1), Value<T>(2), Value<T>(3)};
  for (auto _ : state) {
    Vec v;
    Reserve(v);
    for (const T& x : values) v.push_back(x);
    benchmark::DoNotOptimize(v.data());
  }
}

template <typename Vec>
void BM_Copy4(benchmark::State& state) {
  using T = typename Vec::value_type;
  Vec source;
  Reserve(source);
  for (int i = 0; i < 4; ++i) source.push_back(Value<T>(i));
  for (auto _ : state) {
    Vec copy(source);
    benchmark::DoNotOptimize(copy.data());
  }
}

BENCHMARK_TEMPLATE(BM_PushBack4, olvt::InlinedVector<int, 4>);
BENCHMARK_TEMPLATE(BM_PushBack4, std::vector<int>);
BENCHMARK_TEMPLATE(BM_PushBack4, olvt::InlinedVector<std::string, 4>);
BENCHMARK_TEMPLATE(BM_PushBack4, std::vector<std::string>);
BENCHMARK_TEMPLATE(BM_Copy4, olvt::InlinedVector<int, 4>);
BENCHMARK_TEMPLATE(BM_Copy4, std::vector<int>);
BENCHMARK_TEMPLATE(BM_Copy4, olvt::InlinedVector<std::string, 4>);
BENCHMARK_TEMPLATE(BM_Copy4, std::vector<std::string>);
#ifdef OLVT_BENCH_HAVE_BOOST
BENCHMARK_TEMPLATE(BM_PushBack4, boost::container::small_vector<int, 4>);
BENCHMARK_TEMPLATE(BM_PushBack4,
                   boost::container::small_vector<std::string, 4>);
BENCHMARK_TEMPLATE(BM_Copy4, boost::container::small_vector<int, 4>);
BENCHMARK_TEMPLATE(BM_Copy4, boost::container::small_vector<std::string, 4>);
#endif

}  // namespace

BENCHMARK_MAIN();
