// Stack dumps: the exact line formats through a collecting writer, with
// and without frames and symbols, DumpStackTrace's capture (real frames
// from a backtrace()-based unwinder, checked against backtrace() itself),
// its frame limits and mapping, the debug hook, and the program counter of
// a signal context.

#include "olvt/debugging/internal/examine_stack.h"

#include <execinfo.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/base/attributes.h"
#include "olvt/debugging/stacktrace.h"
#include "olvt/debugging/testing/backtrace_unwinder.h"
#include "olvt/debugging/testing/jump_to_nowhere.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace debugging_internal {
namespace {

// Collects every line it is handed, checking that each is one whole line.
void Collect(const char* text, void* arg) {
  std::string line(text);
  EXPECT_FALSE(line.empty());
  EXPECT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
  static_cast<std::vector<std::string>*>(arg)->push_back(line);
}

void* Address(uintptr_t value) { return reinterpret_cast<void*>(value); }

// An address as DumpStackTrace prints it: %p in 18 columns (the oracle is
// glibc's own printf).
std::string Field(const void* pc) {
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%18p", pc);
  return buf;
}

class ExamineStackTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetStackUnwinder(nullptr);
    RegisterDebugStackTraceHook(nullptr);
  }
  std::vector<std::string> lines_;
};

TEST_F(ExamineStackTest, NothingToDumpWritesNothing) {
  for (bool symbolize : {false, true}) {
    DumpPCAndFrameSizesAndStackTrace(nullptr, nullptr, nullptr, 0, 0, symbolize,
                                     Collect, &lines_);
    DumpPCAndFrameSizesAndStackTrace(nullptr, nullptr, nullptr, 0, -4,
                                     symbolize, Collect, &lines_);
  }
  EXPECT_TRUE(lines_.empty());
}

TEST_F(ExamineStackTest, PlainLines) {
  void* const stack[] = {Address(0x7f0011223344), Address(0x5678),
                         Address(0xabc)};
  int sizes[] = {12, 0, -3};
  DumpPCAndFrameSizesAndStackTrace(Address(0x1234), stack, sizes, 3, 2, false,
                                   Collect, &lines_);
  const std::vector<std::string> kExpected = {
      "PC: @             0x1234  (unknown)\n",
      "    @     0x7f0011223344         12\n",
      "    @             0x5678  (unknown)\n",
      "    @              0xabc  (unknown)\n",
      "    @ ... and at least 2 more frames\n",
  };
  EXPECT_EQ(lines_, kExpected);
}

TEST_F(ExamineStackTest, SymbolizedLinesReadUnknownInTheSymbolColumn) {
  void* const stack[] = {Address(0x7f0011223344), Address(0x5678)};
  int sizes[] = {123456789, 0};
  DumpPCAndFrameSizesAndStackTrace(Address(0x1234), stack, sizes, 2, 1, true,
                                   Collect, &lines_);
  const std::vector<std::string> kExpected = {
      "PC: @             0x1234  (unknown)  (unknown)\n",
      "    @     0x7f0011223344  123456789  (unknown)\n",
      "    @             0x5678  (unknown)  (unknown)\n",
      "    @ ... and at least 1 more frames\n",
  };
  EXPECT_EQ(lines_, kExpected);
}

TEST_F(ExamineStackTest, FramesWithoutPCOrSizes) {
  void* const stack[] = {Address(olvt_test::kNowhere), Address(0x20)};
  // A null sizes array counts as unknown sizes; no pc means no PC line.
  DumpPCAndFrameSizesAndStackTrace(nullptr, stack, nullptr, 2, 0, false,
                                   Collect, &lines_);
  const std::vector<std::string> kExpected = {
      "    @               0x10  (unknown)\n",
      "    @               0x20  (unknown)\n",
  };
  EXPECT_EQ(lines_, kExpected);
  lines_.clear();
  DumpPCAndFrameSizesAndStackTrace(nullptr, stack, nullptr, 0, INT_MAX, false,
                                   Collect, &lines_);
  EXPECT_EQ(lines_, std::vector<std::string>{
                        "    @ ... and at least 2147483647 more frames\n"});
}

