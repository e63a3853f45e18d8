// InitializeLog: fixes the log time zone to the local zone and marks
// logging initialised, from which point the standard-error threshold applies.

#include "olvt/log/initialize.h"

#include "olvt/log/internal/globals.h"
#include "olvt/time/internal/chrn/time_zone.h"
#include "olvt/time/time.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

void InitializeLog() {
  log_internal::SetTimeZone(
      olvt::TimeZone(olvt::time_internal::chrn::local_time_zone()));
  log_internal::SetInitialized();
}

OLVT_NAMESPACE_END
}  // namespace olvt
