// Uses the installed headers and libraries the way an application would:
// one include and one call for each component, each printed as a
// "name=value" word that the test compares with the expected line.

#include <atomic>
#include <cstdint>
#include <iostream>
#include <string>

#include "olvt/base/internal/call_once.h"
#include "olvt/base/internal/raw_logging.h"
#include "olvt/base/internal/spinlock.h"
#include "olvt/base/internal/sysinfo.h"
#include "olvt/base/log_severity.h"
#include "olvt/container/inlined_vector.h"
#include "olvt/debugging/internal/demangle.h"
#include "olvt/debugging/stacktrace.h"
#include "olvt/hash/hash.h"
#include "olvt/numeric/int128.h"
#include "olvt/profiling/internal/exponential_biased.h"
#include "olvt/random/random.h"
#include "olvt/strings/numbers.h"
#include "olvt/strings/str_cat.h"
#include "olvt/strings/str_format.h"
#include "olvt/synchronization/internal/graphcycles.h"
#include "olvt/time/clock.h"
#include "olvt/time/internal/chrn/civil_time.h"
#include "olvt/time/time.h"

// Runs each component once in a straight line, keeps the results in locals and prints them as two
// "consumer:" lines on standard output. The first line is written while the spinlock is held; the
// second is written after all other calls are done. Results that vary by run, such as the clock,
// the random bits and the hash, are reduced to fixed words or booleans, while the CPU count is
// printed as it is and depends on the machine.
int main() {
  namespace bi = olvt::base_internal;
  static bi::SpinLock lock(bi::kSchedKernelOnly);
  static std::atomic<uint32_t> once;
  int runs = 0;
  for (int i = 0; i < 3; ++i) {
    // All three passes share one flag, so the lambda runs on the first pass only and runs ends at
    // 1.
    bi::LowLevelCallOnce(&once, bi::kSchedKernelOnly, [&] { ++runs; });
  }
  {
    bi::SpinLockHolder holder(&lock);
    std::cout << "consumer: severity " << olvt::LogSeverity::kWarning
              << ", cpus " << bi::NumCPUs() << ", once ran " << runs
              << std::endl;
  }

  // strings, numeric, container
  int parsed = 0;
  // The spaces around the number are accepted, so parsed becomes 41 and the text below reads
  // "atoi=42 7 18446744073709551616", the last number being 2 to the 64th. A failed parse would
  // show as -1.
  const bool parsed_ok = olvt::SimpleAtoi(" 41 ", &parsed);
  const std::string text = olvt::StrFormat(
      "%s %d %v", olvt::StrCat("atoi=", parsed_ok ? parsed + 1 : -1), 7,
      olvt::MakeUint128(1, 0));
  // Three elements exceed the inline capacity of two, so this exercises heap storage.
  olvt::InlinedVector<int, 2> vec = {1, 2, 3};

  // debugging: no unwinder is installed, so no frames; the demangler
  // works on its own.
  void* pcs[4];
  const int frames = olvt::GetStackTrace(pcs, 4, 0);
  char name[64];
  // The buffer starts uninitialized, so it is printed only when this is true.
  const bool demangled =
      olvt::debugging_internal::Demangle("_Z3foov", name, sizeof(name));

  // time, time zones' civil time, synchronization, hash, random,
  // profiling
  const olvt::Duration slept = olvt::Milliseconds(1500);
  const olvt::Time now = olvt::Now();
  // 2024 is a leap year, so the day + 1 printed below is 2024-02-29.
  const olvt::time_internal::chrn::civil_day day(2024, 2, 28);
  olvt::synchronization_internal::GraphCycles graph;
  int a = 0, b = 0;
  const auto ida = graph.GetId(&a);
  const auto idb = graph.GetId(&b);
  // The first edge must go in before the reverse one can close a cycle and be refused.
  const bool cycle_refused =
      graph.InsertEdge(ida, idb) && !graph.InsertEdge(idb, ida);
  const bool hashes_agree =
      olvt::HashOf(std::string("x"), 1) == olvt::HashOf(std::string("x"), 1);
  olvt::BitGen gen;
  // Zero only if both draws are zero, so random=1 is practically certain.
  const uint64_t bits = gen() | gen();
  olvt::profiling_internal::ExponentialBiased sampler;
  const int64_t stride = sampler.GetStride(1);

  std::cout << "consumer: text=" << text.size() << ':' << text
            << " vector=" << vec.size() << " frames=" << frames
            << " demangled=" << (demangled ? name : "no")
            << " duration=" << olvt::FormatDuration(slept)
            << " clock=" << (now > olvt::UnixEpoch() ? "after-epoch" : "no")
            << " civil=" << (day + 1) << " cycle_refused=" << cycle_refused
            << " hash=" << hashes_agree << " random=" << (bits != 0)
            << " stride=" << stride << std::endl;
  OLVT_RAW_LOG(INFO, "consumer done");
  return 0;
}
