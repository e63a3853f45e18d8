// CPU count and frequency (each computed on first use) and kernel thread
// ids.

#include "olvt/base/internal/sysinfo.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <thread>

#include "olvt/base/attributes.h"
#include "olvt/base/internal/test_hook.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {
namespace {

// The kernel's CPU-frequency files, both in kHz. The first exists where
// the kernel calibrated a timestamp counter, the second under cpufreq.
constexpr const char* kFrequencyFiles[] = {
    "/sys/devices/system/cpu/cpu0/tsc_freq_khz",
    "/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq",
};

// The thread's id as the kernel knows it, once looked up.
struct CachedTid {
  pid_t tid;
  bool valid;
};
thread_local CachedTid cached_tid;  // zero (not valid) at thread start

// After fork() only the forking thread lives on in the child, with the
// parent's cached id: forget it. The handler is registered when the library
// is loaded, so that GetCachedTID itself touches nothing but the thread's
// own record and stays safe to call from a signal handler.
void ForgetCachedTidInChild() { cached_tid.valid = false; }
__attribute__((constructor)) void RegisterForgetCachedTidInChild() {
  pthread_atfork(nullptr, nullptr, ForgetCachedTidInChild);
}

// The CPU count and the frequency are facts about the machine, so they
// need no guard: threads that race to compute one publish it by
// compare-and-swap from "not yet known", and the first to publish wins, so
// every caller sees the same value. A guard (a one-time word) would leave a
// child forked while another thread held it waiting on it for ever, at its
// first contended lock. Neither computation takes a lock or allocates.
constexpr int kCPUsUnknown = -1;
std::atomic<int> num_cpus{kCPUsUnknown};
// Zero is never a frequency (1.0 stands for "unreadable").
std::atomic<double> nominal_frequency{0.0};

std::atomic<void (*)()> num_cpus_hook{nullptr};

OLVT_ATTRIBUTE_NOINLINE int ComputeNumCPUs() {
  int fresh = static_cast<int>(std::thread::hardware_concurrency());
  RunTestHook(num_cpus_hook);
  int expected = kCPUsUnknown;
  return num_cpus.compare_exchange_strong(expected, fresh,
                                          std::memory_order_relaxed)
             ? fresh
             : expected;
}

}  // namespace

int NumCPUs() {
  const int cpus = num_cpus.load(std::memory_order_relaxed);
  if (OLVT_PREDICT_TRUE(cpus != kCPUsUnknown)) return cpus;
  return ComputeNumCPUs();
}

void SetNumCPUsHookForTesting(void (*hook)()) {
  num_cpus_hook.store(hook, std::memory_order_release);
}

bool ReadDecimalFile(const char* path, long* value) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd == -1) return false;
  char line[1024] = {};  // the read leaves a terminating NUL in place
  ssize_t n;
  do {
    n = read(fd, line, sizeof(line) - 1);
  } while (n < 0 && errno == EINTR);
  close(fd);
  if (n <= 0) return false;

  char* end;
  errno = 0;
  const long parsed = std::strtol(line, &end, 10);
  // strtol also "succeeds" on no digits (returning 0) and on overflow
  // (returning LONG_MAX): neither, nor a negative value, is a frequency.
  if (end == line || errno == ERANGE || parsed <= 0) return false;
  if (*end != '\n' && *end != '\0') return false;
  *value = parsed;
  return true;
}

double NominalCPUFrequencyFromFiles(const char* const paths[], int count) {
  for (int i = 0; i < count; ++i) {
    long khz;
    if (ReadDecimalFile(paths[i], &khz)) return static_cast<double>(khz) * 1e3;
  }
  return 1.0;
}

double NominalCPUFrequency() {
  double frequency = nominal_frequency.load(std::memory_order_relaxed);
  if (OLVT_PREDICT_TRUE(frequency != 0.0)) return frequency;
  const double fresh = NominalCPUFrequencyFromFiles(
      kFrequencyFiles, static_cast<int>(std::size(kFrequencyFiles)));
  return nominal_frequency.compare_exchange_strong(frequency, fresh,
                                                   std::memory_order_relaxed)
             ? fresh
             : frequency;
}

pid_t GetTID() { return static_cast<pid_t>(syscall(SYS_gettid)); }

pid_t GetCachedTID() {
  CachedTid& cached = cached_tid;
  if (OLVT_PREDICT_TRUE(cached.valid)) return cached.tid;
  cached.tid = GetTID();
  cached.valid = true;
  return cached.tid;
}

}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt
