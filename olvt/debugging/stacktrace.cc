// Stack capture through the installed unwinder, with the optional fix-up
// hook and its temporary arrays, and the built-in unwinders, which find no
// frames on this platform.

#include "olvt/debugging/stacktrace.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "olvt/base/attributes.h"
#include "olvt/base/internal/low_level_alloc.h"
#include "olvt/debugging/internal/skip_frames.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

using base_internal::LowLevelAlloc;
using debugging_internal::SkipOneMore;

// Entries of the fix-up arrays that live on the capturing thread's stack:
// 170 frame addresses and 170 sizes take about 2 KiB, which still fits a
// signal handler's alternate stack comfortably. Deeper captures take their
// arrays from the signal-safe arena.
constexpr int kFixUpStackEntries = 170;

// The installed unwinder; null until SetStackUnwinder installs one.
std::atomic<StackUnwinder> custom_unwinder{nullptr};

// The frame-address and size arrays that the fix-up hook needs where the
// caller passed none: on the stack up to kFixUpStackEntries, from the
// signal-safe arena beyond, freed when the object goes away.
class FixUpArrays {
 public:
  FixUpArrays() = default;
  FixUpArrays(const FixUpArrays&) = delete;
  FixUpArrays& operator=(const FixUpArrays&) = delete;
  ~FixUpArrays() {
    if (arena_frames_ != nullptr) LowLevelAlloc::Free(arena_frames_);
    if (arena_sizes_ != nullptr) LowLevelAlloc::Free(arena_sizes_);
  }

  // Points the null ones of *frames and *sizes at temporaries of
  // `depth_limit` entries and returns the limit they allow.
  int Provide(int depth_limit, uintptr_t** frames, int** sizes) {
    if (*frames != nullptr && *sizes != nullptr) return depth_limit;
    if (depth_limit <= kFixUpStackEntries) {
      if (*frames == nullptr) *frames = stack_frames_;
      if (*sizes == nullptr) *sizes = stack_sizes_;
      return depth_limit;
    }
    // Nothing else creates the process's signal-safe arena; without this
    // the allocation below would be handed a null arena, which is fatal.
    base_internal::InitSigSafeArena();
    LowLevelAlloc::Arena* const arena = base_internal::SigSafeArena();
    if (arena == nullptr) return Provide(kFixUpStackEntries, frames, sizes);
    const size_t entries = static_cast<size_t>(depth_limit);
    if (*frames == nullptr) {
      arena_frames_ = static_cast<uintptr_t*>(
          LowLevelAlloc::AllocWithArena(entries * sizeof(uintptr_t), arena));
      *frames = arena_frames_;
    }
    if (*sizes == nullptr) {
      arena_sizes_ = static_cast<int*>(
          LowLevelAlloc::AllocWithArena(entries * sizeof(int), arena));
      *sizes = arena_sizes_;
    }
    return depth_limit;
  }

 private:
  uintptr_t stack_frames_[kFixUpStackEntries];
  int stack_sizes_[kFixUpStackEntries];
  uintptr_t* arena_frames_ = nullptr;
  int* arena_sizes_ = nullptr;
};

// The steps shared by the four capture functions. It is inlined into each
// of them, so that the unwinder is called straight from the capture
// function and skipping one more frame leaves out exactly that function.
OLVT_ATTRIBUTE_ALWAYS_INLINE inline int Capture(
    void** addresses, uintptr_t* frames, int* sizes, int depth_limit,
    int skip_frames, const void* signal_context, int* frames_dropped) {
  if (depth_limit < 0) depth_limit = 0;
  const bool fix_up = internal_stacktrace::ShouldFixUpStack();
  FixUpArrays temporaries;
  if (fix_up) depth_limit = temporaries.Provide(depth_limit, &frames, &sizes);

  int count = 0;
  const StackUnwinder unwinder =
      custom_unwinder.load(std::memory_order_acquire);
  if (unwinder != nullptr) {
    count = unwinder(addresses, sizes, depth_limit, SkipOneMore(skip_frames),
                     signal_context, frames_dropped);
    // An unwinder's count bounds what callers read from their arrays.
    if (count < 0) count = 0;
    if (count > depth_limit) count = depth_limit;
    if (frames != nullptr) {
      for (int i = 0; i < count; ++i) frames[i] = 0;
    }
  } else if (frames_dropped != nullptr) {
    *frames_dropped = 0;
  }

  if (fix_up) {
    size_t depth = static_cast<size_t>(count);
    internal_stacktrace::FixUpStack(addresses, frames, sizes,
                                    static_cast<size_t>(depth_limit), depth);
    count = depth > static_cast<size_t>(depth_limit) ? depth_limit
                                                     : static_cast<int>(depth);
  }
  return count;
}

