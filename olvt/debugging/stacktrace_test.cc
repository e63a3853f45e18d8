// Stack capture: what the capture functions pass to an installed unwinder
// and return from it, the built-in unwinders (which find no frames here),
// and real frames through a backtrace()-based unwinder, checked against
// backtrace() called directly.

#include "olvt/debugging/stacktrace.h"

#include <execinfo.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/base/attributes.h"
#include "olvt/debugging/testing/backtrace_unwinder.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

using debugging_internal::InstallBacktraceUnwinder;

// What the last call of RecordingUnwinder received, and what it returns.
struct UnwinderCall {
  // Counts calls since SetUp replaced the record, so a test can tell that a capture did not reach
  // the recorder at all.
  int calls = 0;
  void** addresses = nullptr;
  int* frame_sizes = nullptr;
  // No capture passes on a limit of -1, because Capture raises negative limits to 0 before it
  // calls the unwinder. A -1 here therefore means the recorder has not run since SetUp.
  int depth_limit = -1;
  int skip_frames = -1;
  const void* signal_context = nullptr;
  int* frames_dropped = nullptr;
};
// StackUnwinder is a plain function pointer with no user-data argument, so the recorder can only
// talk to the tests through globals. They are unsynchronized, which works because these tests
// capture on the test's own thread.
UnwinderCall last_call;
int unwinder_result = 0;

// Writes 100+i and size 10+i for as many entries as it reports (within
// the limit) and 7 through frames_dropped.
int RecordingUnwinder(void** addresses, int* frame_sizes, int depth_limit,
                      int skip_frames, const void* signal_context,
                      int* frames_dropped) {
  last_call.calls++;
  last_call.addresses = addresses;
  last_call.frame_sizes = frame_sizes;
  last_call.depth_limit = depth_limit;
  last_call.skip_frames = skip_frames;
  last_call.signal_context = signal_context;
  last_call.frames_dropped = frames_dropped;
  // Only the writes are limited here; the return value below stays as the test set it. With a
  // result of 9 and a limit of 4, four entries are written but 9 is returned, which leaves the cut
  // to 4 to Capture. A negative result makes the loop write nothing.
  const int n = unwinder_result < depth_limit ? unwinder_result : depth_limit;
  for (int i = 0; i < n; ++i) {
    addresses[i] = reinterpret_cast<void*>(static_cast<uintptr_t>(100 + i));
    if (frame_sizes != nullptr) frame_sizes[i] = 10 + i;
  }
  if (frames_dropped != nullptr) *frames_dropped = 7;
  return unwinder_result;
}

class StackTraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    last_call = UnwinderCall();
    unwinder_result = 0;
  }
  // The installed unwinder is process-wide state. Left in place, it would still answer captures in
  // later tests that expect none to be installed.
  void TearDown() override { SetStackUnwinder(nullptr); }
};

TEST_F(StackTraceTest, WithoutUnwinderEveryCaptureFindsNothing) {
  void* addresses[8];
  uintptr_t frames[8];
  int sizes[8];
  int context = 0;
  // Starts at a value other than 0, so that the 0 stored by a capture without an unwinder can be
  // told from no store at all.
  int dropped = 99;
  EXPECT_EQ(GetStackTrace(addresses, 8, 0), 0);
  EXPECT_EQ(GetStackTraceWithContext(addresses, 8, 0, &context, &dropped), 0);
  EXPECT_EQ(dropped, 0);
  EXPECT_EQ(internal_stacktrace::GetStackFrames(addresses, frames, sizes, 8, 0),
            0);
  // The capture above has already stored 0, so the marker must be set again before the next form
  // is checked.
  dropped = 99;
  EXPECT_EQ(internal_stacktrace::GetStackFramesWithContext(
                addresses, frames, sizes, 8, 2, &context, &dropped),
            0);
  EXPECT_EQ(dropped, 0);
  // A null frames_dropped is simply not written.
  EXPECT_EQ(GetStackTraceWithContext(addresses, 8, 0, &context, nullptr), 0);
}

