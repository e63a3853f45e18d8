// Compiles the usage example of olvt/debugging/failure_signal_handler.h (see
// cmake/OlvtHeaderExample.cmake).

#include "olvt/debugging/failure_signal_handler.h"

#define OLVT_ELIDED

// The example opens main; the harness closes it.
// clang-format off
#include OLVT_EXAMPLE_1
  return 0;
}
// clang-format on
