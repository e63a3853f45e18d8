// The formatter core against its peers: %f, %e and %g at the default and at
// 17-digit precision on random doubles through the buffered sink, against
// glibc snprintf and fmt; and InlinedVector<int, 4> and
// InlinedVector<std::string, 4> push_back and copy against a reserved
// std::vector and Boost's small_vector; the public StrFormat and SNPrintF
// against snprintf and fmt::format; FPrintF against fprintf.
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
#include "olvt/strings/str_format.h"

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
  // Built once, on the first call, so all the benchmarks format the same values in the same order.
  static const std::vector<double> values = [] {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> exponent(-5, 15);
    std::uniform_real_distribution<double> mantissa(1, 10);
    std::vector<double> v;
    for (int i = 0; i < kInputs; ++i) {
      // Flooring the exponent gives a whole power of ten from -5 to 14, and the mantissa fills the
      // decade above it: an exponent of 2.7 and a mantissa of 3.5 make 350.
      v.push_back(mantissa(rng) * std::pow(10.0, std::floor(exponent(rng))));
    }
    return v;
  }();
  return values;
}

// The conversion of each benchmark: f, e or g, with precision -1 (the
// default, six) or 17.
FormatConversionSpecImpl Spec(char c, int precision) {
  // Any character other than f or e falls through to g.
  const FormatConversionChar conv = c == 'f'   ? FormatConversionChar::f
                                    : c == 'e' ? FormatConversionChar::e
                                               : FormatConversionChar::g;
  // The flags must agree with the precision: kBasic goes with a conversion that gives none,
  // kNonBasic with an explicit one. The -1 before the precision leaves the width unset.
  return FormatConversionSpecImpl(
      conv,
      precision < 0 ? olvt::str_format_internal::Flags::kBasic
                    : olvt::str_format_internal::Flags::kNonBasic,
      olvt::LengthMod::none, -1, precision);
}

