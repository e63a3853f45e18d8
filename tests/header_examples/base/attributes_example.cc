// Compiles the usage example of olvt/base/attributes.h (see
// cmake/OlvtHeaderExample.cmake).

#include "olvt/base/attributes.h"
#include "olvt/base/internal/spinlock.h"

#define OLVT_ELIDED

void Example(bool broken) {
#include OLVT_EXAMPLE_1
}
