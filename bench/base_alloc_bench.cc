// The arena allocator against malloc: Alloc/Free of 64 B to 4 KiB on a
// plain arena and on a signal-safe one (which adds two signal-mask calls
// per operation), one block at a time and in batches of 32.
//
//   build/bench/bench/base_alloc_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true

#include <cstdint>
#include <cstdlib>

#include "benchmark/benchmark.h"
#include "olvt/base/internal/low_level_alloc.h"

namespace {

using olvt::base_internal::LowLevelAlloc;

constexpr int kBatch = 32;

// One arena of the given flags, created on first use.
template <uint32_t kFlags>
struct ArenaAllocator {
  static LowLevelAlloc::Arena* Get() {
    static LowLevelAlloc::Arena* arena = LowLevelAlloc::NewArena(kFlags);
    return arena;
  }
  static void* Alloc(size_t n) {
    return LowLevelAlloc::AllocWithArena(n, Get());
  }
  static void Free(void* p) { LowLevelAlloc::Free(p); }
};
using PlainArena = ArenaAllocator<0>;
using SignalSafeArena = ArenaAllocator<LowLevelAlloc::kSignalSafeArena>;

struct Malloc {
  static void* Alloc(size_t n) { return std::malloc(n); }
  static void Free(void* p) { std::free(p); }
};

template <typename Allocator>
void BM_AllocFree(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void* p = Allocator::Alloc(size);
    benchmark::DoNotOptimize(p);
    Allocator::Free(p);
  }
  state.SetItemsProcessed(state.iterations());
}

// 32 blocks live at once, freed in allocation order, so that blocks split
// from and merge back into their neighbours.
template <typename Allocator>
void BM_AllocFreeBatch(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  void* blocks[kBatch];
  for (auto _ : state) {
    for (void*& p : blocks) p = Allocator::Alloc(size);
    benchmark::DoNotOptimize(blocks);
    for (void* p : blocks) Allocator::Free(p);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int size : {64, 256, 1024, 4096}) b->Arg(size);
}

BENCHMARK_TEMPLATE(BM_AllocFree, PlainArena)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_AllocFree, SignalSafeArena)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_AllocFree, Malloc)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_AllocFreeBatch, PlainArena)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_AllocFreeBatch, SignalSafeArena)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_AllocFreeBatch, Malloc)->Apply(Sizes);

}  // namespace

// main: threaded_main.cc.
