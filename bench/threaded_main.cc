// The main of the benchmarks whose figures are for a threaded process.
// glibc runs its locks without the lock prefix, and malloc on cheaper
// paths, while a process has never had a second thread; the code these
// benchmarks measure (locks, blocking primitives, the signal-safe
// allocator) lives in programs that have threads, so one thread is started
// and joined before anything is measured.

#include <thread>

#include "benchmark/benchmark.h"

int main(int argc, char** argv) {
  std::thread([] {}).join();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
