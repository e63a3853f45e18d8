// The log record's varint primitives against protobuf's CodedOutputStream
// and CodedInputStream (libprotobuf-dev), and the log prefix against
// localtime_r + strftime + snprintf.

#include <sys/time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

#include "benchmark/benchmark.h"
#include "olvt/log/internal/globals.h"
#include "olvt/log/internal/log_format.h"
#include "olvt/log/internal/proto.h"
#include "olvt/time/time.h"

#ifdef OLVT_BENCH_HAVE_PROTOBUF
#include <google/protobuf/io/coded_stream.h>
#endif

namespace {

// Values of every width, as a record's fields have them.
std::vector<uint64_t> Values() {
  std::mt19937_64 rng(7);
  std::vector<uint64_t> v(1024);
  // The shift is 0 to 63, so it stays defined for a 64-bit value: 0 keeps the whole draw, 63
  // leaves 0 or 1. The fixed seed gives the encoders and decoders below the same values.
  for (uint64_t& x : v) x = rng() >> (rng() % 64);
  return v;
}

void BM_EncodeVarint_Olvt(benchmark::State& state) {
  const std::vector<uint64_t> values = Values();
  // One tag byte plus at most 10 varint bytes (64 bits at 7 per byte) for each value, so even the
  // widest ones fit.
  std::vector<char> buf(values.size() * 11);
  for (auto _ : state) {
    // EncodeVarint moves the span past what it wrote, so each pass needs a new one to start again
    // at the head of buf.
    olvt::Span<char> view(buf.data(), buf.size());
    for (uint64_t v : values) olvt::log_internal::EncodeVarint(3, v, &view);
    benchmark::DoNotOptimize(view.data());
  }
  state.SetItemsProcessed(state.iterations() * values.size());
}
BENCHMARK(BM_EncodeVarint_Olvt);

void BM_DecodeVarint_Olvt(benchmark::State& state) {
  const std::vector<uint64_t> values = Values();
  std::vector<char> buf(values.size() * 11);
  olvt::Span<char> view(buf.data(), buf.size());
  for (uint64_t v : values) olvt::log_internal::EncodeVarint(3, v, &view);
  // How far the span moved is the encoded length; it keeps the decoder out of the unused zero
  // bytes behind it.
  const size_t n = view.data() - buf.data();
  for (auto _ : state) {
    // Decoding consumes the span, and the loop ends once DecodeFrom fails on the empty rest.
    olvt::Span<const char> in(buf.data(), n);
    olvt::log_internal::ProtoField f;
    uint64_t sum = 0;
    while (f.DecodeFrom(&in)) sum += f.value;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * values.size());
}
BENCHMARK(BM_DecodeVarint_Olvt);

#ifdef OLVT_BENCH_HAVE_PROTOBUF
using google::protobuf::io::CodedInputStream;
using google::protobuf::io::CodedOutputStream;

void BM_EncodeVarint_Protobuf(benchmark::State& state) {
  const std::vector<uint64_t> values = Values();
  std::vector<uint8_t> buf(values.size() * 11);
  for (auto _ : state) {
    uint8_t* p = buf.data();
    for (uint64_t v : values) {
      // 3 << 3 is 24: field number 3 above the three wire type bits, which are 0 for a varint.
      p = CodedOutputStream::WriteTagToArray(3 << 3, p);
      p = CodedOutputStream::WriteVarint64ToArray(v, p);
    }
    benchmark::DoNotOptimize(p);
  }
  state.SetItemsProcessed(state.iterations() * values.size());
}
BENCHMARK(BM_EncodeVarint_Protobuf);

void BM_DecodeVarint_Protobuf(benchmark::State& state) {
  const std::vector<uint64_t> values = Values();
  std::vector<uint8_t> buf(values.size() * 11);
  uint8_t* p = buf.data();
  for (uint64_t v : values) {
    p = CodedOutputStream::WriteTagToArray(3 << 3, p);
    p = CodedOutputStream::WriteVarint64ToArray(v, p);
  }
  const int n = static_cast<int>(p - buf.data());
  for (auto _ : state) {
    // The stream keeps its read position, so each pass builds one; ReadTag returns 0 at the end of
    // the n bytes.
    CodedInputStream in(buf.data(), n);
    uint64_t sum = 0;
    uint64_t v;
    while (in.ReadTag() != 0 && in.ReadVarint64(&v)) sum += v;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * values.size());
}
BENCHMARK(BM_DecodeVarint_Protobuf);
#endif

// Gives both prefix benchmarks the same zone: TZ for localtime_r, SetTimeZone for FormatLogPrefix.
// The static runs this once, whichever benchmark comes first.
void SetUpZone() {
  static const bool done = [] {
    setenv("TZ", "America/New_York", 1);
    // localtime_r need not reread TZ by itself; tzset makes the new value take effect.
    tzset();
    olvt::TimeZone nyc;
    olvt::LoadTimeZone("America/New_York", &nyc);
    olvt::log_internal::SetTimeZone(nyc);
    return true;
  }();
  (void)done;
}

void BM_FormatLogPrefix_Olvt(benchmark::State& state) {
  SetUpZone();
  char buf[200];
  olvt::Time t = olvt::FromUnixMicros(int64_t{1700000000123456});
  for (auto _ : state) {
    olvt::Span<char> view(buf);
    benchmark::DoNotOptimize(olvt::log_internal::FormatLogPrefix(
        olvt::LogSeverity::kInfo, t, 12345, "main.cc", 42,
        olvt::log_internal::PrefixFormat::kPlainPrefix, view));
    // The fraction changes on each iteration, the whole second only about once in 58,800 (1000000
    // / 17).
    t += olvt::Microseconds(17);
  }
}
BENCHMARK(BM_FormatLogPrefix_Olvt);

void BM_FormatLogPrefix_LocaltimeStrftimeSnprintf(benchmark::State& state) {
  SetUpZone();
  char buf[200];
  int64_t us = 1700000000123456;
  for (auto _ : state) {
    // The first pass splits into 1700000000 seconds and 123456 microseconds. strftime cannot print
    // the fraction, so snprintf adds it, zero-padded to six digits.
    const time_t s = static_cast<time_t>(us / 1000000);
    struct tm tm;
    localtime_r(&s, &tm);
    char civil[32];
    strftime(civil, sizeof(civil), "%m%d %H:%M:%S", &tm);
    benchmark::DoNotOptimize(
        std::snprintf(buf, sizeof(buf), "I%s.%06d %7d %s:%d] ", civil,
                      static_cast<int>(us % 1000000), 12345, "main.cc", 42));
    us += 17;
  }
}
BENCHMARK(BM_FormatLogPrefix_LocaltimeStrftimeSnprintf);

}  // namespace

BENCHMARK_MAIN();
