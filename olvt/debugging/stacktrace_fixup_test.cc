// The fix-up hooks: this program defines ShouldFixUpStack and FixUpStack
// itself, which replaces the library's weak definitions for the library's
// own calls. Captures then hand the hook temporary arrays where the caller
// passed none: on the stack up to 170 entries, from the signal-safe arena
// beyond (which the capture creates when nothing else has).

#include <cstdint>
#include <cstdlib>

#include "gtest/gtest.h"
#include "olvt/base/internal/low_level_alloc.h"
#include "olvt/debugging/stacktrace.h"

namespace {

bool fix_up_enabled = false;

struct FixUpCall {
  int calls = 0;
  void** addresses = nullptr;
  uintptr_t* frames = nullptr;
  int* sizes = nullptr;
  size_t depth_limit = 0;
  size_t depth_in = 0;
};
FixUpCall last_fix_up;
// What FixUpStack sets the count to; SIZE_MAX keeps it.
size_t fix_up_result = SIZE_MAX;

}  // namespace

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace internal_stacktrace {

bool ShouldFixUpStack() { return fix_up_enabled; }

// Writes every entry the limit allows in all three arrays, so that a
// temporary array too small for the limit shows up under the sanitizers.
void FixUpStack(void** addresses, uintptr_t* frames, int* sizes,
                size_t depth_limit, size_t& depth) {
  last_fix_up.calls++;
  last_fix_up.addresses = addresses;
  last_fix_up.frames = frames;
  last_fix_up.sizes = sizes;
  last_fix_up.depth_limit = depth_limit;
  last_fix_up.depth_in = depth;
  for (size_t i = 0; i < depth_limit; ++i) {
    addresses[i] = reinterpret_cast<void*>(uintptr_t{0x1000} + i);
    frames[i] = 0x2000 + i;
    sizes[i] = static_cast<int>(i);
  }
  if (fix_up_result != SIZE_MAX) depth = fix_up_result;
}

}  // namespace internal_stacktrace

namespace {

using internal_stacktrace::GetStackFrames;

int unwinder_frame_sizes_null = -1;

// Reports up to 5 frames; records whether it was given a sizes array.
int FiveFrames(void** addresses, int* frame_sizes, int depth_limit, int,
               const void*, int*) {
  unwinder_frame_sizes_null = frame_sizes == nullptr;
  const int n = depth_limit < 5 ? depth_limit : 5;
  for (int i = 0; i < n; ++i) {
    addresses[i] = reinterpret_cast<void*>(uintptr_t{0x10} + i);
    if (frame_sizes != nullptr) frame_sizes[i] = 99;
  }
  return n;
}

class FixUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fix_up_enabled = true;
    last_fix_up = FixUpCall();
    fix_up_result = SIZE_MAX;
    unwinder_frame_sizes_null = -1;
    SetStackUnwinder(FiveFrames);
  }
  void TearDown() override {
    fix_up_enabled = false;
    SetStackUnwinder(nullptr);
  }
};

TEST_F(FixUpTest, NotCalledWhileItSaysNo) {
  fix_up_enabled = false;
  void* addresses[8];
  EXPECT_EQ(GetStackTrace(addresses, 8, 0), 5);
  EXPECT_EQ(last_fix_up.calls, 0);
  EXPECT_EQ(unwinder_frame_sizes_null, 1);
}

TEST_F(FixUpTest, PlainCaptureGetsTemporaryArraysOnTheStack) {
  void* addresses[8];
  EXPECT_EQ(GetStackTrace(addresses, 8, 0), 5);
  ASSERT_EQ(last_fix_up.calls, 1);
  EXPECT_EQ(last_fix_up.addresses, addresses);
  ASSERT_NE(last_fix_up.frames, nullptr);
  ASSERT_NE(last_fix_up.sizes, nullptr);
  EXPECT_EQ(last_fix_up.depth_limit, 8u);
  EXPECT_EQ(last_fix_up.depth_in, 5u);
  // The unwinder shared the temporary sizes array with the hook.
  EXPECT_EQ(unwinder_frame_sizes_null, 0);
  // The arrays lived in the capture's frame, a little below this one.
  const uintptr_t here = reinterpret_cast<uintptr_t>(&addresses);
  const uintptr_t frames = reinterpret_cast<uintptr_t>(last_fix_up.frames);
  EXPECT_LT(frames, here);
  EXPECT_GT(frames, here - 64 * 1024);
}

TEST_F(FixUpTest, FrameCaptureHandsOverTheCallersArrays) {
  void* addresses[8];
  uintptr_t frames[8];
  int sizes[8];
  EXPECT_EQ(GetStackFrames(addresses, frames, sizes, 8, 0), 5);
  EXPECT_EQ(last_fix_up.frames, frames);
  EXPECT_EQ(last_fix_up.sizes, sizes);

  // Only the array the caller left out is a temporary.
  EXPECT_EQ(GetStackFrames(addresses, nullptr, sizes, 8, 0), 5);
  EXPECT_NE(last_fix_up.frames, nullptr);
  EXPECT_EQ(last_fix_up.sizes, sizes);
  EXPECT_EQ(GetStackFrames(addresses, frames, nullptr, 8, 0), 5);
  EXPECT_EQ(last_fix_up.frames, frames);
  EXPECT_NE(last_fix_up.sizes, nullptr);
}

TEST_F(FixUpTest, HookSetsTheCountWithinTheLimit) {
  void* addresses[8];
  fix_up_result = 7;
  EXPECT_EQ(GetStackTrace(addresses, 8, 0), 7);
  EXPECT_EQ(addresses[6], reinterpret_cast<void*>(0x1006));
  fix_up_result = 0;
  EXPECT_EQ(GetStackTrace(addresses, 8, 0), 0);
  // A count beyond the limit would have callers read past their arrays.
  fix_up_result = 1000;
  EXPECT_EQ(GetStackTrace(addresses, 8, 0), 8);
}

TEST_F(FixUpTest, FrameAddressesAreZeroedBeforeTheHookRuns) {
  void* addresses[8];
  uintptr_t frames[8];
  for (uintptr_t& f : frames) f = 0xdead;
  fix_up_enabled = false;
  EXPECT_EQ(GetStackFrames(addresses, frames, nullptr, 8, 0), 5);
  EXPECT_EQ(frames[4], 0u);
  EXPECT_EQ(frames[5], 0xdeadu);
}

// 170 entries still fit the stack arrays; 171 and more come from the
// signal-safe arena, which nothing had created in this fresh process.
TEST_F(FixUpTest, DeepCapturesUseTheSignalSafeArena) {
  EXPECT_EXIT(
      {
        if (base_internal::SigSafeArena() != nullptr) std::_Exit(2);
        void* addresses[1000];
        if (GetStackTrace(addresses, 170, 0) != 5) std::_Exit(3);
        if (base_internal::SigSafeArena() != nullptr) std::_Exit(4);
        for (int depth : {171, 1000}) {
          if (GetStackTrace(addresses, depth, 0) != 5) std::_Exit(5);
          if (last_fix_up.depth_limit != static_cast<size_t>(depth)) {
            std::_Exit(6);
          }
        }
        if (base_internal::SigSafeArena() == nullptr) std::_Exit(7);
        uintptr_t frames[171];
        if (GetStackFrames(addresses, frames, nullptr, 171, 0) != 5) {
          std::_Exit(8);
        }
        if (last_fix_up.frames != frames) std::_Exit(9);
        // Everything taken from the arena went back to it.
        std::_Exit(base_internal::LowLevelAlloc::DeleteArena(
                       base_internal::SigSafeArena())
                       ? 0
                       : 10);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
