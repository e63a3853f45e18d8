// Uses the installed headers and libraries: a severity, the CPU count, a
// spin lock, one-time initialisation and a raw log line.

#include <atomic>
#include <cstdint>
#include <iostream>

#include "olvt/base/internal/call_once.h"
#include "olvt/base/internal/raw_logging.h"
#include "olvt/base/internal/spinlock.h"
#include "olvt/base/internal/sysinfo.h"
#include "olvt/base/log_severity.h"

int main() {
  namespace bi = olvt::base_internal;
  static bi::SpinLock lock(bi::kSchedKernelOnly);
  static std::atomic<uint32_t> once;
  int runs = 0;
  for (int i = 0; i < 3; ++i) {
    bi::LowLevelCallOnce(&once, bi::kSchedKernelOnly, [&] { ++runs; });
  }
  {
    bi::SpinLockHolder holder(&lock);
    std::cout << "consumer: severity " << olvt::LogSeverity::kWarning
              << ", cpus " << bi::NumCPUs() << ", once ran " << runs
              << std::endl;
  }
  OLVT_RAW_LOG(INFO, "consumer done");
  return 0;
}
