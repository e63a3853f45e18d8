// The leak-checker interface: how code marks memory that is meant to live
// until the process ends, so that a leak checker does not report it.
//
//   static const std::string* text = olvt::IgnoreLeak(new std::string(msg));
//   {
//     olvt::LeakCheckDisabler disabler;   // allocations here are not leaks
//     ...
//   }
//
// No leak checker is part of this build: HaveLeakSanitizer and
// LeakCheckerIsActive report false and the other functions do nothing, so
// the calls cost a function call each and change no behaviour.

#ifndef OLVT_BASE_LEAK_CHECK_H_
#define OLVT_BASE_LEAK_CHECK_H_

#include <cstddef>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

// Whether the build has a leak sanitizer: false.
bool HaveLeakSanitizer();

// Whether a leak checker is running in this process: false.
bool LeakCheckerIsActive();

// Marks the object at `ptr` (and what it reaches) as an intended leak.
void DoIgnoreLeak(const void* ptr);

// DoIgnoreLeak for a typed pointer, which it returns.
template <typename T>
T* IgnoreLeak(T* ptr) {
  DoIgnoreLeak(ptr);
  return ptr;
}

// Tells the leak checker that [p, p + size) holds live pointers (memory it
// cannot see, say a mapping of the program's own), and takes that back.
void RegisterLivePointers(const void* p, size_t size);
void UnRegisterLivePointers(const void* p, size_t size);

// While one lives, allocations of this thread are not reported as leaks.
class LeakCheckDisabler {
 public:
  LeakCheckDisabler();
  ~LeakCheckDisabler();

  LeakCheckDisabler(const LeakCheckDisabler&) = delete;
  LeakCheckDisabler& operator=(const LeakCheckDisabler&) = delete;
};

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_BASE_LEAK_CHECK_H_
