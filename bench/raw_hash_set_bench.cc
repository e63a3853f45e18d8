// The hash table against std::unordered_map, boost::unordered_flat_map and
// tsl::robin_map, each peer once with its own hasher and once with Olvet's,
// in one run: insert with and without reserve, find hits in random order,
// misses, erase, churn at steady size, iteration, tiny tables and string
// keys of 8 to 64 bytes.
//
// The heap bytes per element of the inserts are counted by a replaced
// global operator new, which would slow every node allocation of the
// peers, so they come from a program of their own built from this file
// with OLVT_BENCH_COUNT_BYTES (raw_hash_set_bytes_bench): it runs each
// insert once and reports only bytes_per_elem; its times are not figures.
// This program keeps the standard allocator.
//
// Memory state of the large inserts: by default Olvet's 1M-element table,
// one block of about 34 MiB, is above glibc's largest mmap threshold, so
// it would be a fresh mapping faulted in page by page on every insert,
// while a peer's smaller blocks come back warm from the heap, from the run
// before or from whatever benchmark ran before. So every side gets the
// same memory state: this program serves every block from the heap (no
// mmap, no trimming, set before main), and each insert of 64K elements or
// more first runs once untimed, which touches the blocks the timed runs
// then reuse warm.

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "benchmark/benchmark.h"
#include "olvt/container/internal/raw_hash_set.h"
#include "olvt/hash/internal/hash.h"

#ifdef OLVT_BENCH_HAVE_BOOST
#include <boost/version.hpp>
#if BOOST_VERSION >= 108100
#include <boost/unordered/unordered_flat_map.hpp>
#define OLVT_BENCH_BOOST_FLAT 1
#endif
#endif
#ifdef OLVT_BENCH_HAVE_ROBIN_MAP
#include <tsl/robin_map.h>
#endif

#ifdef OLVT_BENCH_COUNT_BYTES

namespace {

std::atomic<size_t> g_live_bytes{0};

}  // namespace

// Out of line, so that g++ does not follow a pointer from this operator
// new into the standard library's inlined deletes and warn about the free
// of the block's true start.
[[gnu::noinline]] void* operator new(size_t n) {
  void* p = std::malloc(n + 16);
  if (p == nullptr) throw std::bad_alloc();
  *static_cast<size_t*>(p) = n;
  g_live_bytes.fetch_add(n, std::memory_order_relaxed);
  return static_cast<char*>(p) + 16;
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  char* base = static_cast<char*>(p) - 16;
  g_live_bytes.fetch_sub(*reinterpret_cast<size_t*>(base),
                         std::memory_order_relaxed);
  std::free(base);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

#endif  // OLVT_BENCH_COUNT_BYTES

namespace {

using olvt::container_internal::FlatHashMap;
using olvt::container_internal::StringEq;
using olvt::container_internal::StringHash;

// Olvet's hash as a plain functor, for the peers.
struct OlvtU64Hash {
  size_t operator()(uint64_t k) const {
    return olvt::hash_internal::Hash<uint64_t>{}(k);
  }
};
struct OlvtStringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return StringHash{}(s); }
};

std::vector<uint64_t> Keys(size_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<uint64_t> keys(n);
  for (auto& k : keys) k = rng();
  return keys;
}

template <typename M>
void Reserve(M& m, size_t n) {
  m.reserve(n);
}

// Inserts of this many elements or more run once untimed first (see the
// file comment).
constexpr size_t kWarmFrom = size_t{1} << 16;

#ifndef OLVT_BENCH_COUNT_BYTES
// Every block from the heap, and freed memory kept, for all sides alike.
const bool kHeapOnly = [] {
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  return true;
}();
#endif

template <typename M>
void InsertAll(const std::vector<uint64_t>& keys, bool reserve) {
  M m;
  if (reserve) Reserve(m, keys.size());
  for (uint64_t k : keys) m.emplace(k, k);
  benchmark::DoNotOptimize(m);
}