TEST_F(ExamineStackTest, WithoutUnwinderDumpStackTraceWritesNothing) {
  for (int limit : {-5, 0, 1, 64, 65, 100}) {
    DumpStackTrace(0, limit, false, Collect, &lines_);
    DumpStackTrace(0, limit, true, Collect, &lines_);
  }
  EXPECT_TRUE(lines_.empty());
}

struct HookCall {
  int calls = 0;
  void* const* stack = nullptr;
  int depth = -1;
  StackDumpWriter writer = nullptr;
  void* arg = nullptr;
  bool stack_mapped = false;
  std::vector<void*> frames;
};
HookCall hook_call;

// Whether the page holding `p` is mapped (mincore fails with ENOMEM on
// unmapped memory).
bool IsMapped(const void* p) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  unsigned char vec = 0;
  return mincore(reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) &
                                         ~(page - 1)),
                 1, &vec) == 0;
}

void RecordingHook(void* const* stack, int depth, StackDumpWriter writer,
                   void* arg) {
  hook_call.calls++;
  hook_call.stack = stack;
  hook_call.depth = depth;
  hook_call.writer = writer;
  hook_call.arg = arg;
  hook_call.stack_mapped = IsMapped(stack);
  hook_call.frames.assign(stack, stack + depth);
  writer("hook line\n", arg);
}

TEST_F(ExamineStackTest, HookRunsAfterTheDumpEvenWithoutFrames) {
  hook_call = HookCall();
  EXPECT_EQ(GetDebugStackTraceHook(), nullptr);
  RegisterDebugStackTraceHook(RecordingHook);
  EXPECT_EQ(GetDebugStackTraceHook(), RecordingHook);
  DumpStackTrace(0, 10, false, Collect, &lines_);
  EXPECT_EQ(hook_call.calls, 1);
  EXPECT_EQ(hook_call.depth, 0);
  EXPECT_EQ(hook_call.writer, Collect);
  EXPECT_EQ(hook_call.arg, &lines_);
  EXPECT_EQ(lines_, std::vector<std::string>{"hook line\n"});
  RegisterDebugStackTraceHook(nullptr);
  EXPECT_EQ(GetDebugStackTraceHook(), nullptr);
  DumpStackTrace(0, 10, false, Collect, &lines_);
  EXPECT_EQ(hook_call.calls, 1);
}

// DumpStackTrace's lines for a function that also calls backtrace()
// directly: beyond the first frame (each call's return address in that
// function) both see the same frames.
struct DumpAndDirect {
  std::vector<std::string> lines;
  std::vector<void*> direct;
};

OLVT_ATTRIBUTE_NOINLINE DumpAndDirect DumpHere(int skip_frames, int limit,
                                               bool symbolize) {
  void* direct[64];
  const int n = backtrace(direct, 64);
  DumpAndDirect out;
  DumpStackTrace(skip_frames, limit, symbolize, Collect, &out.lines);
  out.direct.assign(direct + BacktraceExtraFrames(), direct + n);
  return out;
}

TEST_F(ExamineStackTest, DumpStackTraceShowsTheCallersFrames) {
  InstallBacktraceUnwinder();
  const DumpAndDirect plain = DumpHere(0, 64, false);
  ASSERT_GE(plain.direct.size(), 3u);
  ASSERT_EQ(plain.lines.size(), plain.direct.size());
  for (size_t i = 1; i < plain.direct.size(); ++i) {
    EXPECT_EQ(plain.lines[i], "    @ " + Field(plain.direct[i]) + "\n") << i;
  }

  const DumpAndDirect symbolized = DumpHere(0, 64, true);
  ASSERT_EQ(symbolized.lines.size(), symbolized.direct.size());
  for (size_t i = 1; i < symbolized.direct.size(); ++i) {
    EXPECT_EQ(symbolized.lines[i],
              "    @ " + Field(symbolized.direct[i]) + "  (unknown)\n")
        << i;
  }

  const DumpAndDirect skipped = DumpHere(1, 64, false);
  ASSERT_EQ(skipped.lines.size() + 1, skipped.direct.size());
  for (size_t i = 0; i < skipped.lines.size(); ++i) {
    EXPECT_EQ(skipped.lines[i], "    @ " + Field(skipped.direct[i + 1]) + "\n")
        << i;
  }
}

