// CityHash version 1.1: fast non-cryptographic hashes of byte strings to 32
// and 64 bits, as published by Geoff Pike and Jyrki Alakuijala.
//
// The values are the published ones on every platform: bytes are read as
// little-endian words, and the one place where the algorithm reads single
// bytes as signed values does so explicitly, whatever the signedness of
// `char` on the target.
//
//   uint64_t h = olvt::hash_internal::CityHash64(s.data(), s.size());
//   uint64_t g = olvt::hash_internal::CityHash64WithSeed(p, n, 1234567);
//   uint32_t k = olvt::hash_internal::CityHash32(p, n);
//
// None of these is a good choice for hashing keys an adversary chooses.

#ifndef OLVT_HASH_INTERNAL_CITY_H_
#define OLVT_HASH_INTERNAL_CITY_H_

#include <cstddef>
#include <cstdint>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace hash_internal {

// The 64-bit hash of the `len` bytes at `s`.
uint64_t CityHash64(const char* s, size_t len);

// CityHash64 with one seed mixed in: CityHash64WithSeeds(s, len, k2, seed).
uint64_t CityHash64WithSeed(const char* s, size_t len, uint64_t seed);

// CityHash64 with two seeds mixed in: the 128-to-64-bit fold of the pair
// (CityHash64(s, len) - seed0, seed1).
uint64_t CityHash64WithSeeds(const char* s, size_t len, uint64_t seed0,
                             uint64_t seed1);

// The 32-bit hash of the `len` bytes at `s`; it does not derive from the
// 64-bit one.
uint32_t CityHash32(const char* s, size_t len);

}  // namespace hash_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_HASH_INTERNAL_CITY_H_
