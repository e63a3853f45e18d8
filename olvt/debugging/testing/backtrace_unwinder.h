// Test helper: an unwinder built on the C library's backtrace(), so that
// tests see real frames where the library itself finds none.
//
//   InstallBacktraceUnwinder();   // warms backtrace() up, then installs
//   void* pcs[8];
//   int n = olvt::GetStackTrace(pcs, 8, 0);   // n > 0 now
//
// backtrace() cannot start from a signal context; it walks the current
// stack, through the signal frame, which in a handler covers the same
// frames. It walks no further than the limit asks, and reports no frame
// sizes (0, "unknown") and no dropped frames.

#ifndef OLVT_DEBUGGING_TESTING_BACKTRACE_UNWINDER_H_
#define OLVT_DEBUGGING_TESTING_BACKTRACE_UNWINDER_H_

#include <execinfo.h>

#include "olvt/base/attributes.h"
#include "olvt/base/config.h"
#include "olvt/debugging/stacktrace.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace debugging_internal {

// Frames one backtrace() call collects at most.
inline constexpr int kBacktraceUnwinderFrames = 512;

// Frames that backtrace() reports above its caller's own: 0 with the C
// library alone, 1 where a sanitizer runtime wraps backtrace() in a
// function of its own. Measured by WarmUpBacktrace.
inline int& BacktraceExtraFrames() {
  static int extra = 0;
  return extra;
}

// The caller's frame is the one whose return address the compiler reports;
// every entry before the one before it belongs to backtrace() itself.
OLVT_ATTRIBUTE_NOINLINE inline int MeasureBacktraceExtraFrames() {
  void* pcs[8];
  const int n = backtrace(pcs, 8);
  void* const return_address = __builtin_return_address(0);
  for (int i = 1; i < n; ++i) {
    if (pcs[i] == return_address) return i - 1;
  }
  return 0;
}

// backtrace() loads the C library's unwinder on its first call, which
// allocates; call this once before the unwinder may run in a handler.
inline void WarmUpBacktrace() {
  void* pcs[4];
  backtrace(pcs, 4);
  BacktraceExtraFrames() = MeasureBacktraceExtraFrames();
}

OLVT_ATTRIBUTE_NOINLINE inline int BacktraceUnwinder(
    void** addresses, int* frame_sizes, int depth_limit, int skip_frames,
    const void*, int* frames_dropped) {
  // all[0] lies in this function (after any frames of backtrace() itself),
  // which is always left out. A skip beyond what can be walked finds
  // nothing; bounding it keeps the sum from overflowing.
  int skip = skip_frames > 0 ? skip_frames : 0;
  if (skip > kBacktraceUnwinderFrames) skip = kBacktraceUnwinderFrames;
  const int first = BacktraceExtraFrames() + 1 + skip;
  // Walk no further than the caller wants (in this order: the sum could
  // overflow for a limit near INT_MAX).
  int wanted = kBacktraceUnwinderFrames;
  if (depth_limit < kBacktraceUnwinderFrames - first) {
    wanted = first + (depth_limit > 0 ? depth_limit : 0);
  }
  void* all[kBacktraceUnwinderFrames];
  const int found = backtrace(all, wanted);
  int count = found > first ? found - first : 0;
  if (count > depth_limit) count = depth_limit;
  for (int i = 0; i < count; ++i) {
    addresses[i] = all[first + i];
    if (frame_sizes != nullptr) frame_sizes[i] = 0;
  }
  if (frames_dropped != nullptr) *frames_dropped = 0;
  // Not a tail call: the result is ready only after the loop.
  return count;
}

inline void InstallBacktraceUnwinder() {
  WarmUpBacktrace();
  SetStackUnwinder(BacktraceUnwinder);
}

}  // namespace debugging_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_DEBUGGING_TESTING_BACKTRACE_UNWINDER_H_