template <typename M>
void BM_Insert(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const bool reserve = state.range(1) != 0;
  const auto keys = Keys(n, 1);
  if (n >= kWarmFrom) InsertAll<M>(keys, reserve);
  for (auto _ : state) InsertAll<M>(keys, reserve);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

#ifdef OLVT_BENCH_COUNT_BYTES
// The heap bytes per element that one insert leaves live in its table.
template <typename M>
void BM_InsertBytes(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const bool reserve = state.range(1) != 0;
  const auto keys = Keys(n, 1);
  size_t bytes = 0;
  for (auto _ : state) {
    const size_t before = g_live_bytes.load();
    M m;
    if (reserve) Reserve(m, n);
    for (uint64_t k : keys) m.emplace(k, k);
    bytes = g_live_bytes.load() - before;
    benchmark::DoNotOptimize(m);
  }
  state.counters["bytes_per_elem"] = static_cast<double>(bytes) / n;
}
#endif

template <typename M>
void BM_FindHit(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  auto keys = Keys(n, 2);
  M m;
  for (uint64_t k : keys) m.emplace(k, k);
  std::shuffle(keys.begin(), keys.end(), std::mt19937_64(3));
  size_t i = 0;
  for (auto _ : state) {
    auto it = m.find(keys[i]);
    benchmark::DoNotOptimize(it->second);
    if (++i == n) i = 0;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

template <typename M>
void BM_FindMiss(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const auto keys = Keys(n, 4);
  const auto misses = Keys(n, 5);
  M m;
  for (uint64_t k : keys) m.emplace(k, k);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.find(misses[i]) == m.end());
    if (++i == n) i = 0;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

template <typename M>
void BM_EraseAll(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const auto keys = Keys(n, 6);
  for (auto _ : state) {
    state.PauseTiming();
    M m;
    for (uint64_t k : keys) m.emplace(k, k);
    state.ResumeTiming();
    for (uint64_t k : keys) m.erase(k);
    benchmark::DoNotOptimize(m);
    state.PauseTiming();
    m = M();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

// Insert one, erase the oldest: tombstones accumulate, then purge or grow.
template <typename M>
void BM_Churn(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const auto keys = Keys(n * 4, 7);
  M m;
  size_t head = 0, tail = 0;
  for (; tail < n; ++tail) m.emplace(keys[tail], tail);
  for (auto _ : state) {
    m.erase(keys[head]);
    m.emplace(keys[tail], tail);
    if (++head == keys.size()) head = 0;
    if (++tail == keys.size()) tail = 0;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

template <typename M>
void BM_Iterate(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  M m;
  for (uint64_t k : Keys(n, 8)) m.emplace(k, k);
  for (auto _ : state) {
    uint64_t sum = 0;
    for (const auto& kv : m) sum += kv.second;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

// Build and destroy tables of 1 to 8 entries.
template <typename M>
void BM_Tiny(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const auto keys = Keys(8, 9);
  for (auto _ : state) {
    M m;
    for (size_t i = 0; i < n; ++i) m.emplace(keys[i], i);
    benchmark::DoNotOptimize(m);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

[[maybe_unused]] std::vector<std::string> StringKeys(size_t n, size_t len,
                                                     uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::string> keys(n);
  for (auto& k : keys) {
    k.resize(len);
    for (char& c : k) c = static_cast<char>('a' + rng() % 26);
  }
  return keys;
}

template <typename M>
void BM_StringFindHit(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const size_t len = static_cast<size_t>(state.range(1));
  auto keys = StringKeys(n, len, 10);
  M m;
  for (size_t i = 0; i < n; ++i) m.emplace(keys[i], i);
  std::shuffle(keys.begin(), keys.end(), std::mt19937_64(11));
  size_t i = 0;
  for (auto _ : state) {
    auto it = m.find(keys[i]);
    benchmark::DoNotOptimize(it->second);
    if (++i == n) i = 0;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// The maps under test.
using Olvt = FlatHashMap<uint64_t, uint64_t>;
using StdOwn = std::unordered_map<uint64_t, uint64_t>;
using StdOlvtHash = std::unordered_map<uint64_t, uint64_t, OlvtU64Hash>;
using OlvtStr = FlatHashMap<std::string, size_t, StringHash, StringEq>;
using StdStrOwn = std::unordered_map<std::string, size_t>;
using StdStrOlvtHash = std::unordered_map<std::string, size_t, OlvtStringHash>;
#ifdef OLVT_BENCH_BOOST_FLAT
using BoostOwn = boost::unordered_flat_map<uint64_t, uint64_t>;
using BoostOlvtHash =
    boost::unordered_flat_map<uint64_t, uint64_t, OlvtU64Hash>;
using BoostStrOwn = boost::unordered_flat_map<std::string, size_t>;
using BoostStrOlvtHash =
    boost::unordered_flat_map<std::string, size_t, OlvtStringHash>;
#endif
#ifdef OLVT_BENCH_HAVE_ROBIN_MAP
using RobinOwn = tsl::robin_map<uint64_t, uint64_t>;
using RobinOlvtHash = tsl::robin_map<uint64_t, uint64_t, OlvtU64Hash>;
using RobinStrOwn = tsl::robin_map<std::string, size_t>;
using RobinStrOlvtHash = tsl::robin_map<std::string, size_t, OlvtStringHash>;
#endif

[[maybe_unused]] void Sizes(benchmark::internal::Benchmark* b) {
  for (int64_t n : {16, 1 << 10, 1 << 16, 1 << 20}) b->Arg(n);
}
void InsertArgs(benchmark::internal::Benchmark* b) {
  for (int64_t n : {16, 1 << 10, 1 << 16, 1 << 20}) {
    b->Args({n, 0});
    b->Args({n, 1});
  }
}
[[maybe_unused]] void StringArgs(benchmark::internal::Benchmark* b) {
  for (int64_t len : {8, 16, 24, 64}) b->Args({1 << 16, len});
}

#ifndef OLVT_BENCH_COUNT_BYTES

#define OLVT_TABLE_BENCHES(M)                                     \
  BENCHMARK_TEMPLATE(BM_Insert, M)->Apply(InsertArgs);            \
  BENCHMARK_TEMPLATE(BM_FindHit, M)->Apply(Sizes);                \
  BENCHMARK_TEMPLATE(BM_FindMiss, M)->Apply(Sizes);               \
  BENCHMARK_TEMPLATE(BM_EraseAll, M)->Arg(1 << 10)->Arg(1 << 16); \
  BENCHMARK_TEMPLATE(BM_Churn, M)->Arg(1 << 10)->Arg(1 << 16);    \
  BENCHMARK_TEMPLATE(BM_Iterate, M)->Arg(1 << 10)->Arg(1 << 16);  \
  BENCHMARK_TEMPLATE(BM_Tiny, M)->DenseRange(1, 8, 1)

OLVT_TABLE_BENCHES(Olvt);
OLVT_TABLE_BENCHES(StdOwn);
OLVT_TABLE_BENCHES(StdOlvtHash);
BENCHMARK_TEMPLATE(BM_StringFindHit, OlvtStr)->Apply(StringArgs);
BENCHMARK_TEMPLATE(BM_StringFindHit, StdStrOwn)->Apply(StringArgs);
BENCHMARK_TEMPLATE(BM_StringFindHit, StdStrOlvtHash)->Apply(StringArgs);
#ifdef OLVT_BENCH_BOOST_FLAT
OLVT_TABLE_BENCHES(BoostOwn);
OLVT_TABLE_BENCHES(BoostOlvtHash);
BENCHMARK_TEMPLATE(BM_StringFindHit, BoostStrOwn)->Apply(StringArgs);
BENCHMARK_TEMPLATE(BM_StringFindHit, BoostStrOlvtHash)->Apply(StringArgs);
#endif
#ifdef OLVT_BENCH_HAVE_ROBIN_MAP
OLVT_TABLE_BENCHES(RobinOwn);
OLVT_TABLE_BENCHES(RobinOlvtHash);
BENCHMARK_TEMPLATE(BM_StringFindHit, RobinStrOwn)->Apply(StringArgs);
BENCHMARK_TEMPLATE(BM_StringFindHit, RobinStrOlvtHash)->Apply(StringArgs);
#endif

#else  // OLVT_BENCH_COUNT_BYTES

// One insert each: only the counter is a figure.
#define OLVT_BYTES_BENCHES(M) \
  BENCHMARK_TEMPLATE(BM_InsertBytes, M)->Apply(InsertArgs)->Iterations(1)

OLVT_BYTES_BENCHES(Olvt);
OLVT_BYTES_BENCHES(StdOwn);
OLVT_BYTES_BENCHES(StdOlvtHash);
#ifdef OLVT_BENCH_BOOST_FLAT
OLVT_BYTES_BENCHES(BoostOwn);
OLVT_BYTES_BENCHES(BoostOlvtHash);
#endif
#ifdef OLVT_BENCH_HAVE_ROBIN_MAP
OLVT_BYTES_BENCHES(RobinOwn);
OLVT_BYTES_BENCHES(RobinOlvtHash);
#endif

#endif  // OLVT_BENCH_COUNT_BYTES

}  // namespace

BENCHMARK_MAIN();
