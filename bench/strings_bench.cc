// Text building and parsing against their peers in one run: FastIntToBuffer
// against std::to_chars and fmt::format_int; SixDigitsToBuffer against
// snprintf("%g"), std::to_chars(general, 6) and fmt "{:g}";
// safe_strto64_base against std::from_chars; StrCat of 2, 4 and 8 mixed
// pieces against std::string operator+,
// std::ostringstream and fmt::format; StrSplit against a find loop;
// StrReplaceAll against repeated std::string::replace; base64 against
// OpenSSL's EVP_EncodeBlock and EVP_DecodeBlock. fmt and OpenSSL are
// optional peers.
//
//   build/bench/bench/strings_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "benchmark/benchmark.h"
#include "olvt/strings/escaping.h"
#include "olvt/strings/numbers.h"
#include "olvt/strings/str_cat.h"
#include "olvt/strings/str_replace.h"
#include "olvt/strings/str_split.h"

#ifdef OLVT_BENCH_HAVE_FMT
#include <fmt/format.h>
#endif
#ifdef OLVT_BENCH_HAVE_OPENSSL
#include <openssl/evp.h>
#endif

namespace {

// A power of two, so that picking the next input is a mask.
constexpr size_t kInputs = 4096;

// Values of random bit length, so every digit count appears.
template <typename T>
std::vector<T> RandomMagnitudes() {
  // The fixed seed gives the same table on every call for a given T, so FastIntToBuffer,
  // std::to_chars and fmt::format_int are timed on identical inputs.
  std::mt19937_64 rng(17);
  std::vector<T> v(kInputs);
  for (T& x : v) {
    // The shift is 0 to 63, never 64, which would be undefined for a 64-bit value. A shift of 60
    // leaves 4 bits, so a value of at most 15; without the shift nearly every number would have 19
    // or 20 digits.
    const uint64_t bits = rng() >> (rng() % 64);
    // For int32_t the cast keeps the low 32 bits, so a value shifted by less than 32 may already
    // be negative here.
    x = static_cast<T>(bits);
    // Signedness is tested first, so an unsigned T draws no extra number for the sign. The
    // uint64_t table therefore departs from the int64_t one after the first element.
    if (std::is_signed<T>::value && (rng() & 1)) x = static_cast<T>(0 - x);
  }
  return v;
}

template <typename T>
void BM_FastIntToBuffer(benchmark::State& state) {
  const std::vector<T> v = RandomMagnitudes<T>();
  // The longest 64-bit decimal text has 20 characters, as in -9223372036854775808, so 32 bytes
  // leave room to spare.
  char buf[32];
  size_t i = 0;
  for (auto _ : state) {
    // The mask wraps the index: when i reaches 4096, 4096 & 4095 is 0 and the table starts again.
    char* end =
        olvt::numbers_internal::FastIntToBuffer(v[i++ & (kInputs - 1)], buf);
    benchmark::DoNotOptimize(end);
    // Keeping the end pointer alone would not keep the digits. The clobber makes the compiler
    // assume that buf is read, so the stores into it must happen.
    benchmark::ClobberMemory();
  }
}
BENCHMARK_TEMPLATE(BM_FastIntToBuffer, int32_t);
BENCHMARK_TEMPLATE(BM_FastIntToBuffer, int64_t);
BENCHMARK_TEMPLATE(BM_FastIntToBuffer, uint64_t);

template <typename T>
void BM_StdToChars(benchmark::State& state) {
  const std::vector<T> v = RandomMagnitudes<T>();
  char buf[32];
  size_t i = 0;
  for (auto _ : state) {
    // to_chars is given the end of the buffer and writes no terminating NUL; res.ptr is one past
    // the last digit.
    auto res = std::to_chars(buf, buf + sizeof(buf), v[i++ & (kInputs - 1)]);
    benchmark::DoNotOptimize(res.ptr);
    benchmark::ClobberMemory();
  }
}
BENCHMARK_TEMPLATE(BM_StdToChars, int32_t);
BENCHMARK_TEMPLATE(BM_StdToChars, int64_t);
BENCHMARK_TEMPLATE(BM_StdToChars, uint64_t);

#ifdef OLVT_BENCH_HAVE_FMT
template <typename T>
void BM_FmtFormatInt(benchmark::State& state) {
  const std::vector<T> v = RandomMagnitudes<T>();
  size_t i = 0;
  for (auto _ : state) {
    // format_int keeps the digits in a buffer inside the object, so a new object is built for each
    // number and no outside buffer is needed.
    fmt::format_int f(v[i++ & (kInputs - 1)]);
    benchmark::DoNotOptimize(f.data());
    benchmark::DoNotOptimize(f.size());
  }
}
BENCHMARK_TEMPLATE(BM_FmtFormatInt, int32_t);
BENCHMARK_TEMPLATE(BM_FmtFormatInt, int64_t);
BENCHMARK_TEMPLATE(BM_FmtFormatInt, uint64_t);
#endif

// The exponent is uniform from -30 to 30, so magnitudes spread evenly on a log scale. %g uses
// fixed notation from about 1e-4 up to 1e6, which is 10 of the 60 decades, so about five values in
// six come out in scientific notation.
std::vector<double> RandomDoubles() {
  std::mt19937_64 rng(5);
  std::vector<double> v(kInputs);
  std::uniform_real_distribution<double> exp(-30, 30);
  for (double& d : v) d = std::pow(10.0, exp(rng)) * ((rng() & 1) ? 1 : -1);
  return v;
}

void BM_SixDigitsToBuffer(benchmark::State& state) {
  const std::vector<double> v = RandomDoubles();
  // Six digits with sign, point and exponent, such as -1.23457e-30, take 12 characters.
  // SixDigitsToBuffer is passed no size, so the buffer must be large enough beforehand.
  char buf[32];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        olvt::numbers_internal::SixDigitsToBuffer(v[i++ & (kInputs - 1)], buf));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SixDigitsToBuffer);

