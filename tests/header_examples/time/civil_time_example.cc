// Compiles the usage example of olvt/time/civil_time.h (see
// cmake/OlvtHeaderExample.cmake).

#include "olvt/time/civil_time.h"

void Example() {
#include OLVT_EXAMPLE_1
  (void)cs;
}
