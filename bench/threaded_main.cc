// The main of the benchmarks whose figures are for a threaded process.
// glibc runs its locks without the lock prefix, and malloc on cheaper
// paths, while a process has never had a second thread; the code these
// benchmarks measure (locks, blocking primitives, the signal-safe
// allocator) lives in programs that have threads, so one thread is started
// and joined before anything is measured. The CPUs the benchmarks' threads
// are pinned to are named in the report's context ("cpus").

#include "bench/threaded_main.h"

#include <pthread.h>
#include <sched.h>

#include <string>
#include <thread>
#include <vector>

#include "benchmark/benchmark.h"

namespace olvt_bench {

const std::vector<int>& AllowedCpus() {
  static const std::vector<int> cpus = [] {
    std::vector<int> out;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
      for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) out.push_back(cpu);
      }
    }
    if (out.empty()) out.push_back(0);
    return out;
  }();
  return cpus;
}

int AllowedCpuCount() { return static_cast<int>(AllowedCpus().size()); }

void PinToCpu(int i) {
  const std::vector<int>& cpus = AllowedCpus();
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpus[static_cast<size_t>(i) % cpus.size()], &set);
  pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
}

}  // namespace olvt_bench

int main(int argc, char** argv) {
  // Read the mask before any thread is pinned.
  std::string cpus;
  for (int cpu : olvt_bench::AllowedCpus()) {
    if (!cpus.empty()) cpus += ",";
    cpus += std::to_string(cpu);
  }
  std::thread([] {}).join();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("cpus", cpus);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