void BM_SnprintfG(benchmark::State& state) {
  const std::vector<double> v = RandomDoubles();
  char buf[32];
  size_t i = 0;
  for (auto _ : state) {
    // The format string is parsed again on every call, and that is part of the measured cost.
    benchmark::DoNotOptimize(
        std::snprintf(buf, sizeof(buf), "%g", v[i++ & (kInputs - 1)]));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SnprintfG);

// The standard's shortest six-digit general form: the same text as %g.
void BM_StdToCharsG6(benchmark::State& state) {
  const std::vector<double> v = RandomDoubles();
  char buf[32];
  size_t i = 0;
  for (auto _ : state) {
    // The precision argument matters: without it to_chars gives the shortest text that reads back
    // to the same double, often 15 to 17 digits, which is different work.
    auto res = std::to_chars(buf, buf + sizeof(buf), v[i++ & (kInputs - 1)],
                             std::chars_format::general, 6);
    benchmark::DoNotOptimize(res.ptr);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_StdToCharsG6);

#ifdef OLVT_BENCH_HAVE_FMT
void BM_FmtG(benchmark::State& state) {
  const std::vector<double> v = RandomDoubles();
  char buf[32];
  size_t i = 0;
  for (auto _ : state) {
    // format_to_n stops writing at the given size and adds no NUL; res.size is the length of the
    // full output, even if it had been cut.
    auto res =
        fmt::format_to_n(buf, sizeof(buf), "{:g}", v[i++ & (kInputs - 1)]);
    benchmark::DoNotOptimize(res.size);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FmtG);
#endif

// The texts come from the int64_t table, so each is a plain decimal number in range, with a
// leading minus at most. Range errors and malformed input are not part of what the parsers are
// timed on.
std::vector<std::string> IntegerTexts() {
  const std::vector<int64_t> v = RandomMagnitudes<int64_t>();
  std::vector<std::string> out;
  for (int64_t x : v) out.push_back(std::to_string(x));
  return out;
}

void BM_SafeStrto64(benchmark::State& state) {
  const std::vector<std::string> texts = IntegerTexts();
  size_t i = 0;
  for (auto _ : state) {
    int64_t v = 0;
    // The returned status and the parsed number are kept separately, since either one alone could
    // let the compiler drop work on the other.
    benchmark::DoNotOptimize(olvt::numbers_internal::safe_strto64_base(
        texts[i++ & (kInputs - 1)], &v, 10));
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_SafeStrto64);

void BM_StdFromChars(benchmark::State& state) {
  const std::vector<std::string> texts = IntegerTexts();
  size_t i = 0;
  for (auto _ : state) {
    const std::string& t = texts[i++ & (kInputs - 1)];
    int64_t v = 0;
    // The base defaults to 10, matching the explicit 10 passed to safe_strto64_base. from_chars
    // accepts neither leading spaces nor a plus sign, and std::to_string produces neither.
    auto res = std::from_chars(t.data(), t.data() + t.size(), v);
    benchmark::DoNotOptimize(res.ptr);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_StdFromChars);

// ---- StrCat of 2, 4 and 8 pieces -------------------------------------------

const std::string kWord = "request";
// Both numbers print the same in every peer: six digits for the count, and 0.25, which is exact in
// binary, for the ratio.
constexpr int kCount = 123456;
constexpr double kRatio = 0.25;

void BM_StrCat2(benchmark::State& state) {
  // The result, request123456, has 13 characters, which libstdc++ holds inside the string object
  // without a heap allocation.
  for (auto _ : state) benchmark::DoNotOptimize(olvt::StrCat(kWord, kCount));
}
void BM_StrCat4(benchmark::State& state) {
  for (auto _ : state) {
    // These pieces make 18 characters, past the 15 that libstdc++ stores inline, so from here on
    // the result needs the heap there.
    benchmark::DoNotOptimize(olvt::StrCat(kWord, "=", kCount, kRatio));
  }
}
void BM_StrCat8(benchmark::State& state) {
  for (auto _ : state) {
    // The eight pieces add up to 37 characters: request=123456 ratio=0.25 of requests. The other
    // eight-piece benchmarks must build the same text to stay comparable.
    benchmark::DoNotOptimize(olvt::StrCat(kWord, "=", kCount, " ratio=", kRatio,
                                          " of ", kWord, "s"));
  }
}
BENCHMARK(BM_StrCat2);
BENCHMARK(BM_StrCat4);
BENCHMARK(BM_StrCat8);

// std::to_string traditionally formats a double with %f and would give 0.250000, so the operator+
// benchmarks go through %g to get 0.25 like the others.
std::string Ratio() {
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%g", kRatio);
  return buf;
}

void BM_OperatorPlus2(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(kWord + std::to_string(kCount));
  }
}
void BM_OperatorPlus4(benchmark::State& state) {
  for (auto _ : state) {
    // The first + creates a new string; the later ones append to that temporary, which may have to
    // grow on the way.
    benchmark::DoNotOptimize(kWord + "=" + std::to_string(kCount) + Ratio());
  }
}
void BM_OperatorPlus8(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(kWord + "=" + std::to_string(kCount) +
                             " ratio=" + Ratio() + " of " + kWord + "s");
  }
}
BENCHMARK(BM_OperatorPlus2);
BENCHMARK(BM_OperatorPlus4);
BENCHMARK(BM_OperatorPlus8);

void BM_Ostringstream2(benchmark::State& state) {
  for (auto _ : state) {
    // The stream is built anew in each iteration, so its construction, locale included, is part of
    // the cost.
    std::ostringstream os;
    os << kWord << kCount;
    benchmark::DoNotOptimize(os.str());
  }
}
void BM_Ostringstream4(benchmark::State& state) {
  for (auto _ : state) {
    std::ostringstream os;
    // A stream's default floating-point format is the general one with precision 6, so the ratio
    // prints as 0.25 here too.
    os << kWord << "=" << kCount << kRatio;
    benchmark::DoNotOptimize(os.str());
  }
}
void BM_Ostringstream8(benchmark::State& state) {
  for (auto _ : state) {
    std::ostringstream os;
    os << kWord << "=" << kCount << " ratio=" << kRatio << " of " << kWord
       << "s";
    benchmark::DoNotOptimize(os.str());
  }
}
BENCHMARK(BM_Ostringstream2);
BENCHMARK(BM_Ostringstream4);
BENCHMARK(BM_Ostringstream8);

#ifdef OLVT_BENCH_HAVE_FMT
void BM_FmtFormat2(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(fmt::format("{}{}", kWord, kCount));
}
void BM_FmtFormat4(benchmark::State& state) {
  for (auto _ : state) {
    // The g format asks for at most six significant digits; a bare {} would ask for the shortest
    // round-trip text instead.
    benchmark::DoNotOptimize(fmt::format("{}={}{:g}", kWord, kCount, kRatio));
  }
}
void BM_FmtFormat8(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        fmt::format("{}={} ratio={:g} of {}s", kWord, kCount, kRatio, kWord));
  }
}
BENCHMARK(BM_FmtFormat2);
BENCHMARK(BM_FmtFormat4);
BENCHMARK(BM_FmtFormat8);
#endif

// ---- Splitting, replacing, base64 -------------------------------------------

std::string CsvLine() {
  // The line holds 64 fields, field0 to field63, in 502 characters. Each is followed by a comma,
  // so the line ends with one and has an empty piece after it.
  std::string s;
  for (int i = 0; i < 64; ++i) s += "field" + std::to_string(i) + ",";
  return s;
}

void BM_StrSplit(benchmark::State& state) {
  const std::string line = CsvLine();
  for (auto _ : state) {
    // The views do not own their text, so line has to outlive the vector.
    std::vector<std::string_view> v = olvt::StrSplit(line, ',');
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(BM_StrSplit);

void BM_FindLoopSplit(benchmark::State& state) {
  const std::string line = CsvLine();
  for (auto _ : state) {
    // The vector starts empty in each iteration, so its growth is timed as well.
    std::vector<std::string_view> v;
    const std::string_view text(line);
    size_t pos = 0;
    while (true) {
      const size_t at = text.find(',', pos);
      if (at == std::string_view::npos) {
        // The rest after the last comma is a piece too. Here pos equals the text's size, for which
        // substr returns an empty view rather than throwing, so the loop yields 65 pieces.
        v.push_back(text.substr(pos));
        break;
      }
      v.push_back(text.substr(pos, at - pos));
      pos = at + 1;
    }
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(BM_FindLoopSplit);

std::string Html() {
  std::string s;
  // One copy has 23 characters, 8 of which need escaping, and grows to 53. The whole input of 1150
  // characters becomes 2650.
  for (int i = 0; i < 50; ++i) s += "<a href=\"x&y\">it's</a> ";
  return s;
}

void BM_StrReplaceAll(benchmark::State& state) {
  const std::string html = Html();
  for (auto _ : state) {
    // The list of pairs is part of the call, so building it is timed in every iteration, while
    // BM_RepeatedReplace sets up its table once.
    benchmark::DoNotOptimize(olvt::StrReplaceAll(html, {{"&", "&amp;"},
                                                        {"<", "&lt;"},
                                                        {">", "&gt;"},
                                                        {"\"", "&quot;"},
                                                        {"'", "&#39;"}}));
  }
}
BENCHMARK(BM_StrReplaceAll);

void BM_RepeatedReplace(benchmark::State& state) {
  const std::string html = Html();
  // The ampersand must come first. If < were replaced before it, the & of the new &lt; would be
  // escaped again, giving &amp;lt;.
  const std::pair<std::string_view, std::string_view> kReps[] = {
      {"&", "&amp;"},
      {"<", "&lt;"},
      {">", "&gt;"},
      {"\"", "&quot;"},
      {"'", "&#39;"}};
  for (auto _ : state) {
    // The replacements are made in place, so each iteration needs a new copy of the input, and the
    // copy is timed.
    std::string s = html;
    for (const auto& [from, to] : kReps) {
      size_t pos = 0;
      while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        // The search resumes after the inserted text. Since &amp; itself contains &, resuming at
        // pos would find it again and never end.
        pos += to.size();
      }
    }
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BM_RepeatedReplace);

std::string RandomBlob() {
  std::mt19937 rng(3);
  // 3072 bytes is a multiple of three, so the base64 form is exactly 4096 characters with no =
  // padding. The size sums in the decoding benchmarks rely on this.
  std::string s(3 * 1024, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

void BM_Base64Escape(benchmark::State& state) {
  const std::string blob = RandomBlob();
  // The string lives outside the loop, so capacity gained in one iteration can serve the next.
  std::string out;
  for (auto _ : state) {
    olvt::Base64Escape(blob, &out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * blob.size()));
}
BENCHMARK(BM_Base64Escape);

void BM_Base64Unescape(benchmark::State& state) {
  const std::string encoded = olvt::Base64Escape(RandomBlob());
  std::string out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(olvt::Base64Unescape(encoded, &out));
    benchmark::DoNotOptimize(out.data());
  }
  // Throughput is counted in decoded bytes, 4096 / 4 * 3 = 3072 per iteration, so encoding and
  // decoding rates compare directly.
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * encoded.size() / 4 * 3));
}
BENCHMARK(BM_Base64Unescape);

#ifdef OLVT_BENCH_HAVE_OPENSSL
void BM_EvpEncodeBlock(benchmark::State& state) {
  const std::string blob = RandomBlob();
  // 3072 / 3 * 4 gives 4096 characters. EVP_EncodeBlock also writes a terminating NUL, so at least
  // one byte more is required.
  std::vector<unsigned char> out(blob.size() / 3 * 4 + 5);
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_EncodeBlock(
        out.data(), reinterpret_cast<const unsigned char*>(blob.data()),
        static_cast<int>(blob.size())));
  }
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * blob.size()));
}
BENCHMARK(BM_EvpEncodeBlock);

void BM_EvpDecodeBlock(benchmark::State& state) {
  const std::string encoded = olvt::Base64Escape(RandomBlob());
  // Decoding yields 3 bytes for 4 characters, 3072 here, so a buffer as long as the input is more
  // than enough.
  std::vector<unsigned char> out(encoded.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_DecodeBlock(
        out.data(), reinterpret_cast<const unsigned char*>(encoded.data()),
        static_cast<int>(encoded.size())));
  }
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * encoded.size() / 4 * 3));
}
BENCHMARK(BM_EvpDecodeBlock);
#endif

}  // namespace

BENCHMARK_MAIN();
