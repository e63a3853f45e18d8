// Compiles the usage example of olvt/debugging/symbolize.h (see
// cmake/OlvtHeaderExample.cmake).

#include "olvt/debugging/symbolize.h"

void Example(char** argv, void* pc) {
#include OLVT_EXAMPLE_1
}