TEST_F(StackTraceTest, PlainCaptureSkipsItsOwnFrameAndPassesNoContext) {
  SetStackUnwinder(RecordingUnwinder);
  unwinder_result = 3;
  void* addresses[8];
  EXPECT_EQ(GetStackTrace(addresses, 8, 0), 3);
  EXPECT_EQ(last_call.calls, 1);
  EXPECT_EQ(last_call.addresses, addresses);
  // GetStackTrace passes no sizes array, and with the library's own ShouldFixUpStack returning
  // false, Capture puts no temporary one in its place.
  EXPECT_EQ(last_call.frame_sizes, nullptr);
  EXPECT_EQ(last_call.depth_limit, 8);
  EXPECT_EQ(last_call.skip_frames, 1);
  EXPECT_EQ(last_call.signal_context, nullptr);
  EXPECT_EQ(last_call.frames_dropped, nullptr);
  EXPECT_EQ(addresses[2], reinterpret_cast<void*>(102));

  // The requested 4 becomes 5 on the way to the unwinder, while the limit of 5 arrives unchanged.
  EXPECT_EQ(GetStackTrace(addresses, 5, 4), 3);
  EXPECT_EQ(last_call.skip_frames, 5);
  EXPECT_EQ(last_call.depth_limit, 5);
}

TEST_F(StackTraceTest, ContextFormsPassContextAndDroppedCount) {
  SetStackUnwinder(RecordingUnwinder);
  unwinder_result = 2;
  void* addresses[4];
  int sizes[4] = {0, 0, 0, 0};
  const int context = 0;
  int dropped = 0;
  EXPECT_EQ(GetStackTraceWithContext(addresses, 4, 1, &context, &dropped), 2);
  EXPECT_EQ(last_call.skip_frames, 2);
  EXPECT_EQ(last_call.signal_context, &context);
  EXPECT_EQ(last_call.frames_dropped, &dropped);
  EXPECT_EQ(last_call.frame_sizes, nullptr);
  EXPECT_EQ(dropped, 7);

  dropped = 0;
  EXPECT_EQ(internal_stacktrace::GetStackFramesWithContext(
                addresses, nullptr, sizes, 4, 0, &context, &dropped),
            2);
  EXPECT_EQ(last_call.frame_sizes, sizes);
  EXPECT_EQ(last_call.skip_frames, 1);
  EXPECT_EQ(sizes[1], 11);
  EXPECT_EQ(dropped, 7);
}