// The spec is made once, outside the loop, so parsing a format string is no part of this figure;
// the StrFormat benchmarks below include it.
void BM_Olvet(benchmark::State& state, char c, int precision) {
  const auto& values = Doubles();
  const FormatConversionSpecImpl spec = Spec(c, precision);
  std::string out;
  // Room for any output here, so the string does not grow while timed. The longest, %.17f of a
  // value just under 1e15, takes 15 digits, a point and 17 more, 33 characters.
  out.reserve(512);
  size_t i = 0;
  for (auto _ : state) {
    out.clear();
    {
      FormatSinkImpl sink(&out);
      // The mask wraps the index: 4095 picks the last value and 4096 the first again.
      olvt::str_format_internal::ConvertFloatImpl(values[i++ & (kInputs - 1)],
                                                  spec, &sink);
      // The sink gathers text in its own buffer, so the string is complete only after the flush,
      // which must come before out is read.
      sink.Flush();
    }
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_Snprintf(benchmark::State& state, char c, int precision) {
  const auto& values = Doubles();
  // Builds "%.*f", "%.*e" or "%.*g"; the star takes the precision from the argument list, so one
  // format serves both precisions.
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
// The conversion is chosen by a branch on every pass because fmt wants its format strings as
// compile-time constants. The nested braces take the precision from the second argument, and the
// default six is passed outright, as for snprintf.
void BM_Fmt(benchmark::State& state, char c, int precision) {
  const auto& values = Doubles();
  const int p = precision < 0 ? 6 : precision;
  fmt::memory_buffer out;
  size_t i = 0;
  for (auto _ : state) {
    // Clearing keeps the storage, so later passes reuse it.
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

// Registers the six conversions of one formatter. BENCHMARK_CAPTURE passes the last two arguments
// on after the state and adds the pasted name to the label, so olvet_f17 calls BM_Olvet(state,
// 'f', 17). The last line has no semicolon because the use supplies it.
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
// The primary template is only declared, so a benchmark over another element type needs its own
// specialization or fails to link.
template <>
int Value<int>(int i) {
  return i;
}
template <>
std::string Value<std::string>(int i) {
  // One letter, "a" to "d" for 0 to 3, fits the small-string buffer, so the strings allocate
  // nothing and the container's own cost shows.
  return std::string(1, static_cast<char>('a' + i));
}

// The inline types already have room for four elements, so this overload does nothing for them.
template <typename Vec>
void Reserve(Vec&) {}
// Overload resolution prefers this more specialized version for std::vector. It leaves the vector
// one allocation for the four elements, where growing step by step would take several.
template <typename T>
void Reserve(std::vector<T>& v) {
  v.reserve(4);
}

template <typename Vec>
void BM_PushBack4(benchmark::State& state) {
  using T = typename Vec::value_type;
  // Made outside the loop, so the timed work is copying the elements in and destroying the
  // container, not making the values.
  const T values[4] = {Value<T>(0), Value<T>(1), Value<T>(2), Value<T>(3)};
  for (auto _ : state) {
    Vec v;
    Reserve(v);
    for (const T& x : values) v.push_back(x);
    benchmark::DoNotOptimize(v.data());
  }
}

// Times one copy and its destruction per pass; the source is filled beforehand. A std::vector copy
// must allocate, while four elements fit inside the small vectors.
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

// int shows the trivially copyable case and std::string the one where every element needs a
// constructor and a destructor call.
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

// The public API: StrFormat against snprintf into a std::string and
// fmt::format on (a) a "%d %s %.2f" mix, (b) one integer, (c) %.17g
// doubles, (d) a 200-byte text with five substitutions; SNPrintF into a
// stack buffer against snprintf.
const char kLongFormat[] =
    "The quick brown fox %s over the lazy dog %d times, while the "
    "committee noted %.3f percent growth in %s; further observations on "
    "the %d-th day of the survey remained inconclusive for everyone.";

// snprintf into a std::string: measure, size, print.
template <typename... Args>
std::string SnprintfString(const char* format, Args... args) {
  char buf[256];
  const int n = std::snprintf(buf, sizeof(buf), format, args...);
  // snprintf returns the full length without the terminator, so 255 still fits the buffer and 256
  // means the text was cut. The texts benchmarked here all stay below 256 and take this
  // single-pass return.
  if (n < static_cast<int>(sizeof(buf))) return std::string(buf, n);
  std::string out(static_cast<size_t>(n), '\0');
  // The size includes the terminator, which lands on the string's own closing null; passing only
  // out.size() would lose the last character.
  std::snprintf(out.data(), out.size() + 1, format, args...);
  return out;
}

// The counter changes the integer and also picks the double, so the text varies from pass to pass.
// Doubles() is called inside the loop here and in the peers, which puts its small cost on every
// side.
void BM_StrFormat_Mix(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        olvt::StrFormat("%d %s %.2f", i, "item", Doubles()[i & (kInputs - 1)]));
    ++i;
  }
}
void BM_Snprintf_Mix(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        SnprintfString("%d %s %.2f", i, "item", Doubles()[i & (kInputs - 1)]));
    ++i;
  }
}
void BM_StrFormat_Int(benchmark::State& state) {
  // Starts at six digits and counts up, so the printed number gains a seventh digit after 876,544
  // passes. The peers start at the same value.
  int i = 123456;
  for (auto _ : state) benchmark::DoNotOptimize(olvt::StrFormat("%d", i++));
}
void BM_Snprintf_Int(benchmark::State& state) {
  int i = 123456;
  for (auto _ : state) benchmark::DoNotOptimize(SnprintfString("%d", i++));
}
// Seventeen significant digits are enough to tell any two doubles apart.
void BM_StrFormat_G17(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        olvt::StrFormat("%.17g", Doubles()[i++ & (kInputs - 1)]));
  }
}
void BM_Snprintf_G17(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        SnprintfString("%.17g", Doubles()[i++ & (kInputs - 1)]));
  }
}
// Only the integer changes between passes; 2.5 prints as 2.500 under %.3f.
void BM_StrFormat_Long(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(olvt::StrFormat(kLongFormat, "jumps", i++, 2.5,
                                             "the northern region", 17));
  }
}
void BM_Snprintf_Long(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(SnprintfString(kLongFormat, "jumps", i++, 2.5,
                                            "the northern region", 17));
  }
}
// The arguments are constant, so each call writes "0 item 2.50", 11 characters, well inside the
// buffer. No std::string is made, which leaves the formatting alone to be timed.
void BM_SNPrintF_Stack(benchmark::State& state) {
  int i = 0;
  char buf[128];
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        olvt::SNPrintF(buf, sizeof(buf), "%d %s %.2f", i, "item", 2.5));
    // DoNotOptimize receives only the returned length; the clobber makes the bytes written to the
    // buffer count as used too.
    benchmark::ClobberMemory();
  }
}
void BM_Snprintf_Stack(benchmark::State& state) {
  int i = 0;
  char buf[128];
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        std::snprintf(buf, sizeof(buf), "%d %s %.2f", i, "item", 2.5));
    benchmark::ClobberMemory();
  }
}
// FPrintF against fprintf, both into one fully buffered stream on
// /dev/null, so that what is measured is the formatting and the stream's
// buffer, not the device.
std::FILE* NullStream() {
  // Opened once and shared by the four stream benchmarks. A failed open is remembered as null, and
  // each of them then skips itself.
  static std::FILE* const stream = [] {
    std::FILE* f = std::fopen("/dev/null", "w");
    // setvbuf must come before any other operation on the stream. With six-digit integers, 64 KiB
    // holds more than 10,000 calls between writes to the device.
    if (f != nullptr) std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
    return f;
  }();
  return stream;
}
void BM_FPrintF_Mix(benchmark::State& state) {
  std::FILE* f = NullStream();
  // Returning before the loop means that nothing is timed and that a null stream never reaches the
  // formatter.
  if (f == nullptr) return state.SkipWithError("no /dev/null");
  int i = 0;
  for (auto _ : state) {
    // The newline causes no flush, since the stream is fully buffered and not line buffered.
    benchmark::DoNotOptimize(olvt::FPrintF(f, "%d %s %.2f\n", i, "item",
                                           Doubles()[i & (kInputs - 1)]));
    ++i;
  }
}
void BM_Fprintf_Mix(benchmark::State& state) {
  std::FILE* f = NullStream();
  if (f == nullptr) return state.SkipWithError("no /dev/null");
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::fprintf(f, "%d %s %.2f\n", i, "item",
                                          Doubles()[i & (kInputs - 1)]));
    ++i;
  }
}
void BM_FPrintF_Int(benchmark::State& state) {
  std::FILE* f = NullStream();
  if (f == nullptr) return state.SkipWithError("no /dev/null");
  int i = 123456;
  for (auto _ : state) benchmark::DoNotOptimize(olvt::FPrintF(f, "%d", i++));
}
void BM_Fprintf_Int(benchmark::State& state) {
  std::FILE* f = NullStream();
  if (f == nullptr) return state.SkipWithError("no /dev/null");
  int i = 123456;
  for (auto _ : state) benchmark::DoNotOptimize(std::fprintf(f, "%d", i++));
}
// Benchmarks run in the order of registration, so each routine and its snprintf or fprintf peer
// stand next to each other in the output.
BENCHMARK(BM_StrFormat_Mix);
BENCHMARK(BM_Snprintf_Mix);
BENCHMARK(BM_StrFormat_Int);
BENCHMARK(BM_Snprintf_Int);
BENCHMARK(BM_StrFormat_G17);
BENCHMARK(BM_Snprintf_G17);
BENCHMARK(BM_StrFormat_Long);
BENCHMARK(BM_Snprintf_Long);
BENCHMARK(BM_SNPrintF_Stack);
BENCHMARK(BM_Snprintf_Stack);
BENCHMARK(BM_FPrintF_Mix);
BENCHMARK(BM_Fprintf_Mix);
BENCHMARK(BM_FPrintF_Int);
BENCHMARK(BM_Fprintf_Int);

