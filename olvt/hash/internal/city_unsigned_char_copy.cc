// A second copy of CityHash in its own namespace, compiled (with the test
// that uses it) where char is unsigned, as on the AArch64 target.

#define hash_internal city_unsigned_char_copy
#include "olvt/hash/internal/city.cc"  // NOLINT(build/include)
