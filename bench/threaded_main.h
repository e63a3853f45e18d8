// What the threaded benchmarks share with their main (threaded_main.cc):
// the CPUs the process may run on, and the pinning of each benchmark
// thread to a CPU of its own. Thread counts come from the affinity mask,
// not from the hardware count, so that a run under taskset with fewer
// cores gets rows it can actually run in parallel.

#ifndef OLVT_BENCH_THREADED_MAIN_H_
#define OLVT_BENCH_THREADED_MAIN_H_

#include <vector>

namespace olvt_bench {

// The CPUs of the process's affinity mask when first asked
// (sched_getaffinity), in increasing order; never empty.
const std::vector<int>& AllowedCpus();

// Their number: the thread count of the rows that use every core.
int AllowedCpuCount();

// Pins the calling thread to allowed CPU number i, counted from 0 and
// wrapping around when i is not below the count (the oversubscribed rows).
void PinToCpu(int i);

}  // namespace olvt_bench

#endif  // OLVT_BENCH_THREADED_MAIN_H_
