// Initialises logging: log prefixes are written in the local time zone
// from here on, and the standard-error threshold applies. Call it once,
// early in main; a second call ends the process.
//
//   int main() {
//     olvt::InitializeLog();
//   }

#ifndef OLVT_LOG_INITIALIZE_H_
#define OLVT_LOG_INITIALIZE_H_

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

void InitializeLog();

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_LOG_INITIALIZE_H_
