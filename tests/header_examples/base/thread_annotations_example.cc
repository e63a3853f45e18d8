// Compiles the usage example of olvt/base/thread_annotations.h (see
// cmake/OlvtHeaderExample.cmake).

#include "olvt/base/internal/spinlock.h"
#include "olvt/base/thread_annotations.h"

struct Counter {
#include OLVT_EXAMPLE_1
};