// The four built-in unwinders, by whether frame sizes and a signal context
// are asked for. None of them walks the stack on this platform.
template <bool kFrameSizes, bool kSignalContext>
int BuiltInUnwind(void**, uintptr_t*, int*, int, int, const void*,
                  int* frames_dropped) {
  if (frames_dropped != nullptr) *frames_dropped = 0;
  return 0;
}

OLVT_ATTRIBUTE_ALWAYS_INLINE inline int PickBuiltInUnwinder(
    void** addresses, uintptr_t* frames, int* sizes, int depth_limit,
    int skip_frames, const void* signal_context, int* frames_dropped) {
  using Unwind = int (*)(void**, uintptr_t*, int*, int, int, const void*, int*);
  Unwind unwind;
  if (sizes == nullptr) {
    unwind = signal_context == nullptr ? BuiltInUnwind<false, false>
                                       : BuiltInUnwind<false, true>;
  } else {
    unwind = signal_context == nullptr ? BuiltInUnwind<true, false>
                                       : BuiltInUnwind<true, true>;
  }
  return unwind(addresses, frames, sizes, depth_limit, SkipOneMore(skip_frames),
                signal_context, frames_dropped);
}

}  // namespace

OLVT_ATTRIBUTE_NOINLINE int GetStackTrace(void** addresses, int depth_limit,
                                          int skip_frames) {
  return Capture(addresses, nullptr, nullptr, depth_limit, skip_frames, nullptr,
                 nullptr);
}

OLVT_ATTRIBUTE_NOINLINE int GetStackTraceWithContext(void** addresses,
                                                     int depth_limit,
                                                     int skip_frames,
                                                     const void* signal_context,
                                                     int* frames_dropped) {
  return Capture(addresses, nullptr, nullptr, depth_limit, skip_frames,
                 signal_context, frames_dropped);
}

void SetStackUnwinder(StackUnwinder unwinder) {
  custom_unwinder.store(unwinder, std::memory_order_release);
}

int DefaultStackUnwinder(void** addresses, int* frame_sizes, int depth_limit,
                         int skip_frames, const void* signal_context,
                         int* frames_dropped) {
  return PickBuiltInUnwinder(addresses, nullptr, frame_sizes, depth_limit,
                             skip_frames, signal_context, frames_dropped);
}

namespace internal_stacktrace {

OLVT_ATTRIBUTE_NOINLINE int GetStackFrames(void** addresses,
                                           uintptr_t* frame_addresses,
                                           int* frame_sizes, int depth_limit,
                                           int skip_frames) {
  return Capture(addresses, frame_addresses, frame_sizes, depth_limit,
                 skip_frames, nullptr, nullptr);
}

OLVT_ATTRIBUTE_NOINLINE int GetStackFramesWithContext(
    void** addresses, uintptr_t* frame_addresses, int* frame_sizes,
    int depth_limit, int skip_frames, const void* signal_context,
    int* frames_dropped) {
  return Capture(addresses, frame_addresses, frame_sizes, depth_limit,
                 skip_frames, signal_context, frames_dropped);
}

int DefaultStackUnwinder(void** addresses, uintptr_t* frame_addresses,
                         int* frame_sizes, int depth_limit, int skip_frames,
                         const void* signal_context, int* frames_dropped) {
  return PickBuiltInUnwinder(addresses, frame_addresses, frame_sizes,
                             depth_limit, skip_frames, signal_context,
                             frames_dropped);
}

OLVT_ATTRIBUTE_WEAK bool ShouldFixUpStack() { return false; }

OLVT_ATTRIBUTE_WEAK void FixUpStack(void**, uintptr_t*, int*, size_t, size_t&) {
}

}  // namespace internal_stacktrace

namespace debugging_internal {

bool StackTraceWorksForTest() { return false; }

}  // namespace debugging_internal

OLVT_NAMESPACE_END
}  // namespace olvt
