// Test support: a call to an address where nothing is mapped, for tests of
// what happens on a real SIGSEGV. The fault is on the instruction fetch,
// so the saved program counter is exactly kNowhere.
//
//   InstallFailureSignalHandler(options);
//   JumpToNowhere();   // SIGSEGV with the program counter at 0x10

#ifndef OLVT_DEBUGGING_TESTING_JUMP_TO_NOWHERE_H_
#define OLVT_DEBUGGING_TESTING_JUMP_TO_NOWHERE_H_

#include <cstdint>

namespace olvt_test {

// The address called; the first page is never mapped.
constexpr uintptr_t kNowhere = 0x10;

// The sanitizers' check of indirect calls would read the target's
// signature first and fault there instead.
#if defined(__clang__)
#define OLVT_TESTING_NO_CALL_CHECK __attribute__((no_sanitize("function")))
#else
#define OLVT_TESTING_NO_CALL_CHECK
#endif

OLVT_TESTING_NO_CALL_CHECK __attribute__((noinline)) inline void
JumpToNowhere() {
  void (*volatile nowhere)() = reinterpret_cast<void (*)()>(kNowhere);
  nowhere();
}

#undef OLVT_TESTING_NO_CALL_CHECK

}  // namespace olvt_test

#endif  // OLVT_DEBUGGING_TESTING_JUMP_TO_NOWHERE_H_
