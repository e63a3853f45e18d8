// The exported, type-erased operations of the hash-table core: everything
// that allocates, moves slots or rewrites control bytes. The typed tables
// of raw_hash_set.h inline lookups and the fast insert path and call these
// for the rest, through their PolicyFunctions record.
//
//   size_t i = PrepareInsertLarge(common, policy, hash, target);
//   new (slot_at(i)) value_type(...);

#ifndef OLVT_CONTAINER_INTERNAL_RAW_HASH_SET_CORE_H_
#define OLVT_CONTAINER_INTERNAL_RAW_HASH_SET_CORE_H_

#include <cstddef>
#include <cstdint>
#include <utility>

#include "olvt/base/config.h"
#include "olvt/container/internal/common_fields.h"
#include "olvt/container/internal/policy_functions.h"
#include "olvt/functional/function_ref.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace container_internal {

// The next per-table seed of this thread: a 16-bit counter that starts at
// the low bits of its own address and steps by -0x52AD.
uint16_t NextSeed();

// The first empty or deleted slot on the probe of `hash`.
FindInfo FindFreeSlot(const ctrl_t* control, size_t hash, size_t capacity);

// Marks every slot empty and writes the sentinel.
void ResetControlBytes(CommonFields& common);

// Allocates an empty table of `capacity` under a new seed.
void AllocateEmptyTable(CommonFields& common, const PolicyFunctions& policy,
                        size_t capacity, bool force_sample);

// A full inline table receives a second key: moves to capacity 3 under a
// new seed and returns the new element's slot index. N is the number of
// bytes copied out of the inline slot (0: through the policy's move).
template <size_t N, bool kTransferUsesMemcpy>
size_t GrowSooTableToNextCapacityAndPrepareInsert(
    CommonFields& common, const PolicyFunctions& policy,
    olvt::FunctionRef<size_t(size_t)> get_hash, bool force_sample);

// Insertion into a table of capacity 0 or 1 without an inline slot.
std::pair<ctrl_t*, void*> PrepareInsertSmallNonSoo(
    CommonFields& common, const PolicyFunctions& policy,
    olvt::FunctionRef<size_t(size_t)> get_hash);

// Insertion into a table of capacity 3 or more; `target` is the first empty
// slot of the group that ended the lookup's probe.
size_t PrepareInsertLarge(CommonFields& common, const PolicyFunctions& policy,
                          size_t hash, FindInfo target);
size_t PrepareInsertLargeGenerationsEnabled(
    CommonFields& common, const PolicyFunctions& policy, size_t hash,
    FindInfo target, olvt::FunctionRef<size_t(size_t)> recompute_hash);

// The new index of an element during doubling if it needs no probe, else
// all ones (see raw_hash_set.cc).
template <typename = void>
size_t TryFindNewIndexWithoutProbing(size_t hash, size_t old_index,
                                     size_t old_capacity, ctrl_t* new_control,
                                     size_t new_capacity);
template <>
size_t TryFindNewIndexWithoutProbing<void>(size_t hash, size_t old_index,
                                           size_t old_capacity,
                                           ctrl_t* new_control,
                                           size_t new_capacity);

// Erase bookkeeping, after the caller destroyed the element.
void EraseMetaOnlySmall(CommonFields& common, bool soo_enabled,
                        size_t slot_size);
void EraseMetaOnlyLarge(CommonFields& common, const ctrl_t* erased_control,
                        size_t slot_size);

void ClearBackingArray(CommonFields& common, const PolicyFunctions& policy,
                       void* allocator, bool reuse, bool soo_enabled);

// Calls `cb` for each full slot of a table of capacity 3 or more.
void IterateOverFullSlots(const CommonFields& common, size_t slot_size,
                          olvt::FunctionRef<void(const ctrl_t*, void*)> cb);

void ConvertDeletedToEmptyAndFullToDeleted(ctrl_t* control, size_t capacity);

// The accessor of stateless hashers and allocators: returns its argument.
void* GetRefForEmptyClass(CommonFields& common);

// Generation checks are not built; this is their null generation.
uint8_t* EmptyGeneration();

class CommonFieldsGenerationInfoEnabled {
 public:
  bool should_rehash_for_bug_detection_on_insert(size_t capacity) const;
  bool should_rehash_for_bug_detection_on_move(size_t capacity) const;

  size_t reserved_growth_ = 0;
};

// The largest element count of a table whose slots are `slot_size` bytes.
size_t MaxTableSize(size_t slot_size);

void ReserveEmptyNonAllocatedTableToFitBucketCount(
    CommonFields& common, const PolicyFunctions& policy, size_t bucket_count);
void Rehash(CommonFields& common, const PolicyFunctions& policy, size_t n);
void ReserveTableToFitNewSize(CommonFields& common,
                              const PolicyFunctions& policy, size_t new_size);
void ResizeAllocatedTableWithSeedChange(CommonFields& common,
                                        const PolicyFunctions& policy,
                                        size_t new_capacity);
// Fills an empty destination with copies of a non-empty source.
void Copy(CommonFields& destination, const PolicyFunctions& policy,
          const CommonFields& source,
          olvt::FunctionRef<void(void*, const void*)> copy_one);

}  // namespace container_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_CONTAINER_INTERNAL_RAW_HASH_SET_CORE_H_
