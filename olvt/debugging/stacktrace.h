// Stack capture: the return addresses of the calling thread, or of the
// thread a signal interrupted, through an unwinder the application installs.
//
// The library carries no unwinder of its own on this platform: until the
// application installs one, every capture returns 0 frames.
//
//   olvt::SetStackUnwinder(MyUnwinder);    // once, at start-up
//   void* pcs[32];
//   int n = olvt::GetStackTrace(pcs, 32, /*skip_frames=*/0);
//   // pcs[0] is the return address in the caller of GetStackTrace.
//
// Capture takes no lock and does not allocate from the heap, so it may run
// in a signal handler. `skip_frames` counts frames above the caller: 0 keeps
// the caller's own frame first.

#ifndef OLVT_DEBUGGING_STACKTRACE_H_
#define OLVT_DEBUGGING_STACKTRACE_H_

#include <cstddef>
#include <cstdint>

#include "olvt/base/attributes.h"
#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

// An installable unwinder. It writes up to `depth_limit` return addresses
// to `addresses` (and their frame sizes to `frame_sizes` when that is not
// null), leaving out its own frame and the `skip_frames` frames above it,
// and returns how many it wrote. A capture function passes its caller's
// `skip_frames` + 1, so that its own frame is left out too. `signal_context` is
// null for the calling thread and a signal's ucontext_t otherwise;
// `frames_dropped`, when not null, receives the number of frames known to
// have been left out at the outer end.
using StackUnwinder = int (*)(void** addresses, int* frame_sizes,
                              int depth_limit, int skip_frames,
                              const void* signal_context, int* frames_dropped);

// Up to `depth_limit` return addresses of the calling thread, the
// innermost `skip_frames` above the caller left out; returns the count.
int GetStackTrace(void** addresses, int depth_limit, int skip_frames);

// GetStackTrace started from `signal_context` (a ucontext_t, or null);
// `frames_dropped`, when not null, receives the unwinder's dropped count
// (0 without an unwinder).
int GetStackTraceWithContext(void** addresses, int depth_limit, int skip_frames,
                             const void* signal_context, int* frames_dropped);

// Installs the unwinder that every later capture uses; null removes it.
// Each call replaces the previous one; captures racing with it see either
// the old or the new unwinder.
void SetStackUnwinder(StackUnwinder unwinder);

// The built-in unwinder, for an installed unwinder that wants to fall back
// on it. On this platform it finds no frames: it returns 0 and stores 0
// through `frames_dropped`.
int DefaultStackUnwinder(void** addresses, int* frame_sizes, int depth_limit,
                         int skip_frames, const void* signal_context,
                         int* frames_dropped);

namespace internal_stacktrace {

// Return addresses with their frame addresses and frame sizes; any of the
// two extra arrays may be null. Installed unwinders report no frame
// addresses, so the first `count` entries of `frame_addresses` read 0.
int GetStackFrames(void** addresses, uintptr_t* frame_addresses,
                   int* frame_sizes, int depth_limit, int skip_frames);

// GetStackFrames started from a signal context; used by the failure-signal
// handler.
int GetStackFramesWithContext(void** addresses, uintptr_t* frame_addresses,
                              int* frame_sizes, int depth_limit,
                              int skip_frames, const void* signal_context,
                              int* frames_dropped);

// The built-in unwinder with frame addresses (see olvt::DefaultStackUnwinder).
int DefaultStackUnwinder(void** addresses, uintptr_t* frame_addresses,
                         int* frame_sizes, int depth_limit, int skip_frames,
                         const void* signal_context, int* frames_dropped);

// Weak hooks an application may define (inside this namespace) to rewrite
// captured stacks, for instance to splice in frames of an interpreter. When
// ShouldFixUpStack returns true every capture hands its arrays to
// FixUpStack, which may change them and the count `depth` (at most
// `depth_limit`). The library's definitions return false and do nothing.
OLVT_ATTRIBUTE_VISIBILITY_DEFAULT bool ShouldFixUpStack();
OLVT_ATTRIBUTE_VISIBILITY_DEFAULT void FixUpStack(void** addresses,
                                                  uintptr_t* frame_addresses,
                                                  int* frame_sizes,
                                                  size_t depth_limit,
                                                  size_t& depth);

}  // namespace internal_stacktrace

namespace debugging_internal {

// Whether captures find real frames without an installed unwinder: false on
// this platform. Tests use it to skip expectations on built-in unwinding.
bool StackTraceWorksForTest();

}  // namespace debugging_internal

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_DEBUGGING_STACKTRACE_H_
