// SchedulingMode: how a thread that must wait for a spin lock or a
// one-time initialisation may be scheduled. On this platform both modes
// wait alike; the mode is handed on to the delay hook, which may use it.

#ifndef OLVT_BASE_INTERNAL_SCHEDULING_MODE_H_
#define OLVT_BASE_INTERNAL_SCHEDULING_MODE_H_

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {

enum SchedulingMode {
  // Waiting only ever sleeps in the kernel.
  kSchedKernelOnly = 0,
  // Waiting may also cooperate with a user-level scheduler.
  kSchedCooperativeAndKernel = 1,
};

}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_BASE_INTERNAL_SCHEDULING_MODE_H_
