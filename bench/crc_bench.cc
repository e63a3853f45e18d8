// CRC-32C against its peers: ExtendCrc32c against zlib's crc32 (a table-
// driven CRC-32 of the same class) and Boost's crc_optimal configured for
// CRC-32C, with the SSE4.2 crc32 instruction as the ceiling; zero
// extension over 1 GiB against zlib's crc32_combine; MemcpyCrc32c against
// memcpy followed by a separate CRC pass.
//
//   build/bench/bench/crc_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string_view>
#include <vector>

#include "benchmark/benchmark.h"
#include "olvt/crc/crc32c.h"
#if defined(OLVT_BENCH_HAVE_ZLIB)
#include <zlib.h>
#endif
#if defined(OLVT_BENCH_HAVE_BOOST)
#include <boost/crc.hpp>
#endif
#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace {

constexpr size_t kBufferSize = size_t{1} << 20;
constexpr size_t kGiB = size_t{1} << 30;

void CrcLengths(benchmark::internal::Benchmark* b) {
  for (int64_t n : {64, 1024, 4096, 65536, 1 << 20}) b->Arg(n);
}

const std::vector<char>& Buffer() {
  static const std::vector<char> buffer = [] {
    std::vector<char> b(kBufferSize);
    std::mt19937_64 rng(42);
    for (char& c : b) c = static_cast<char>(rng());
    return b;
  }();
  return buffer;
}

void SetBytes(benchmark::State& state, size_t n) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

// Each CRC extends the previous one, as a running checksum would.
void BM_ExtendCrc32c_Olvt(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::string_view data(Buffer().data(), n);
  olvt::crc32c_t crc{0};
  for (auto _ : state) crc = olvt::ExtendCrc32c(crc, data);
  benchmark::DoNotOptimize(crc);
  SetBytes(state, n);
}
BENCHMARK(BM_ExtendCrc32c_Olvt)->Apply(CrcLengths);

#if defined(OLVT_BENCH_HAVE_ZLIB)
void BM_ExtendCrc32c_ZlibCrc32(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const Bytef* data = reinterpret_cast<const Bytef*>(Buffer().data());
  uLong crc = 0;
  for (auto _ : state) crc = crc32(crc, data, static_cast<uInt>(n));
  benchmark::DoNotOptimize(crc);
  SetBytes(state, n);
}
BENCHMARK(BM_ExtendCrc32c_ZlibCrc32)->Apply(CrcLengths);
#endif

#if defined(OLVT_BENCH_HAVE_BOOST)
// CRC-32C: polynomial 0x1EDC6F41, initial and final XOR all ones,
// reflected input and output.
using BoostCrc32c =
    boost::crc_optimal<32, 0x1EDC6F41, 0xFFFFFFFF, 0xFFFFFFFF, true, true>;

void BM_ExtendCrc32c_BoostCrcOptimal(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const char* data = Buffer().data();
  BoostCrc32c crc;
  for (auto _ : state) {
    crc.process_bytes(data, n);
    benchmark::DoNotOptimize(crc);
  }
  benchmark::DoNotOptimize(crc.checksum());
  SetBytes(state, n);
}
BENCHMARK(BM_ExtendCrc32c_BoostCrcOptimal)->Apply(CrcLengths);
#endif

#if defined(__x86_64__)
// One stream of crc32q instructions: the latency-bound hardware rate, the
// ceiling a table engine cannot reach.
__attribute__((target("sse4.2"))) uint32_t Sse42Extend(uint32_t reg,
                                                       const char* p,
                                                       size_t n) {
  for (; n >= 8; n -= 8, p += 8) {
    uint64_t word;
    std::memcpy(&word, p, sizeof(word));
    reg = static_cast<uint32_t>(_mm_crc32_u64(reg, word));
  }
  for (; n != 0; --n, ++p) reg = _mm_crc32_u8(reg, static_cast<uint8_t>(*p));
  return reg;
}

void BM_ExtendCrc32c_Sse42(benchmark::State& state) {
  if (!__builtin_cpu_supports("sse4.2")) {
    state.SkipWithError("no SSE4.2");
    return;
  }
  const size_t n = static_cast<size_t>(state.range(0));
  const char* data = Buffer().data();
  uint32_t reg = 0xffffffff;
  for (auto _ : state) reg = Sse42Extend(reg, data, n);
  benchmark::DoNotOptimize(reg);
  SetBytes(state, n);
}
BENCHMARK(BM_ExtendCrc32c_Sse42)->Apply(CrcLengths);
#endif

// The CRC of a 1 GiB zero run appended, and zlib's combination of a CRC
// with that of a 1 GiB second piece: both logarithmic in the length.
void BM_ExtendByZeroes1GiB_Olvt(benchmark::State& state) {
  olvt::crc32c_t crc{0x12345678};
  for (auto _ : state) {
    crc = olvt::ExtendCrc32cByZeroes(crc, kGiB);
    benchmark::DoNotOptimize(crc);
  }
}
BENCHMARK(BM_ExtendByZeroes1GiB_Olvt);

void BM_ConcatCrc32c1GiB_Olvt(benchmark::State& state) {
  olvt::crc32c_t crc{0x12345678};
  const olvt::crc32c_t b{0x9abcdef0};
  for (auto _ : state) {
    crc = olvt::ConcatCrc32c(crc, b, kGiB);
    benchmark::DoNotOptimize(crc);
  }
}
BENCHMARK(BM_ConcatCrc32c1GiB_Olvt);

#if defined(OLVT_BENCH_HAVE_ZLIB)
void BM_ConcatCrc32c1GiB_ZlibCrc32Combine(benchmark::State& state) {
  uLong crc = 0x12345678;
  const uLong b = 0x9abcdef0;
  for (auto _ : state) {
    crc = crc32_combine(crc, b, static_cast<z_off_t>(kGiB));
    benchmark::DoNotOptimize(crc);
  }
}
BENCHMARK(BM_ConcatCrc32c1GiB_ZlibCrc32Combine);
#endif

// Copy with CRC in one pass against memcpy and then a CRC pass over the
// destination.
void BM_MemcpyCrc32c_Olvt(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<char> dst(n);
  olvt::crc32c_t crc{0};
  for (auto _ : state) {
    crc = olvt::MemcpyCrc32c(dst.data(), Buffer().data(), n, crc);
    benchmark::DoNotOptimize(dst.data());
  }
  benchmark::DoNotOptimize(crc);
  SetBytes(state, n);
}
BENCHMARK(BM_MemcpyCrc32c_Olvt)->Apply(CrcLengths);

void BM_MemcpyCrc32c_MemcpyThenCrc(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<char> dst(n);
  olvt::crc32c_t crc{0};
  for (auto _ : state) {
    std::memcpy(dst.data(), Buffer().data(), n);
    benchmark::DoNotOptimize(dst.data());
    crc = olvt::ExtendCrc32c(crc, std::string_view(dst.data(), n));
  }
  benchmark::DoNotOptimize(crc);
  SetBytes(state, n);
}
BENCHMARK(BM_MemcpyCrc32c_MemcpyThenCrc)->Apply(CrcLengths);

void BM_MemcpyCrc32c_MemcpyOnly(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<char> dst(n);
  for (auto _ : state) {
    std::memcpy(dst.data(), Buffer().data(), n);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  SetBytes(state, n);
}
BENCHMARK(BM_MemcpyCrc32c_MemcpyOnly)->Apply(CrcLengths);

}  // namespace

BENCHMARK_MAIN();
