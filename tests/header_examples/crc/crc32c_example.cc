// Compiles the usage example of olvt/crc/crc32c.h (see
// cmake/OlvtHeaderExample.cmake).

#include <cstddef>

#include "olvt/crc/crc32c.h"

void Example(void* dest, const void* src, std::size_t n) {
#include OLVT_EXAMPLE_1
  (void)ab;
  (void)copied;
}
