// The one lock of the zone engine: the registry's mutex, which guards the
// name-to-zone map and the abbreviations that the C-library zone keeps for
// the life of the process. It is held only for short map and set
// operations, never while zone data is read or a zone is looked up.
//
// Start-up work: loading the library registers, with pthread_atfork,
// handlers that hold the mutex across fork(), so that a forked child can
// always load its first zone. A holder must therefore take no other lock
// while it holds this one.
//
//   std::lock_guard<std::mutex> lock(chrn::TimeZoneMutex());

#ifndef OLVT_TIME_INTERNAL_CHRN_TIME_ZONE_MUTEX_H_
#define OLVT_TIME_INTERNAL_CHRN_TIME_ZONE_MUTEX_H_

#include <mutex>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {

// Constant-initialised and never destroyed, so it exists before any static
// constructor runs and outlives every static object that might still load
// or look up a zone at exit.
std::mutex& TimeZoneMutex();

}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_TIME_INTERNAL_CHRN_TIME_ZONE_MUTEX_H_
