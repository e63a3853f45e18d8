// Drives the typed hash tables with scripts taken from the fuzz input and
// compares them with std::unordered_map after every step: uint64 keys,
// string keys looked up through std::string_view, and a hash so poor that
// every key probes from the same slot, declared noexcept or not. The first
// input byte picks the table.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "olvt/container/internal/raw_hash_set.h"
#include "olvt/container/testing/table_script.h"

namespace {

using olvt::container_internal::FlatHashMap;
using olvt::container_internal::StringEq;
using olvt::container_internal::StringHash;
using olvt_container_testing::ByteSource;
using olvt_container_testing::RunTableScript;

struct PoorHash {
  size_t operator()(uint64_t k, size_t) const noexcept { return (k << 57) | 3; }
};
// The same hash, not declared noexcept: its table grows, rehashes and
// purges by hashing every element before moving any.
struct PoorHashThatMayThrow {
  size_t operator()(uint64_t k, size_t seed) const {
    return PoorHash()(k, seed);
  }
};

void Check(const std::string& err) {
  if (err.empty()) return;
  std::fprintf(stderr, "table differs from std::unordered_map: %s\n",
               err.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  ByteSource src(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      Check(RunTableScript<FlatHashMap<uint64_t, uint64_t>>(
          src, [](uint32_t i) { return uint64_t{i} * 0x9E3779B97F4A7C15ULL; }));
      break;
    case 1:
      Check(RunTableScript<
            FlatHashMap<std::string, uint64_t, StringHash, StringEq>>(
          src, [](uint32_t i) {
            return std::string(i % 70, static_cast<char>('a' + i % 7)) +
                   std::to_string(i);
          }));
      break;
    default:
      // The next bit of the first byte picks the poor hash's noexcept word.
      if ((data[0] / 3) % 2 == 0) {
        Check(RunTableScript<FlatHashMap<uint64_t, uint64_t, PoorHash>>(
            src, [](uint32_t i) { return uint64_t{i % 600}; }, 600));
      } else {
        Check(RunTableScript<
              FlatHashMap<uint64_t, uint64_t, PoorHashThatMayThrow>>(
            src, [](uint32_t i) { return uint64_t{i % 600}; }, 600));
      }
      break;
  }
  return 0;
}
