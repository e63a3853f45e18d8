// Compiles the usage example of olvt/flags/parse.h (see
// cmake/OlvtHeaderExample.cmake).

#include <string>
#include <vector>

#include "olvt/flags/flag.h"
#include "olvt/flags/parse.h"
#include "olvt/flags/usage.h"

#include OLVT_EXAMPLE_1

// The built-in flag set by the program.
#include OLVT_EXAMPLE_2

int ParseWithFlagFile(int argc, char* argv[]) {
#include OLVT_EXAMPLE_3
  return static_cast<int>(args.size());
}
