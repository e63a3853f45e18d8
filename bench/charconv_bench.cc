// Floating-point parsing against its peers: olvt::from_chars against
// libstdc++'s std::from_chars and glibc strtod on random doubles printed
// with %.17g and on short decimals such as prices, the float forms against
// std::from_chars(float); and uint128 multiply, divide and to-string against
// unsigned __int128 and std::to_chars on the low half.
//
//   build/bench/bench/charconv_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "olvt/numeric/int128.h"
#include "olvt/strings/charconv.h"

namespace {

// A power of two, so that picking the next input is a mask.
constexpr int kInputs = 4096;

// The fixed seed gives the same bit patterns on each run and for each format, so the %.17g and
// %.9g lists hold the same doubles at two precisions. Random bits, unlike random values in a
// range, spread the binary exponent evenly, so very large and very small numbers are as frequent
// as those near 1.
std::vector<std::string> RandomDoubles(const char* format) {
  std::mt19937_64 rng(42);
  std::vector<std::string> out;
  char buf[64];
  while (out.size() < kInputs) {
    const uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof(d));
    // Infinity minus infinity is NaN, which is unequal to 0, while a finite d gives exactly 0.
    // About 1 pattern in 2048 is dropped, so the loop runs on out.size() and not on the number of
    // draws.
    if (!(d == d) || d - d != 0) continue;  // NaN or infinity.
    // The longest %.17g result has 24 characters: sign, digit, point, 16 digits and an exponent
    // such as e-308. It fits buf with its terminator.
    std::snprintf(buf, sizeof(buf), format, d);
    out.emplace_back(buf);
  }
  return out;
}

std::vector<std::string> Prices() {
  std::mt19937_64 rng(43);
  std::vector<std::string> out;
  char buf[64];
  while (out.size() < kInputs) {
    // The padding keeps two decimals: 1234 and 5 give "1234.05", not "1234.5". Values run from
    // 0.00 to 9999.99.
    std::snprintf(buf, sizeof(buf), "%u.%02u",
                  static_cast<unsigned>(rng() % 10000),
                  static_cast<unsigned>(rng() % 100));
    out.emplace_back(buf);
  }
  return out;
}

// The first call builds all three lists, whichever one it asks for. Callers fetch their list
// before the timed loop, so this cost stays out of the results. A value other than 0 or 1 selects
// the %.9g list.
const std::vector<std::string>& Inputs(int which) {
  static const std::vector<std::string> k17g = RandomDoubles("%.17g");
  static const std::vector<std::string> kPrices = Prices();
  static const std::vector<std::string> k9g = RandomDoubles("%.9g");
  return which == 0 ? k17g : which == 1 ? kPrices : k9g;
}

