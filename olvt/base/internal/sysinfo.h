// Facts about the machine and the calling thread: CPU count, nominal CPU
// frequency and kernel thread ids.
//
//   int cpus = NumCPUs();          // below 2 means "treat as one CPU"
//   pid_t tid = GetCachedTID();    // the kernel id of this thread

#ifndef OLVT_BASE_INTERNAL_SYSINFO_H_
#define OLVT_BASE_INTERNAL_SYSINFO_H_

#include <sys/types.h>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {

// The number of CPUs the platform reports, computed on first use and the
// same on every call after; 0 when it cannot tell. Affinity masks are not
// taken into account. It takes no lock or one-time word, so a fork can
// never leave it half made for the child.
int NumCPUs();

// The nominal CPU frequency in Hz, read on first use from the kernel's
// CPU-frequency files and the same on every call after; 1.0 when neither
// can be read. Like NumCPUs, it takes no lock or one-time word.
double NominalCPUFrequency();

// Test support: when set, `hook` runs in every thread that computes the
// CPU count, before it publishes the count, so that a test can hold a
// thread there while another forks. Null (the default) turns it off; it is
// not on the path once the count is known.
void SetNumCPUsHookForTesting(void (*hook)());

// The kernel thread id of the calling thread (the gettid system call).
pid_t GetTID();

// GetTID, cached per thread after the first call. A child process made by
// fork() reports its own id, not its parent's (a child made by vfork,
// _Fork or a raw clone runs no fork handlers and must not call it).
//
// Start-up work: loading olvt_base registers, with pthread_atfork, the
// child handler that forgets the cached id. It is registered at load time
// rather than on first use because a handler registered lazily, under a
// lock or one-time word, was shown to hang a child forked while another
// thread was registering it.
pid_t GetCachedTID();

// The frequency from the first of `paths` that ReadDecimalFile accepts,
// read as kHz and returned in Hz; 1.0 when none does. NominalCPUFrequency
// calls it with the kernel's two files; exposed for tests.
double NominalCPUFrequencyFromFiles(const char* const paths[], int count);

// Reads the decimal number in the file at `path` into *value. True only for
// a file that holds a number above zero that fits a long, with at least one
// digit, followed by nothing or a newline; *value is untouched otherwise.
bool ReadDecimalFile(const char* path, long* value);

}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_BASE_INTERNAL_SYSINFO_H_
