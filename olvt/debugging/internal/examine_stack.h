// Stack dumps: a captured stack as text lines, each handed to a writer the
// caller supplies, without heap allocation, so that the same code serves a
// fatal log record and a signal handler.
//
//   void ToStderr(const char* line, void*) { fputs(line, stderr); }
//   DumpStackTrace(/*skip_frames=*/0, /*frame_limit=*/32,
//                  /*symbolize=*/false, ToStderr, nullptr);
//   // "    @     0x55d0c0ffee12\n" for each captured frame
//
// Addresses print with printf's %p right-aligned in 18 columns. Nothing is
// written anywhere but to the writer.

#ifndef OLVT_DEBUGGING_INTERNAL_EXAMINE_STACK_H_
#define OLVT_DEBUGGING_INTERNAL_EXAMINE_STACK_H_

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace debugging_internal {

// Receives one complete, NUL-terminated line (ending in a newline) per
// call, and the caller's `arg`.
using StackDumpWriter = void (*)(const char* text, void* arg);

// Receives the raw stack after each DumpStackTrace, with its writer and
// argument, for instance to add lines of its own.
using DebugStackTraceHook = void (*)(void* const* stack, int depth,
                                     StackDumpWriter writer, void* arg);

// Stores the debug stack-trace hook (null clears it). Meant to be set once
// at start-up, before any dump: the pointer is not synchronised.
void RegisterDebugStackTraceHook(DebugStackTraceHook hook);
DebugStackTraceHook GetDebugStackTraceHook();

// The program counter saved in a signal's ucontext_t; null for a null
// context.
void* GetProgramCounter(void* signal_context);

// Writes a captured stack: a "PC: " line when `pc` is not null, one line
// per frame with its size (below 1 prints "(unknown)"; a null
// `frame_sizes` counts as unknown sizes), and a line on `dropped` frames
// when it is above 0. With `symbolize` each line gains a symbol column.
void DumpPCAndFrameSizesAndStackTrace(void* pc, void* const* stack,
                                      int* frame_sizes, int depth, int dropped,
                                      bool symbolize, StackDumpWriter writer,
                                      void* arg);

// Captures up to `frame_limit` frames of the calling thread (a negative
// limit counts as 0), leaving out `skip_frames` above the caller, writes
// one line per frame and then calls the debug hook, if any.
void DumpStackTrace(int skip_frames, int frame_limit, bool symbolize,
                    StackDumpWriter writer, void* arg);

}  // namespace debugging_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_DEBUGGING_INTERNAL_EXAMINE_STACK_H_
