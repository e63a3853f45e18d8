// The constant record through which the type-erased table core reaches the
// typed operations of one table type: sizes, the inline-slot choice and
// the slot callbacks. Each typed table keeps one instance of it.
//
//   const PolicyFunctions& p = Table::GetPolicyFunctions();
//   size_t h = p.hash_of_slot(p.hasher_ref(common), slot, common.seed());

#ifndef OLVT_CONTAINER_INTERNAL_POLICY_FUNCTIONS_H_
#define OLVT_CONTAINER_INTERNAL_POLICY_FUNCTIONS_H_

#include <cstddef>
#include <cstdint>

#include "olvt/base/config.h"
#include "olvt/container/internal/common_fields.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace container_internal {

// Hands one element that growth could not place without probing to the
// probed-entry storage: (storage, tag, old index, hash).
using ProbedItemEncoder = void (*)(void* storage, uint8_t tag,
                                   size_t source_index, size_t hash);

struct PolicyFunctions {
  uint32_t key_bytes;
  uint32_t value_bytes;
  uint32_t slot_bytes;
  uint16_t slot_alignment;
  // 1 when the first element lives inline in CommonFields, else 0.
  uint8_t inline_capacity;
  uint8_t sampling_eligible;

  void* (*hasher_ref)(CommonFields& common);
  size_t (*hash_of_slot)(const void* hasher, void* slot, size_t seed);
  // Moves count consecutive slots; must be harmless on unoccupied slots.
  void (*move_slots)(void* common, void* destination, void* source,
                     size_t count);
  void* (*allocator_ref)(CommonFields& common);
  void* (*allocate)(void* allocator, size_t bytes);
  void (*deallocate)(void* allocator, size_t capacity, ctrl_t* control,
                     size_t slot_size, size_t slot_alignment, bool sampled);
  // Growth to 2c + 1 (see TransferToDoubledTable in raw_hash_set.cc):
  // called with the new capacity, control and slot pointers already set.
  // It hashes each element as it moves it, so a throwing hash would leave
  // the elements split between two arrays: null says that the table's hash
  // may throw, and the core then grows and purges such a table through
  // ResizeReadingFirst, which hashes every element before it moves any.
  void (*move_to_doubled)(CommonFields& common, const ctrl_t* old_control,
                          void* old_slots, void* storage,
                          ProbedItemEncoder encoder);

  bool soo_enabled() const { return inline_capacity != 0; }
};

static_assert(sizeof(PolicyFunctions) == 72, "the policy record is 72 bytes");

}  // namespace container_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_CONTAINER_INTERNAL_POLICY_FUNCTIONS_H_
