// The bounded C++ demangler against the C++ runtime's abi::__cxa_demangle
// (with a reused, growing buffer) over libstdc++'s exported names, counting
// heap allocations on both sides.
//
//   build/bench/bench/demangle_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true

#include <cxxabi.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "olvt/debugging/internal/demangle.h"

// Every heap allocation of the process passes through these and is counted;
// glibc's own entry points do the work.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}

namespace {
std::atomic<long> allocations{0};
}  // namespace

extern "C" void* malloc(size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, n);
}
extern "C" void free(void* p) { __libc_free(p); }

namespace {

// libstdc++'s exported C++ names, read once with nm; a few fixed names when
// nm or the library cannot be found.
const std::vector<std::string>& Corpus() {
  static const std::vector<std::string>* corpus = [] {
    auto* names = new std::vector<std::string>;
    FILE* pipe = popen(
        "nm -D --defined-only \"$(g++ -print-file-name=libstdc++.so.6)\" "
        "2>/dev/null | awk '{print $NF}' | grep '^_Z' | sed 's/@.*//'",
        "r");
    char line[4096];
    while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) {
      std::string name(line);
      while (!name.empty() && name.back() == '\n') name.pop_back();
      names->push_back(name);
    }
    if (pipe != nullptr) pclose(pipe);
    if (names->empty()) {
      *names = {"_ZNSt6vectorIiSaIiEE9push_backERKi", "_ZN3foo3barEv",
                "_ZNKSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE4sizeEv",
                "_ZZ1fvENKUlvE_clEv", "_ZTVN10__cxxabiv117__class_type_infoE"};
    }
    return names;
  }();
  return *corpus;
}

void BM_OlvtDemangle(benchmark::State& state) {
  const std::vector<std::string>& corpus = Corpus();
  char out[4096];
  long failures = 0;
  const long allocations_before = allocations.load();
  for (auto _ : state) {
    for (const std::string& name : corpus) {
      failures +=
          !olvt::debugging_internal::Demangle(name.c_str(), out, sizeof out);
      benchmark::DoNotOptimize(out);
    }
  }
  const double names = static_cast<double>(state.iterations()) * corpus.size();
  state.counters["allocs/name"] =
      (allocations.load() - allocations_before) / names;
  state.counters["failed"] = static_cast<double>(failures) / state.iterations();
  state.SetItemsProcessed(static_cast<int64_t>(names));
}
BENCHMARK(BM_OlvtDemangle);

void BM_CxaDemangle(benchmark::State& state) {
  const std::vector<std::string>& corpus = Corpus();
  size_t length = 4096;
  char* buffer = static_cast<char*>(std::malloc(length));
  long failures = 0;
  const long allocations_before = allocations.load();
  for (auto _ : state) {
    for (const std::string& name : corpus) {
      int status = 0;
      char* result =
          abi::__cxa_demangle(name.c_str(), buffer, &length, &status);
      if (result != nullptr) buffer = result;
      failures += status != 0;
      benchmark::DoNotOptimize(buffer);
    }
  }
  std::free(buffer);
  const double names = static_cast<double>(state.iterations()) * corpus.size();
  state.counters["allocs/name"] =
      (allocations.load() - allocations_before) / names;
  state.counters["failed"] = static_cast<double>(failures) / state.iterations();
  state.SetItemsProcessed(static_cast<int64_t>(names));
}
BENCHMARK(BM_CxaDemangle);

}  // namespace

BENCHMARK_MAIN();