template <typename T>
void BM_OlvtFromChars(benchmark::State& state) {
  const auto& inputs = Inputs(static_cast<int>(state.range(0)));
  size_t i = 0;
  for (auto _ : state) {
    // The mask wraps the index without a division: 4095 is followed by 4096 & 4095 = 0.
    const std::string& s = inputs[i++ & (kInputs - 1)];
    T value;
    auto r = olvt::from_chars(s.data(), s.data() + s.size(), value);
    benchmark::DoNotOptimize(value);
    // Keeping r as well as value stops the compiler from dropping the work that finds the end of
    // the number and the error code.
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

template <typename T>
void BM_StdFromChars(benchmark::State& state) {
  const auto& inputs = Inputs(static_cast<int>(state.range(0)));
  size_t i = 0;
  for (auto _ : state) {
    const std::string& s = inputs[i++ & (kInputs - 1)];
    T value;
    auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    benchmark::DoNotOptimize(value);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// strtod takes no end pointer, so it needs the terminator that c_str() guarantees, and it reports
// where it stopped through end.
void BM_Strtod(benchmark::State& state) {
  const auto& inputs = Inputs(static_cast<int>(state.range(0)));
  size_t i = 0;
  for (auto _ : state) {
    const std::string& s = inputs[i++ & (kInputs - 1)];
    char* end;
    double value = std::strtod(s.c_str(), &end);
    benchmark::DoNotOptimize(value);
    benchmark::DoNotOptimize(end);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// Argument 0: %.17g doubles; 1: prices; 2: %.9g (for float).
BENCHMARK(BM_OlvtFromChars<double>)->Arg(0)->Arg(1);
BENCHMARK(BM_StdFromChars<double>)->Arg(0)->Arg(1);
BENCHMARK(BM_Strtod)->Arg(0)->Arg(1);
BENCHMARK(BM_OlvtFromChars<float>)->Arg(2)->Arg(1);
BENCHMARK(BM_StdFromChars<float>)->Arg(2)->Arg(1);

std::vector<unsigned __int128> RandomU128() {
  std::mt19937_64 rng(44);
  std::vector<unsigned __int128> out(kInputs);
  for (auto& v : out) {
    // The cast must come before the shift, since shifting a 64-bit value by 64 is undefined. The
    // final shift of 0 to 99 bits varies the magnitude: from 64 up the high half is zero, and at
    // 99 at most 29 bits remain.
    v = ((static_cast<unsigned __int128>(rng()) << 64) | rng()) >>
        (rng() % 100);
  }
  return out;
}

void BM_Uint128Multiply(benchmark::State& state) {
  const auto inputs = RandomU128();
  size_t i = 0;
  olvt::uint128 acc = 1;
  for (auto _ : state) {
    // Each product feeds the next, so the loop measures a dependent chain. Without the + 1, even
    // factors would pile up trailing zero bits until acc stayed at 0 modulo 2^128.
    acc = acc * olvt::uint128(inputs[i++ % kInputs]) + 1;
    benchmark::DoNotOptimize(acc);
  }
}
void BM_NativeMultiply(benchmark::State& state) {
  const auto inputs = RandomU128();
  size_t i = 0;
  unsigned __int128 acc = 1;
  for (auto _ : state) {
    acc = acc * inputs[i++ % kInputs] + 1;
    benchmark::DoNotOptimize(acc);
  }
}
void BM_Uint128Divide(benchmark::State& state) {
  const auto inputs = RandomU128();
  size_t i = 0;
  for (auto _ : state) {
    const olvt::uint128 a = inputs[i % kInputs];
    // The shift binds tighter than the |, so this is (x >> 40) | 1. Inputs below 2^40 shift to 0,
    // and the low bit keeps the divisor nonzero. Divisors have at most 88 bits.
    const olvt::uint128 b = inputs[(i + 1) % kInputs] >> 40 | 1;
    ++i;
    benchmark::DoNotOptimize(a / b);
  }
}
void BM_NativeDivide(benchmark::State& state) {
  const auto inputs = RandomU128();
  size_t i = 0;
  for (auto _ : state) {
    const unsigned __int128 a = inputs[i % kInputs];
    const unsigned __int128 b = inputs[(i + 1) % kInputs] >> 40 | 1;
    ++i;
    benchmark::DoNotOptimize(a / b);
  }
}
void BM_Uint128ToString(benchmark::State& state) {
  const auto inputs = RandomU128();
  size_t i = 0;
  for (auto _ : state) {
    std::string s = olvt::uint128(inputs[i++ % kInputs]).ToString();
    benchmark::DoNotOptimize(s);
  }
}
void BM_ToCharsLow64(benchmark::State& state) {
  const auto inputs = RandomU128();
  size_t i = 0;
  for (auto _ : state) {
    // A uint64_t has at most 20 decimal digits, so 24 bytes always suffice. to_chars writes no
    // terminator, hence the string built from buf up to r.ptr.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof(buf),
                           static_cast<uint64_t>(inputs[i++ % kInputs]));
    std::string s(buf, r.ptr);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_Uint128Multiply);
BENCHMARK(BM_NativeMultiply);
BENCHMARK(BM_Uint128Divide);
BENCHMARK(BM_NativeDivide);
BENCHMARK(BM_Uint128ToString);
BENCHMARK(BM_ToCharsLow64);

}  // namespace

BENCHMARK_MAIN();
