// Stack dumps: fixed-format lines built in stack buffers and handed to the
// caller's writer one at a time, the debug stack-trace hook, and the
// program counter of a signal context.

#include "olvt/debugging/internal/examine_stack.h"

#include <sys/mman.h>
#include <ucontext.h>

#include <cstddef>
#include <cstdio>

#include "olvt/base/attributes.h"
#include "olvt/debugging/internal/skip_frames.h"
#include "olvt/debugging/stacktrace.h"
#include "olvt/debugging/symbolize.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace debugging_internal {
namespace {

// A pointer prints as "0x" and two hex digits per byte: 18 columns for
// 64-bit addresses, so that the columns after it line up.
constexpr int kPrintfPointerFieldWidth =
    2 + 2 * static_cast<int>(sizeof(void*));

// Line buffers: a plain line is an address and a size; a symbolized line
// has room for a symbol name as well. Longer lines are cut by snprintf.
constexpr int kPlainLineSize = 100;
constexpr int kSymbolizedLineSize = 1024;

// Room for the frames of DumpStackTrace on the stack; deeper dumps map
// their array instead.
constexpr int kDefaultDumpStackFrames = 64;

// What stands in for a symbol that cannot be found, and for an unknown
// frame size.
constexpr char kUnknown[] = "(unknown)";

// Room for one symbol name: as much as a whole symbolized line, so that
// only the line buffer cuts a long line.
constexpr int kSymbolSize = kSymbolizedLineSize;

DebugStackTraceHook debug_stack_trace_hook = nullptr;

// The symbol of `pc` into `out`, or "(unknown)" when there is none.
void SymbolOrUnknown(const void* pc, char* out, int out_size) {
  if (!Symbolize(pc, out, out_size))
    std::snprintf(out, out_size, "%s", kUnknown);
}

const void* AddressBefore(const void* pc) {
  return static_cast<const char*>(pc) - 1;
}

// One program-counter or frame line. `size` 1 or more prints in the size
// column; otherwise "(unknown)" does. A frame's symbol is that of the
// address before it: the return address may already lie in the next
// function.
void DumpPCAndFrameSize(StackDumpWriter writer, void* arg, void* pc, int size,
                        bool is_frame, bool symbolize, const char* prefix) {
  if (symbolize) {
    char symbol[kSymbolSize];
    SymbolOrUnknown(is_frame ? AddressBefore(pc) : pc, symbol, sizeof(symbol));
    char line[kSymbolizedLineSize];
    if (size >= 1) {
      std::snprintf(line, sizeof(line), "%s@ %*p  %9d  %s\n", prefix,
                    kPrintfPointerFieldWidth, pc, size, symbol);
    } else {
      std::snprintf(line, sizeof(line), "%s@ %*p  (unknown)  %s\n", prefix,
                    kPrintfPointerFieldWidth, pc, symbol);
    }
    writer(line, arg);
    return;
  }
  char line[kPlainLineSize];
  if (size >= 1) {
    std::snprintf(line, sizeof(line), "%s@ %*p  %9d\n", prefix,
                  kPrintfPointerFieldWidth, pc, size);
  } else {
    std::snprintf(line, sizeof(line), "%s@ %*p  (unknown)\n", prefix,
                  kPrintfPointerFieldWidth, pc);
  }
  writer(line, arg);
}

// One frame line of DumpStackTrace, which has no size column. Its symbol
// is that of the address before it, else that of the address itself.
void DumpPC(StackDumpWriter writer, void* arg, void* pc, bool symbolize,
            const char* prefix) {
  if (symbolize) {
    char symbol[kSymbolSize];
    if (!Symbolize(AddressBefore(pc), symbol, sizeof(symbol))) {
      SymbolOrUnknown(pc, symbol, sizeof(symbol));
    }
    char line[kSymbolizedLineSize];
    std::snprintf(line, sizeof(line), "%s@ %*p  %s\n", prefix,
                  kPrintfPointerFieldWidth, pc, symbol);
    writer(line, arg);
    return;
  }
  char line[kPlainLineSize];
  std::snprintf(line, sizeof(line), "%s@ %*p\n", prefix,
                kPrintfPointerFieldWidth, pc);
  writer(line, arg);
}

}  // namespace

void RegisterDebugStackTraceHook(DebugStackTraceHook hook) {
  debug_stack_trace_hook = hook;
}

DebugStackTraceHook GetDebugStackTraceHook() { return debug_stack_trace_hook; }

void* GetProgramCounter(void* signal_context) {
  if (signal_context == nullptr) return nullptr;
  const ucontext_t* context = static_cast<const ucontext_t*>(signal_context);
#if defined(__x86_64__)
  return reinterpret_cast<void*>(context->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return reinterpret_cast<void*>(context->uc_mcontext.pc);
#else
  (void)context;
  return nullptr;
#endif
}

void DumpPCAndFrameSizesAndStackTrace(void* pc, void* const* stack,
                                      int* frame_sizes, int depth, int dropped,
                                      bool symbolize, StackDumpWriter writer,
                                      void* arg) {
  if (pc != nullptr) {
    DumpPCAndFrameSize(writer, arg, pc, 0, /*is_frame=*/false, symbolize,
                       "PC: ");
  }
  for (int i = 0; i < depth; ++i) {
    const int size = frame_sizes != nullptr ? frame_sizes[i] : 0;
    DumpPCAndFrameSize(writer, arg, stack[i], size, /*is_frame=*/true,
                       symbolize, "    ");
  }
  if (dropped > 0) {
    char line[kPlainLineSize];
    std::snprintf(line, sizeof(line), "    @ ... and at least %d more frames\n",
                  dropped);
    writer(line, arg);
  }
}

OLVT_ATTRIBUTE_NOINLINE void DumpStackTrace(int skip_frames, int frame_limit,
                                            bool symbolize,
                                            StackDumpWriter writer, void* arg) {
  if (frame_limit < 0) frame_limit = 0;
  void* stack_room[kDefaultDumpStackFrames];
  void** stack = stack_room;
  size_t mapped_bytes = 0;
  if (frame_limit > kDefaultDumpStackFrames) {
    // In size_t: the byte count of a large limit does not fit an int.
    const size_t bytes = static_cast<size_t>(frame_limit) * sizeof(void*);
    void* mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping != MAP_FAILED) {
      stack = static_cast<void**>(mapping);
      mapped_bytes = bytes;
    } else {
      frame_limit = kDefaultDumpStackFrames;
    }
  }

  const int depth = GetStackTrace(stack, frame_limit, SkipOneMore(skip_frames));
  for (int i = 0; i < depth; ++i)
    DumpPC(writer, arg, stack[i], symbolize, "    ");

  const DebugStackTraceHook hook = GetDebugStackTraceHook();
  if (hook != nullptr) hook(stack, depth, writer, arg);

  if (mapped_bytes != 0) munmap(stack, mapped_bytes);
}

}  // namespace debugging_internal
OLVT_NAMESPACE_END
}  // namespace olvt