#ifdef OLVT_BENCH_HAVE_FMT
void BM_Fmt_Mix(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    // The braces without a spec print the integer and the text as %d and %s do; the double needs
    // .2f to match the other two sides.
    benchmark::DoNotOptimize(
        fmt::format("{} {} {:.2f}", i, "item", Doubles()[i & (kInputs - 1)]));
    ++i;
  }
}
void BM_Fmt_Int(benchmark::State& state) {
  int i = 123456;
  for (auto _ : state) benchmark::DoNotOptimize(fmt::format("{}", i++));
}
void BM_Fmt_G17(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        fmt::format("{:.17g}", Doubles()[i++ & (kInputs - 1)]));
  }
}
void BM_Fmt_Long(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    // fmt cannot read kLongFormat, so the text is repeated with brace placeholders. The two must
    // keep the same wording, or the benchmarks no longer print the same text.
    benchmark::DoNotOptimize(fmt::format(
        "The quick brown fox {} over the lazy dog {} times, while the "
        "committee noted {:.3f} percent growth in {}; further observations "
        "on the {}-th day of the survey remained inconclusive for everyone.",
        "jumps", i++, 2.5, "the northern region", 17));
  }
}
BENCHMARK(BM_Fmt_Mix);
BENCHMARK(BM_Fmt_Int);
BENCHMARK(BM_Fmt_G17);
BENCHMARK(BM_Fmt_Long);
#endif

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
