// An independent model of a table's memory: checks the control bytes,
// clones, sentinel, growth accounting and the reachability of every
// element with plain byte reads, without the group code of the core.
//
//   std::string err = CheckTable(table.common(), [&](size_t i) { ... });
//   EXPECT_EQ(err, "");

#ifndef OLVT_CONTAINER_TESTING_TABLE_MODEL_H_
#define OLVT_CONTAINER_TESTING_TABLE_MODEL_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "olvt/container/internal/common_fields.h"

namespace olvt_container_testing {

using olvt::container_internal::CommonFields;
using olvt::container_internal::ctrl_t;

// The model's own reading of the encoding.
inline bool ModelFull(ctrl_t c) {
  return (static_cast<uint8_t>(c) & 0x80) == 0;
}
constexpr ctrl_t kModelEmpty = static_cast<ctrl_t>(0x80);
constexpr ctrl_t kModelDeleted = static_cast<ctrl_t>(0xFE);
constexpr ctrl_t kModelSentinel = static_cast<ctrl_t>(0xFF);

inline size_t ModelGrowth(size_t c) { return c == 7 ? 6 : c - c / 8; }

// Checks a table of capacity 3 or more; hash_of(i) gives the hash of the
// element in slot i under the table's seed. Returns "" or what is wrong.
inline std::string CheckTable(const CommonFields& common,
                              const std::function<size_t(size_t)>& hash_of) {
  const size_t c = common.capacity();
  if (c < 3 || ((c + 1) & c) != 0) return "capacity " + std::to_string(c);
  const ctrl_t* ctrl = common.control();
  if (ctrl[c] != kModelSentinel) return "no sentinel";
  // Clones.
  if (c == 3) {
    for (size_t j = 0; j < 3; ++j) {
      if (ctrl[4 + j] != ctrl[j]) return "clone " + std::to_string(j);
    }
    for (size_t j = 7; j < 11; ++j) {
      if (ctrl[j] != kModelEmpty) return "byte " + std::to_string(j);
    }
  } else {
    for (size_t j = 0; j < 7; ++j) {
      if (ctrl[c + 1 + j] != ctrl[j]) return "clone " + std::to_string(j);
    }
  }
  size_t full = 0, deleted = 0;
  for (size_t i = 0; i < c; ++i) {
    const ctrl_t b = ctrl[i];
    if (ModelFull(b)) {
      ++full;
    } else if (b == kModelDeleted) {
      ++deleted;
    } else if (b != kModelEmpty) {
      return "bad byte at " + std::to_string(i);
    }
  }
  if (full != common.size()) return "full bytes " + std::to_string(full);
  uint64_t g;
  std::memcpy(&g, ctrl - 8, 8);
  const bool has_deleted = (g >> 63) != 0;
  const size_t growth_left = g & ~(uint64_t{1} << 63);
  if (deleted > 0 && !has_deleted) return "tombstones without the flag";
  if (growth_left + full + deleted != ModelGrowth(c)) {
    return "growth left " + std::to_string(growth_left) + " with " +
           std::to_string(full) + " full and " + std::to_string(deleted) +
           " deleted";
  }
  // Every element is reached by the probe of its hash before a group with
  // an empty byte: positions p, p + 8, p + 8 + 16, ...
  for (size_t i = 0; i < c; ++i) {
    if (!ModelFull(ctrl[i])) continue;
    const size_t h = hash_of(i);
    if (ctrl[i] != static_cast<ctrl_t>(h >> 57)) {
      return "tag at " + std::to_string(i);
    }
    size_t p = h & c, step = 0;
    bool found = false;
    for (size_t n = 0; n <= c && !found; ++n) {
      bool group_has_empty = false;
      for (size_t k = 0; k < 8; ++k) {
        if (((p + k) & c) == i && ctrl[p + k] == ctrl[i]) found = true;
        if (ctrl[p + k] == kModelEmpty) group_has_empty = true;
      }
      if (found) break;
      if (group_has_empty) return "unreachable element at " + std::to_string(i);
      step += 8;
      p = (p + step) & c;
    }
    if (!found) return "probe never reaches " + std::to_string(i);
  }
  return "";
}

}  // namespace olvt_container_testing

#endif  // OLVT_CONTAINER_TESTING_TABLE_MODEL_H_