TEST_F(StackTraceTest, FrameAddressesOfInstalledUnwindersReadZero) {
  SetStackUnwinder(RecordingUnwinder);
  unwinder_result = 3;
  void* addresses[6];
  uintptr_t frames[6];
  int sizes[6];
  // Capture zeroes just the entries it reports. With three frames, entries 0 to 2 become 0 and
  // entries 3 to 5 keep this fill value, which shows where the zeroing stops.
  for (uintptr_t& f : frames) f = 0xdead;
  EXPECT_EQ(internal_stacktrace::GetStackFrames(addresses, frames, sizes, 6, 0),
            3);
  EXPECT_EQ(last_call.frame_sizes, sizes);
  EXPECT_EQ(last_call.signal_context, nullptr);
  EXPECT_EQ(last_call.frames_dropped, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(frames[i], 0u) << i;
  for (int i = 3; i < 6; ++i) EXPECT_EQ(frames[i], 0xdeadu) << i;
  EXPECT_EQ(sizes[0], 10);
  EXPECT_EQ(sizes[2], 12);
}

// An unwinder's count is kept within [0, depth_limit], so that callers
// never read past what their arrays hold; a negative limit counts as 0.
TEST_F(StackTraceTest, CountsAndLimitsAreClamped) {
  SetStackUnwinder(RecordingUnwinder);
  void* addresses[4];
  uintptr_t frames[4] = {5, 5, 5, 5};
  struct Case {
    int result;
    int depth_limit;
    int expected;
  } const kCases[] = {
      {-5, 4, 0}, {0, 4, 0}, {4, 4, 4}, {9, 4, 4}, {3, -1, 0}, {3, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.result << " of " << c.depth_limit);
    unwinder_result = c.result;
    EXPECT_EQ(GetStackTrace(addresses, c.depth_limit, 0), c.expected);
    // The recorder sees the limit after clamping: for {3, -1, 0} it receives 0, writes nothing and
    // returns 3, which Capture then cuts to 0.
    EXPECT_EQ(last_call.depth_limit, c.depth_limit < 0 ? 0 : c.depth_limit);
    // Passing frames also runs the zeroing loop, which must use the clamped count. In the case {9,
    // 4, 4} an unclamped 9 would write past the four entries of the array.
    EXPECT_EQ(internal_stacktrace::GetStackFrames(addresses, frames, nullptr,
                                                  c.depth_limit, 0),
              c.expected);
  }
}

// Each capture skips one frame more than it is asked to, for its own
// frame; a request already at the int limit stays there instead of
// wrapping to a negative count (no stack is that deep, so the frames
// skipped are the same).
TEST_F(StackTraceTest, ASkipCountAtTheIntLimitDoesNotWrap) {
  SetStackUnwinder(RecordingUnwinder);
  constexpr int kMax = std::numeric_limits<int>::max();
  void* addresses[4];
  uintptr_t frames[4];
  int sizes[4];
  int dropped = 0;
  struct Case {
    const char* name;
    // The four functions take different parameters, so lambdas adapt them to one signature. They
    // capture nothing, which is what lets them convert to this plain pointer.
    int (*capture)(void** addresses, uintptr_t* frames, int* sizes,
                   int* dropped, int skip);
  };
  const Case kCases[] = {
      {"GetStackTrace", [](void** a, uintptr_t*, int*, int*,
                           int skip) { return GetStackTrace(a, 4, skip); }},
      {"GetStackTraceWithContext",
       [](void** a, uintptr_t*, int*, int* d, int skip) {
         return GetStackTraceWithContext(a, 4, skip, nullptr, d);
       }},
      {"GetStackFrames",
       [](void** a, uintptr_t* f, int* s, int*, int skip) {
         return internal_stacktrace::GetStackFrames(a, f, s, 4, skip);
       }},
      {"GetStackFramesWithContext",
       [](void** a, uintptr_t* f, int* s, int* d, int skip) {
         return internal_stacktrace::GetStackFramesWithContext(a, f, s, 4, skip,
                                                               nullptr, d);
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // At kMax - 1 the extra frame still fits and gives exactly kMax. At kMax, one more would
    // overflow a signed int, so the value has to stay where it is. The recorder returns 0 frames
    // here; only the skip count it received matters.
    c.capture(addresses, frames, sizes, &dropped, kMax - 1);
    EXPECT_EQ(last_call.skip_frames, kMax);
    c.capture(addresses, frames, sizes, &dropped, kMax);
    EXPECT_EQ(last_call.skip_frames, kMax);
  }
  // The built-in unwinders take the same step.
  EXPECT_EQ(DefaultStackUnwinder(addresses, sizes, 4, kMax, nullptr, &dropped),
            0);
  // The built-in unwinders ignore the skip count, so the 0 returned says nothing about its value;
  // the call just takes the addition through its limit case.
  EXPECT_EQ(internal_stacktrace::DefaultStackUnwinder(
                addresses, frames, sizes, 4, kMax, nullptr, &dropped),
            0);
}

TEST_F(StackTraceTest, RemovingTheUnwinderStopsCapture) {
  SetStackUnwinder(RecordingUnwinder);
  unwinder_result = 2;
  void* addresses[4];
  EXPECT_EQ(GetStackTrace(addresses, 4, 0), 2);
  SetStackUnwinder(nullptr);
  EXPECT_EQ(GetStackTrace(addresses, 4, 0), 0);
  // The count stays at 1 because the second capture found a null unwinder and never entered the
  // recorder, whose result is still set to 2.
  EXPECT_EQ(last_call.calls, 1);
}

TEST_F(StackTraceTest, DefaultUnwinderFindsNoFrames) {
  void* addresses[4];
  uintptr_t frames[4];
  int sizes[4];
  int context = 0;
  // The two loops pair a null and a non-null context with a null and a non-null sizes array, which
  // reaches all four instantiations of BuiltInUnwind.
  for (const void* ctx : {static_cast<const void*>(nullptr),
                          static_cast<const void*>(&context)}) {
    for (int* sz : {static_cast<int*>(nullptr), sizes}) {
      int dropped = 5;
      EXPECT_EQ(DefaultStackUnwinder(addresses, sz, 4, 0, ctx, &dropped), 0);
      EXPECT_EQ(dropped, 0);
      dropped = 5;
      EXPECT_EQ(internal_stacktrace::DefaultStackUnwinder(addresses, frames, sz,
                                                          4, 0, ctx, &dropped),
                0);
      EXPECT_EQ(dropped, 0);
      EXPECT_EQ(DefaultStackUnwinder(addresses, sz, 4, 0, ctx, nullptr), 0);
    }
  }
  // Once installed, the default unwinder is reached through Capture's unwinder branch, so the 0 in
  // `dropped` below comes from BuiltInUnwind and not from Capture's own store for a missing
  // unwinder.
  SetStackUnwinder(DefaultStackUnwinder);
  int dropped = 5;
  EXPECT_EQ(GetStackTrace(addresses, 4, 0), 0);
  EXPECT_EQ(GetStackTraceWithContext(addresses, 4, 0, &context, &dropped), 0);
  EXPECT_EQ(dropped, 0);
  EXPECT_EQ(internal_stacktrace::GetStackFrames(addresses, frames, sizes, 4, 0),
            0);
}

TEST_F(StackTraceTest, BuiltInUnwindingIsReportedAsNotWorking) {
  EXPECT_FALSE(debugging_internal::StackTraceWorksForTest());
}

// Real frames: both lists are taken in the same function, so beyond the
// first entry (each call's own return address in it) they agree.
struct TwoCaptures {
  std::vector<void*> direct;
  std::vector<void*> captured;
};

// Must stay out of line: the tests expect this function to have a frame of its own, whose return
// addresses head both lists when nothing is skipped.
OLVT_ATTRIBUTE_NOINLINE TwoCaptures CaptureBothWays(int skip_frames) {
  void* direct[64];
  void* captured[64];
  // backtrace() is called first so that its return address lies below that of GetStackTrace; the
  // test of the first entries expects a positive gap.
  const int n_direct = backtrace(direct, 64);
  const int n = GetStackTrace(captured, 64, skip_frames);
  TwoCaptures out;
  // Leading entries of the direct list that the comparison must not see are dropped here, so that
  // it starts at this function's own entry.
  const int extra = debugging_internal::BacktraceExtraFrames();
  out.direct.assign(direct + extra, direct + n_direct);
  out.captured.assign(captured, captured + n);
  return out;
}

TEST_F(StackTraceTest, BacktraceUnwinderSeesTheCallersFrames) {
  InstallBacktraceUnwinder();
  const TwoCaptures both = CaptureBothWays(0);
  // The size checks are assertions because the code after them indexes both vectors and would read
  // out of range on a short list.
  ASSERT_GE(both.direct.size(), 3u);
  ASSERT_EQ(both.captured.size(), both.direct.size());
  // Both first entries are return addresses inside CaptureBothWays.
  const intptr_t gap = reinterpret_cast<intptr_t>(both.captured[0]) -
                       reinterpret_cast<intptr_t>(both.direct[0]);
  EXPECT_GT(gap, 0);
  // The two calls stand next to each other in one function, so their return addresses differ by
  // little code; a larger gap would mean that one list starts in another function.
  EXPECT_LT(gap, 256);
  for (size_t i = 1; i < both.direct.size(); ++i) {
    EXPECT_EQ(both.captured[i], both.direct[i]) << i;
  }
}

TEST_F(StackTraceTest, BacktraceUnwinderHonoursSkipFrames) {
  InstallBacktraceUnwinder();
  const TwoCaptures both = CaptureBothWays(1);
  ASSERT_GE(both.direct.size(), 3u);
  // Skipping one frame removes the entry for CaptureBothWays, so captured[0] lines up with
  // direct[1]: ten direct entries would leave nine captured ones. No first-entry exception is
  // needed, since the differing addresses are gone. The sizes match this way as long as the stack
  // is not cut off at the 64 entries of the arrays.
  ASSERT_EQ(both.captured.size() + 1, both.direct.size());
  for (size_t i = 0; i < both.captured.size(); ++i) {
    EXPECT_EQ(both.captured[i], both.direct[i + 1]) << i;
  }
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