// The dump skips one frame more than asked, for its own; a skip count at
// the int limit stays there instead of wrapping to a negative count.
TEST_F(ExamineStackTest, ASkipCountAtTheIntLimitDumpsNothing) {
  InstallBacktraceUnwinder();
  for (const int skip : {INT_MAX - 1, INT_MAX}) {
    SCOPED_TRACE(skip);
    EXPECT_TRUE(DumpHere(skip, 64, false).lines.empty());
  }
}

TEST_F(ExamineStackTest, FrameLimits) {
  InstallBacktraceUnwinder();
  const size_t all = DumpHere(0, 64, false).lines.size();
  ASSERT_GE(all, 3u);
  struct Case {
    int limit;
    size_t expected;
  } const kCases[] = {
      {-1, 0},   {INT_MIN, 0}, {0, 0},     {1, 1},        {2, 2},
      {64, all}, {65, all},    {100, all}, {100000, all}, {INT_MAX, all},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.limit);
    EXPECT_EQ(DumpHere(0, c.limit, false).lines.size(), c.expected);
  }
}

// More than 64 frames take a mapping of limit times 8 bytes, which is gone
// once the dump returns.
TEST_F(ExamineStackTest, LargeLimitMapsItsArrayAndUnmapsIt) {
  InstallBacktraceUnwinder();
  hook_call = HookCall();
  RegisterDebugStackTraceHook(RecordingHook);
  const DumpAndDirect dump = DumpHere(0, 100, false);
  ASSERT_EQ(hook_call.calls, 1);
  EXPECT_TRUE(hook_call.stack_mapped);
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(hook_call.stack) % page, 0u);
  EXPECT_FALSE(IsMapped(hook_call.stack));
  EXPECT_EQ(errno, ENOMEM);
  // The hook saw the frames the lines show, and wrote after them.
  ASSERT_EQ(static_cast<size_t>(hook_call.depth) + 1, dump.lines.size());
  for (int i = 0; i < hook_call.depth; ++i) {
    EXPECT_EQ(
        dump.lines[static_cast<size_t>(i)],
        "    @ " + Field(hook_call.frames[static_cast<size_t>(i)]) + "\n");
  }
  EXPECT_EQ(dump.lines.back(), "hook line\n");

  // Up to 64 frames stay on the stack, which remains mapped.
  hook_call = HookCall();
  DumpHere(0, 64, false);
  ASSERT_EQ(hook_call.calls, 1);
  EXPECT_TRUE(IsMapped(hook_call.stack));
}

TEST_F(ExamineStackTest, NegativeLimitStillCallsTheHookWithNoFrames) {
  InstallBacktraceUnwinder();
  hook_call = HookCall();
  RegisterDebugStackTraceHook(RecordingHook);
  DumpStackTrace(0, -20, true, Collect, &lines_);
  EXPECT_EQ(hook_call.calls, 1);
  EXPECT_EQ(hook_call.depth, 0);
  EXPECT_EQ(lines_, std::vector<std::string>{"hook line\n"});
}

TEST(GetProgramCounter, ReadsTheSavedInstructionPointer) {
  EXPECT_EQ(GetProgramCounter(nullptr), nullptr);
  ucontext_t context{};
#if defined(__x86_64__)
  context.uc_mcontext.gregs[REG_RIP] = 0x12345678;
#elif defined(__aarch64__)
  context.uc_mcontext.pc = 0x12345678;
#endif
  EXPECT_EQ(GetProgramCounter(&context), Address(0x12345678));
}

void ReportPCAndExit(int, siginfo_t*, void* context) {
  _exit(GetProgramCounter(context) == Address(olvt_test::kNowhere) ? 0 : 1);
}

TEST(GetProgramCounter, OfARealFaultIsTheFaultingAddress) {
  EXPECT_EXIT(
      {
        struct sigaction act {};
        act.sa_sigaction = ReportPCAndExit;
        act.sa_flags = SA_SIGINFO;
        sigemptyset(&act.sa_mask);
        sigaction(SIGSEGV, &act, nullptr);
        olvt_test::JumpToNowhere();
        _exit(2);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace debugging_internal
OLVT_NAMESPACE_END
}  // namespace olvt
