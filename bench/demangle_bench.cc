// The bounded C++ demangler against the C++ runtime's abi::__cxa_demangle
// (with a reused, growing buffer) over libstdc++'s exported names, counting
// heap allocations on both sides; both over local names nested 0 to 64
// levels deep; and Olvet alone over runs of friend names in a parameter list
// (which the runtime refuses), the two forms whose cost once grew fastest
// with their length.
//
//   build/bench/bench/demangle_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true
//
// With --scan_corpus=DIR (a fuzz corpus of the demangle_fuzz target, whose
// inputs are a buffer-size byte and what follows "_Z") it instead prints the
// inputs that take the longest per byte, with both demanglers' times.

#include <cxxabi.h>
#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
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

// f()::g()::...::g()::x with `levels` functions g: each level is one more
// "Z <encoding> E" around the name.
std::string NestedLocalName(int levels) {
  std::string encoding = "1fv";
  for (int i = 0; i < levels; ++i) encoding = "Z" + encoding + "E1gv";
  return "_ZZ" + encoding + "E1x";
}

void BM_OlvtDemangleNestedLocalName(benchmark::State& state) {
  const std::string name = NestedLocalName(static_cast<int>(state.range(0)));
  char out[4096];
  bool ok = true;
  for (auto _ : state) {
    ok &= olvt::debugging_internal::Demangle(name.c_str(), out, sizeof out);
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes"] = static_cast<double>(name.size());
  state.counters["failed"] = !ok;
}
BENCHMARK(BM_OlvtDemangleNestedLocalName)->DenseRange(0, 16, 4)->Arg(64);

void BM_CxaDemangleNestedLocalName(benchmark::State& state) {
  const std::string name = NestedLocalName(static_cast<int>(state.range(0)));
  size_t length = 4096;
  char* buffer = static_cast<char*>(std::malloc(length));
  bool ok = true;
  for (auto _ : state) {
    int status = 0;
    char* result = abi::__cxa_demangle(name.c_str(), buffer, &length, &status);
    if (result != nullptr) buffer = result;
    ok &= status == 0;
    benchmark::DoNotOptimize(buffer);
  }
  std::free(buffer);
  state.counters["bytes"] = static_cast<double>(name.size());
  state.counters["failed"] = !ok;
}
BENCHMARK(BM_CxaDemangleNestedLocalName)->DenseRange(0, 16, 4)->Arg(64);

// f(a, a, ...) with every parameter a friend name "F1a", each of which
// starts like a function type.
void BM_OlvtDemangleFriendRun(benchmark::State& state) {
  std::string name = "_Z1f";
  for (int64_t i = 0; i < state.range(0); ++i) name += "F1a";
  char out[4096];
  bool ok = true;
  for (auto _ : state) {
    ok &= olvt::debugging_internal::Demangle(name.c_str(), out, sizeof out);
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes"] = static_cast<double>(name.size());
  state.counters["failed"] = !ok;
}
BENCHMARK(BM_OlvtDemangleFriendRun)->Arg(4)->Arg(8)->Arg(12)->Arg(40);

// The fastest of a few runs of `demangle`, in nanoseconds.
template <typename F>
double BestNanoseconds(F demangle) {
  double best = 1e300;
  for (int run = 0; run < 5; ++run) {
    const auto start = std::chrono::steady_clock::now();
    demangle();
    const std::chrono::duration<double, std::nano> took =
        std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

// The text of a name with its unprintable bytes escaped.
std::string Printable(const std::string& name) {
  std::string text;
  for (unsigned char c : name) {
    if (c >= 0x20 && c < 0x7F) {
      text += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      text += escaped;
    }
  }
  return text;
}

int ScanCorpus(const char* directory) {
  DIR* dir = opendir(directory);
  if (dir == nullptr) {
    std::fprintf(stderr, "cannot read %s\n", directory);
    return 1;
  }
  struct Row {
    double per_byte;
    double olvt_ns;
    double cxa_ns;
    size_t bytes;
    bool ok;
    std::string file;
    std::string name;
  };
  std::vector<Row> rows;
  double total_ns = 0;
  static char out[1 << 16];
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream in(std::string(directory) + "/" + entry->d_name,
                     std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)),
                           std::istreambuf_iterator<char>());
    if (data.empty()) continue;
    // As the fuzz target builds it: cut at the first NUL.
    const std::string name = ("_Z" + data.substr(1)).c_str();
    Row row;
    row.ok = olvt::debugging_internal::Demangle(name.c_str(), out, sizeof out);
    row.olvt_ns = BestNanoseconds([&] {
      olvt::debugging_internal::Demangle(name.c_str(), out, sizeof out);
    });
    row.cxa_ns = BestNanoseconds([&] {
      int status = 0;
      std::free(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status));
    });
    row.bytes = name.size();
    row.per_byte = row.olvt_ns / static_cast<double>(name.size());
    row.file = entry->d_name;
    row.name = Printable(name);
    total_ns += row.olvt_ns;
    rows.push_back(row);
  }
  closedir(dir);
  std::sort(rows.begin(), rows.end(),
            [](const Row& a, const Row& b) { return a.per_byte > b.per_byte; });
  std::printf("%zu inputs, %.3f ms in all (Olvet)\n", rows.size(),
              total_ns / 1e6);
  std::printf("ns/byte  Olvet ns  cxa ns  bytes  ok  file  name\n");
  for (size_t i = 0; i < rows.size() && i < 20; ++i) {
    const Row& r = rows[i];
    std::printf("%7.1f  %8.0f  %6.0f  %5zu  %2d  %.12s  %s\n", r.per_byte,
                r.olvt_ns, r.cxa_ns, r.bytes, r.ok, r.file.c_str(),
                r.name.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  static constexpr char kScan[] = "--scan_corpus=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kScan, sizeof kScan - 1) == 0) {
      return ScanCorpus(argv[i] + sizeof kScan - 1);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
