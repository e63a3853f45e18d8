// A short tour of what Olvet offers so far: log severities, facts about the
// machine and the thread, a spin lock shared by a few threads, one-time
// initialisation, a raw log line on standard error, and symbol demangling.

#include <atomic>
#include <cstdint>
#include <iostream>
#include <thread>
#include <vector>

#include "olvt/base/internal/call_once.h"
#include "olvt/base/internal/cycleclock.h"
#include "olvt/base/internal/raw_logging.h"
#include "olvt/base/internal/spinlock.h"
#include "olvt/base/internal/sysinfo.h"
#include "olvt/base/log_severity.h"
#include "olvt/debugging/internal/demangle.h"

namespace bi = olvt::base_internal;

int main() {
  std::cout << "Severities:";
  for (olvt::LogSeverity s :
       {olvt::LogSeverity::kInfo, olvt::LogSeverity::kWarning,
        olvt::LogSeverity::kError, olvt::LogSeverity::kFatal,
        static_cast<olvt::LogSeverity>(7)}) {
    std::cout << ' ' << s;
  }
  std::cout << "\nThresholds: " << olvt::LogSeverityAtLeast::kWarning << ' '
            << olvt::LogSeverityAtLeast::kInfinity << ' '
            << olvt::LogSeverityAtMost::kNegativeInfinity << '\n';

  std::cout << "CPUs: " << bi::NumCPUs() << '\n'
            << "Nominal CPU frequency: " << bi::NominalCPUFrequency() << " Hz\n"
            << "Cycle clock: " << bi::CycleClock::Frequency()
            << " ticks per second\n"
            << "Thread id: " << bi::GetCachedTID() << '\n';

  // Four threads count to 100000 under one spin lock; the first thread to
  // arrive also announces itself, exactly once.
  static bi::SpinLock lock(bi::kSchedKernelOnly);
  static std::atomic<uint32_t> announce_once;
  long counter = 0;
  const int64_t start = bi::CycleClock::Now();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&counter] {
      bi::LowLevelCallOnce(&announce_once, bi::kSchedKernelOnly, [] {
        std::cout << "First counting thread: " << bi::GetCachedTID() << '\n';
      });
      for (int i = 0; i < 25000; ++i) {
        bi::SpinLockHolder holder(&lock);
        ++counter;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  const double ms =
      (bi::CycleClock::Now() - start) / bi::CycleClock::Frequency() * 1e3;
  std::cout << "Counted to " << counter << " under a SpinLock in " << ms
            << " ms\n"
            << std::flush;

  OLVT_RAW_LOG(INFO, "a raw log line from thread %d",
               static_cast<int>(bi::GetCachedTID()));

  // Symbol names as a stack dump would show them, demangled into a fixed
  // buffer without allocating: a C++ name and a Rust v0 name.
  for (const char* mangled :
       {"_ZNSt6vectorIiSaIiEE9push_backERKi", "_RNvC7mycrate3foo"}) {
    char name[128];
    if (olvt::debugging_internal::Demangle(mangled, name, sizeof name)) {
      std::cout << mangled << " is " << name << '\n';
    }
  }
  return 0;
}
