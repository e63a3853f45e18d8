// Hashing against its peers: olvt::Hash over byte strings (and CityHash64)
// against XXH3_64bits, XXH64 and std::hash<std::string_view>, as throughput
// and as latency (each hash seeds the next); and the B-tree map of 64-bit
// keys against std::map for inserts and lookups.
//
//   build/bench/bench/hash_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string_view>
#include <vector>

#include "benchmark/benchmark.h"
#include "olvt/container/internal/btree_map.h"
#include "olvt/hash/hash.h"
#include "olvt/hash/internal/city.h"
#if defined(OLVT_BENCH_HAVE_XXHASH)
#include <xxhash.h>
#endif

namespace {

using olvt::hash_internal::MixingHashState;

// The input lengths of the hash benchmarks.
void HashLengths(benchmark::internal::Benchmark* b) {
  for (int64_t n : {8, 16, 32, 64, 100, 1024, 4096, 1 << 20}) b->Arg(n);
}

// Random bytes with 8 bytes of slack, for the offset-chained latency runs.
const std::vector<char>& Buffer() {
  static const std::vector<char> buffer = [] {
    std::vector<char> b((1 << 20) + 8);
    std::mt19937_64 rng(42);
    for (char& c : b) c = static_cast<char>(rng());
    return b;
  }();
  return buffer;
}

// Each peer behind one shape: hash `n` bytes at `p`, mixing in `seed`.
// std::hash takes no seed: its latency run shifts the input by the
// previous hash instead (see BM_Latency).
struct Olvt {
  static uint64_t Hash(const char* p, size_t n, uint64_t seed) {
    return MixingHashState::hash_with_seed(std::string_view(p, n), seed);
  }
  static constexpr bool kSeeded = true;
};
struct City {
  static uint64_t Hash(const char* p, size_t n, uint64_t seed) {
    return olvt::hash_internal::CityHash64WithSeed(p, n, seed);
  }
  static constexpr bool kSeeded = true;
};
struct StdHash {
  static uint64_t Hash(const char* p, size_t n, uint64_t) {
    return std::hash<std::string_view>{}(std::string_view(p, n));
  }
  static constexpr bool kSeeded = false;
};
#if defined(OLVT_BENCH_HAVE_XXHASH)
struct Xxh3 {
  static uint64_t Hash(const char* p, size_t n, uint64_t seed) {
    return XXH3_64bits_withSeed(p, n, seed);
  }
  static constexpr bool kSeeded = true;
};
struct Xxh64 {
  static uint64_t Hash(const char* p, size_t n, uint64_t seed) {
    return XXH64(p, n, seed);
  }
  static constexpr bool kSeeded = true;
};
#endif

// Independent hashes of the same bytes: how many the CPU overlaps.
template <typename H>
void BM_Throughput(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const char* p = Buffer().data();
  uint64_t seed = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(p);
    benchmark::DoNotOptimize(H::Hash(p, n, seed));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

// Each hash depends on the previous one, through the seed or (unseeded
// peers) through a 0-7 byte shift of the input.
template <typename H>
void BM_Latency(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const char* p = Buffer().data();
  uint64_t h = 0;
  for (auto _ : state) {
    if constexpr (H::kSeeded) {
      h = H::Hash(p, n, h);
    } else {
      h = H::Hash(p + (h & 7), n, 0);
    }
  }
  benchmark::DoNotOptimize(h);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

BENCHMARK_TEMPLATE(BM_Throughput, Olvt)->Apply(HashLengths);
BENCHMARK_TEMPLATE(BM_Throughput, City)->Apply(HashLengths);
BENCHMARK_TEMPLATE(BM_Throughput, StdHash)->Apply(HashLengths);
BENCHMARK_TEMPLATE(BM_Latency, Olvt)->Apply(HashLengths);
BENCHMARK_TEMPLATE(BM_Latency, City)->Apply(HashLengths);
BENCHMARK_TEMPLATE(BM_Latency, StdHash)->Apply(HashLengths);
#if defined(OLVT_BENCH_HAVE_XXHASH)
BENCHMARK_TEMPLATE(BM_Throughput, Xxh3)->Apply(HashLengths);
BENCHMARK_TEMPLATE(BM_Throughput, Xxh64)->Apply(HashLengths);
BENCHMARK_TEMPLATE(BM_Latency, Xxh3)->Apply(HashLengths);
BENCHMARK_TEMPLATE(BM_Latency, Xxh64)->Apply(HashLengths);
#endif

// A 64-bit integer key, chained (each hash is the next key, under a fixed
// seed): olvt::Hash<uint64_t> against XXH3 over its 8 bytes. std::hash of
// an integer is the identity, so it is no peer.
constexpr uint64_t kFixedSeed = 0x9e3779b97f4a7c15;

void BM_Uint64Latency_Olvt(benchmark::State& state) {
  uint64_t h = 1;
  for (auto _ : state) h = MixingHashState::hash_with_seed(h, kFixedSeed);
  benchmark::DoNotOptimize(h);
}
BENCHMARK(BM_Uint64Latency_Olvt);
#if defined(OLVT_BENCH_HAVE_XXHASH)
void BM_Uint64Latency_Xxh3(benchmark::State& state) {
  uint64_t h = 1;
  for (auto _ : state) h = XXH3_64bits_withSeed(&h, sizeof(h), kFixedSeed);
  benchmark::DoNotOptimize(h);
}
BENCHMARK(BM_Uint64Latency_Xxh3);
#endif

// ---- B-tree map against std::map ---------------------------------------

using BtreeMap = olvt::container_internal::btree_map<uint64_t, uint64_t>;
using StdMap = std::map<uint64_t, uint64_t>;

std::vector<uint64_t> RandomKeys(size_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<uint64_t> keys(n);
  for (uint64_t& k : keys) k = rng();
  return keys;
}

// Builds a map of n random keys per iteration.
template <typename Map>
void BM_MapInsert(benchmark::State& state) {
  const auto keys = RandomKeys(static_cast<size_t>(state.range(0)), 1);
  for (auto _ : state) {
    Map m;
    for (uint64_t k : keys) m.insert({k, k});
    benchmark::DoNotOptimize(m);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Looks up every key of a map of n random keys, in another random order.
template <typename Map>
void BM_MapLookup(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  auto keys = RandomKeys(n, 2);
  Map m;
  for (uint64_t k : keys) m.insert({k, k});
  std::shuffle(keys.begin(), keys.end(), std::mt19937_64(3));
  for (auto _ : state) {
    uint64_t sum = 0;
    for (uint64_t k : keys) sum += m.find(k)->second;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Floor lookups (upper_bound, then one step back), as a mapping table of
// address ranges does them.
template <typename Map>
void BM_MapFloor(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const auto keys = RandomKeys(n, 4);
  Map m;
  for (uint64_t k : keys) m.insert({k, k});
  const auto probes = RandomKeys(n, 5);
  for (auto _ : state) {
    uint64_t sum = 0;
    for (uint64_t a : probes) {
      auto it = m.upper_bound(a);
      if (it != m.begin()) sum += (--it)->second;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK_TEMPLATE(BM_MapInsert, BtreeMap)->Arg(1000)->Arg(100000);
BENCHMARK_TEMPLATE(BM_MapInsert, StdMap)->Arg(1000)->Arg(100000);
BENCHMARK_TEMPLATE(BM_MapLookup, BtreeMap)->Arg(1000)->Arg(100000);
BENCHMARK_TEMPLATE(BM_MapLookup, StdMap)->Arg(1000)->Arg(100000);
BENCHMARK_TEMPLATE(BM_MapFloor, BtreeMap)->Arg(100000);
BENCHMARK_TEMPLATE(BM_MapFloor, StdMap)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
