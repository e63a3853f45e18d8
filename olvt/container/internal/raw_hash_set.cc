// The type-erased hash-table core: small-table transitions, erase and
// clear, the insert slow path with tombstone reuse, in-place purge and
// growth by doubling, and the operations that choose a capacity (reserve,
// rehash, copy, resize) with the size limit.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "olvt/base/config.h"
#include "olvt/base/internal/raw_logging.h"
#include "olvt/base/internal/scope_guard.h"
#include "olvt/container/internal/common_fields.h"
#include "olvt/container/internal/hashtablez_sampler.h"
#include "olvt/container/internal/policy_functions.h"
#include "olvt/container/internal/raw_hash_set_core.h"
#include "olvt/hash/internal/hash.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace container_internal {

const ctrl_t kSooControl[2] = {0, kSentinel};
const ctrl_t kDefaultIterControl = 0;

namespace {

constexpr size_t kNoIndex = ~size_t{0};

// The seed the tables store: the drawn value with bit 15 set, so that it
// reads as a negative 64-bit start state.
size_t DrawSeedBits() { return size_t{NextSeed()} | 0x8000; }

void* SlotAt(void* slots, size_t i, size_t slot_size) {
  return static_cast<char*>(slots) + i * slot_size;
}

// The fatal size check of every capacity choice. The file is this one's
// base name, as on every raw log line; the line is the one the message has
// always carried.
void CheckSize(size_t n, size_t slot_size) {
  if (n > MaxTableSize(slot_size)) {
    constexpr const char* kFile = ::olvt::raw_log_internal::Basename(__FILE__);
    ::olvt::raw_log_internal::RawLog(::olvt::LogSeverity::kFatal, kFile, 64,
                                     "Hash table size overflow");
  }
}

// Allocates the backing array of `capacity` and stores its pointers.
void AllocateArray(CommonFields& common, const PolicyFunctions& policy,
                   size_t capacity) {
  void* alloc = policy.allocator_ref(common);
  char* mem = static_cast<char*>(policy.allocate(
      alloc, AllocSize(capacity, policy.slot_bytes, policy.slot_alignment)));
  common.set_control(reinterpret_cast<ctrl_t*>(mem + 8));
  common.set_slots(mem + SlotOffset(capacity, policy.slot_alignment));
}

void FreeArray(CommonFields& common, const PolicyFunctions& policy,
               size_t capacity, ctrl_t* control, bool sampled) {
  policy.deallocate(policy.allocator_ref(common), capacity, control,
                    policy.slot_bytes, policy.slot_alignment, sampled);
}

// A table whose hash may throw has no doubling callback: it grows and
// purges through ResizeReadingFirst, which hashes every element before
// it moves any.
bool HashMayThrow(const PolicyFunctions& policy) {
  return policy.move_to_doubled == nullptr;
}

// The control bytes of a capacity-3 table whose only element sits in
// slot 1 with tag `old_tag`, before the new element's tag is added.
void InitializeThreeElementsControlBytes(ctrl_t old_tag, ctrl_t new_tag,
                                         size_t new_offset, ctrl_t* ctrl) {
  std::memset(ctrl + 3, kEmpty, 8);
  const ctrl_t first[8] = {kEmpty, old_tag, kEmpty, kSentinel,
                           kEmpty, old_tag, kEmpty, kEmpty};
  std::memcpy(ctrl, first, 8);
  ctrl[new_offset] = new_tag;
  ctrl[new_offset + 4] = new_tag;
}

// Bit 1 of (seed XOR hash): where the second element of a capacity-3
// table goes, 0 or 2, beside the old one in slot 1.
size_t SmallNewOffset(const CommonFields& common, size_t new_hash) {
  return ((static_cast<uint32_t>(common.size_word()) ^ new_hash) & 2);
}

}  // namespace

uint16_t NextSeed() {
  static thread_local uint16_t counter =
      static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&counter));
  counter = static_cast<uint16_t>(counter - 0x52AD);
  return counter;
}

FindInfo FindFreeSlot(const ctrl_t* control, size_t hash, size_t capacity) {
  ProbeSeq seq(hash, capacity);
  if (IsEmptyOrDeleted(control[seq.offset()])) return {seq.offset(), 0};
  while (true) {
    Group g(control + seq.offset());
    if (BitMask m = g.MaskEmptyOrDeleted()) {
      return {seq.offset(m.LowestBitSet()), seq.index()};
    }
    seq.next();
  }
}

void ResetControlBytes(CommonFields& common) {
  const size_t c = common.capacity();
  if (c < 2) return;
  ctrl_t* ctrl = common.control();
  if (c <= 15) {
    std::memset(ctrl, kEmpty, kGroupWidth);
    std::memset(ctrl + c, kEmpty, kGroupWidth);
    if (c == 15) std::memset(ctrl + 8, kEmpty, kGroupWidth);
  } else {
    std::memset(ctrl, kEmpty, c + kGroupWidth);
  }
  ctrl[c] = kSentinel;
}

void AllocateEmptyTable(CommonFields& common, const PolicyFunctions& policy,
                        size_t capacity, bool force_sample) {
  if (force_sample && policy.sampling_eligible) {
    ForcedTrySample(policy.slot_bytes, policy.key_bytes, policy.value_bytes,
                    policy.inline_capacity);
  }
  AllocateArray(common, policy, capacity);
  common.set_capacity(capacity);
  common.set_seed_bits(DrawSeedBits());
  ResetControlBytes(common);
  common.set_growth_word(GrowthForCapacity(capacity));
}

template <size_t N, bool kTransferUsesMemcpy>
size_t GrowSooTableToNextCapacityAndPrepareInsert(
    CommonFields& common, const PolicyFunctions& policy,
    olvt::FunctionRef<size_t(size_t)> get_hash, bool force_sample) {
  if (force_sample) {
    AllocateEmptyTable(common, policy, 3, true);
    common.set_growth_word(common.growth_word() - 1);
    common.increment_size();
    const size_t h = get_hash(common.seed());
    SetCtrl(common.control(), 3, 1, H2(h));
    return 1;
  }
  constexpr size_t kNewCapacity = 3;
  void* alloc = policy.allocator_ref(common);
  char* mem = static_cast<char*>(policy.allocate(
      alloc,
      AllocSize(kNewCapacity, policy.slot_bytes, policy.slot_alignment)));
  ctrl_t* ctrl = reinterpret_cast<ctrl_t*>(mem + 8);
  char* slots = mem + SlotOffset(kNewCapacity, policy.slot_alignment);
  const uint64_t growth = 1;
  std::memcpy(mem, &growth, sizeof(growth));

  const CommonFields saved = common;
  base_internal::UndoUnlessCommitted undo([&] {
    common = saved;
    policy.deallocate(alloc, kNewCapacity, ctrl, policy.slot_bytes,
                      policy.slot_alignment, false);
  });
  common.set_capacity(kNewCapacity);
  common.set_seed_bits(DrawSeedBits());
  common.increment_size();
  const size_t seed = common.seed();
  const size_t old_hash =
      policy.hash_of_slot(policy.hasher_ref(common), common.soo_data(), seed);
  const size_t new_hash = get_hash(seed);
  const size_t offset = SmallNewOffset(common, new_hash);
  InitializeThreeElementsControlBytes(H2(old_hash), H2(new_hash), offset, ctrl);
  undo.Commit();
  void* target = slots + policy.slot_bytes;
  if constexpr (N == 0) {
    policy.move_slots(&common, target, common.soo_data(), 1);
  } else {
    static_assert(kTransferUsesMemcpy, "byte copies are memcpy transfers");
    std::memcpy(target, common.soo_data(), N);
  }
  // Only now, since they overwrite the inline slot.
  common.set_control(ctrl);
  common.set_slots(slots);
  return offset;
}

template size_t GrowSooTableToNextCapacityAndPrepareInsert<0, false>(
    CommonFields&, const PolicyFunctions&, olvt::FunctionRef<size_t(size_t)>,
    bool);
template size_t GrowSooTableToNextCapacityAndPrepareInsert<1, true>(
    CommonFields&, const PolicyFunctions&, olvt::FunctionRef<size_t(size_t)>,
    bool);
template size_t GrowSooTableToNextCapacityAndPrepareInsert<4, true>(
    CommonFields&, const PolicyFunctions&, olvt::FunctionRef<size_t(size_t)>,
    bool);
template size_t GrowSooTableToNextCapacityAndPrepareInsert<8, true>(
    CommonFields&, const PolicyFunctions&, olvt::FunctionRef<size_t(size_t)>,
    bool);
template size_t GrowSooTableToNextCapacityAndPrepareInsert<16, true>(
    CommonFields&, const PolicyFunctions&, olvt::FunctionRef<size_t(size_t)>,
    bool);

std::pair<ctrl_t*, void*> PrepareInsertSmallNonSoo(
    CommonFields& common, const PolicyFunctions& policy,
    olvt::FunctionRef<size_t(size_t)> get_hash) {
  const size_t slot_size = policy.slot_bytes;
  if (common.capacity() == 1) {
    if (common.empty()) {
      common.increment_size();
      return {const_cast<ctrl_t*>(kSooControl), common.slot_array()};
    }
    const CommonFields saved = common;
    ctrl_t* old_ctrl = common.control();
    void* old_slot = common.slot_array();
    AllocateArray(common, policy, 3);
    base_internal::UndoUnlessCommitted undo([&] {
      FreeArray(common, policy, 3, common.control(), false);
      common = saved;
    });
    common.set_capacity(3);
    common.set_seed_bits(DrawSeedBits());
    const size_t seed = common.seed();
    const size_t new_hash = get_hash(seed);
    const size_t old_hash =
        policy.hash_of_slot(policy.hasher_ref(common), old_slot, seed);
    const size_t offset = SmallNewOffset(common, new_hash);
    ctrl_t* ctrl = common.control();
    InitializeThreeElementsControlBytes(H2(old_hash), H2(new_hash), offset,
                                        ctrl);
    undo.Commit();
    policy.move_slots(&common, SlotAt(common.slot_array(), 1, slot_size),
                      old_slot, 1);
    FreeArray(common, policy, 1, old_ctrl, false);
    common.set_growth_word(1);
    common.increment_size();
    return {ctrl + offset, SlotAt(common.slot_array(), offset, slot_size)};
  }
  // Capacity 0: the first element gets a one-slot array; the growth word
  // is not written, and the seed bits stay as they are.
  AllocateArray(common, policy, 1);
  common.set_capacity(1);
  common.increment_size();
  return {const_cast<ctrl_t*>(kSooControl), common.slot_array()};
}

// ---------------------------------------------------------------------
// Growth.

namespace {

// Probed entries: the elements that doubling could not place without a
// probe, kept until every element that needs no probe is placed. Their
// width follows the new capacity so that the stored hash bits cover its
// mask.
struct ProbedItem4 {
  static constexpr size_t kMaxNewCapacity = 8191;
  uint32_t v;
  ProbedItem4(uint8_t tag, size_t index, size_t hash)
      : v(static_cast<uint32_t>(tag | (index << 7) | ((hash & 0x1FFF) << 19))) {
  }
  uint8_t tag() const { return v & 0x7F; }
  size_t index() const { return (v >> 7) & 0xFFF; }
  size_t hash() const { return v >> 19; }
};
struct ProbedItem8 {
  static constexpr size_t kMaxNewCapacity = 0x1FFFFFFF;
  uint64_t v;
  ProbedItem8(uint8_t tag, size_t index, size_t hash)
      : v(tag | (uint64_t{index} << 7) |
          ((uint64_t{hash} & 0x1FFFFFFF) << 35)) {}
  uint8_t tag() const { return v & 0x7F; }
  size_t index() const { return (v >> 7) & 0xFFFFFFF; }
  size_t hash() const { return v >> 35; }
};
struct ProbedItem16 {
  uint64_t a;
  uint64_t b;
  ProbedItem16(uint8_t tag, size_t index, size_t hash)
      : a((uint64_t{index} << 7) | tag), b(hash & ((uint64_t{1} << 58) - 1)) {}
  uint8_t tag() const { return a & 0x7F; }
  size_t index() const { return a >> 7; }
  size_t hash() const { return b; }
};

// The new capacity up to which an old table's elements always fit the
// buffer (112 four-byte entries of a capacity-127 table in 512 bytes).
constexpr size_t kMaxUncheckedNewCapacity = 255;
constexpr size_t kProbedBufferBytes = 512;

struct ProbedItemStorage {
  alignas(16) unsigned char buffer[kProbedBufferBytes];
  unsigned char* pos;
  unsigned char* limit;
  const ctrl_t* old_control;
  size_t first_marked;
  bool overflowed;
  unsigned char* overflow_start;

  explicit ProbedItemStorage(const ctrl_t* old_ctrl)
      : pos(buffer),
        limit(buffer + kProbedBufferBytes),
        old_control(old_ctrl),
        first_marked(kNoIndex),
        overflowed(false),
        overflow_start(nullptr) {}
};

template <typename Item>
void Store(ProbedItemStorage& s, const Item& item) {
  std::memcpy(s.pos, &item, sizeof(Item));
  s.pos += sizeof(Item);
}

template <typename Item>
void EncodeUnchecked(void* storage, uint8_t tag, size_t index, size_t hash) {
  Store(*static_cast<ProbedItemStorage*>(storage), Item(tag, index, hash));
}

// Appends while there is room; once the 512-byte buffer is full, carries on
// in the dead part of the old array (its growth word, then the control
// bytes already walked past); once that catches up with the element being
// processed, marks elements with 0xFF in their old control byte.
template <typename Item>
void EncodeChecked(void* storage, uint8_t tag, size_t index, size_t hash) {
  auto& s = *static_cast<ProbedItemStorage*>(storage);
  if (s.pos < s.limit) {
    Store(s, Item(tag, index, hash));
    return;
  }
  if (!s.overflowed) {
    s.overflowed = true;
    const uintptr_t ctrl = reinterpret_cast<uintptr_t>(s.old_control);
    const uintptr_t start = sizeof(Item) == 4 ? (ctrl - 5) & ~uintptr_t{3}
                                              : (ctrl - 1) & ~uintptr_t{7};
    s.pos = reinterpret_cast<unsigned char*>(start);
    s.overflow_start = s.pos;
  }
  if (s.first_marked == kNoIndex) {
    unsigned char* byte = const_cast<unsigned char*>(
        reinterpret_cast<const unsigned char*>(s.old_control + index));
    s.limit = byte - (sizeof(Item) - 1);
    if (s.pos < s.limit) {
      Store(s, Item(tag, index, hash));
      return;
    }
    s.first_marked = index;
  }
  const_cast<ctrl_t*>(s.old_control)[index] = kSentinel;
}

// Places one element that needed a probe.
void InsertProbed(CommonFields& common, const PolicyFunctions& policy,
                  void* old_slots, size_t index, size_t hash, uint8_t tag) {
  const size_t c = common.capacity();
  const size_t p = FindFreeSlot(common.control(), hash, c).offset;
  SetCtrl(common.control(), c, p, static_cast<ctrl_t>(tag));
  policy.move_slots(&common, SlotAt(common.slot_array(), p, policy.slot_bytes),
                    SlotAt(old_slots, index, policy.slot_bytes), 1);
}

template <typename Item>
void InsertRange(CommonFields& common, const PolicyFunctions& policy,
                 void* old_slots, const unsigned char* from,
                 const unsigned char* to) {
  for (const unsigned char* p = from; p < to; p += sizeof(Item)) {
    Item item(0, 0, 0);
    std::memcpy(&item, p, sizeof(Item));
    InsertProbed(common, policy, old_slots, item.index(), item.hash(),
                 item.tag());
  }
}

template <typename Item>
void TransferWithItems(CommonFields& common, const PolicyFunctions& policy,
                       const ctrl_t* old_ctrl, void* old_slots,
                       size_t old_capacity) {
  ProbedItemStorage s(old_ctrl);
  const ProbedItemEncoder encoder =
      common.capacity() <= kMaxUncheckedNewCapacity ? &EncodeUnchecked<Item>
                                                    : &EncodeChecked<Item>;
  policy.move_to_doubled(common, old_ctrl, old_slots, &s, encoder);

  // Sentinel and clones of the new array.
  const size_t c = common.capacity();
  ctrl_t* ctrl = common.control();
  std::memcpy(ctrl + c + 1, ctrl, kGroupWidth - 1);
  ctrl[c] = kSentinel;

  unsigned char* buffer_end =
      s.overflowed ? s.buffer + kProbedBufferBytes : s.pos;
  InsertRange<Item>(common, policy, old_slots, s.buffer, buffer_end);
  if (!s.overflowed) return;
  InsertRange<Item>(common, policy, old_slots, s.overflow_start, s.pos);
  if (s.first_marked == kNoIndex) return;
  void* hasher = policy.hasher_ref(common);
  const size_t seed = common.seed();
  for (size_t j = s.first_marked; j < old_capacity; ++j) {
    if (old_ctrl[j] != kSentinel) continue;
    void* slot = SlotAt(old_slots, j, policy.slot_bytes);
    const size_t h = policy.hash_of_slot(hasher, slot, seed);
    InsertProbed(common, policy, old_slots, j, h, static_cast<uint8_t>(H2(h)));
  }
}

void TransferToDoubledTable(CommonFields& common, const PolicyFunctions& policy,
                            const ctrl_t* old_ctrl, void* old_slots,
                            size_t old_capacity) {
  const size_t c = common.capacity();
  if (c <= ProbedItem4::kMaxNewCapacity) {
    TransferWithItems<ProbedItem4>(common, policy, old_ctrl, old_slots,
                                   old_capacity);
  } else if (c <= ProbedItem8::kMaxNewCapacity) {
    TransferWithItems<ProbedItem8>(common, policy, old_ctrl, old_slots,
                                   old_capacity);
  } else {
    TransferWithItems<ProbedItem16>(common, policy, old_ctrl, old_slots,
                                    old_capacity);
  }
}

// Moves every element into a new array of new_capacity, under a new seed
// when asked. Every element is hashed and given its new control byte
// before any moves, the old array only read: a hash or an allocation that
// throws leaves the table as it was. Until its move, each element's old
// index waits in its new slot, or in a side array where a slot is
// narrower than an index.
void ResizeReadingFirst(CommonFields& common, const PolicyFunctions& policy,
                        size_t new_capacity, bool new_seed) {
  const CommonFields saved = common;
  const size_t old_capacity = saved.capacity();
  ctrl_t* old_ctrl = saved.control();
  void* old_slots = saved.slot_array();
  const size_t slot_size = policy.slot_bytes;
  const bool index_in_slot = slot_size >= sizeof(size_t);
  std::unique_ptr<size_t[]> side;
  if (!index_in_slot && new_capacity >= 2) {
    side.reset(new size_t[new_capacity]);
  }
  AllocateArray(common, policy, new_capacity);
  base_internal::UndoUnlessCommitted undo([&] {
    FreeArray(common, policy, new_capacity, common.control(), false);
    common = saved;
  });
  common.set_capacity(new_capacity);
  if (new_seed) common.set_seed_bits(DrawSeedBits());
  ResetControlBytes(common);
  ctrl_t* ctrl = common.control();
  char* new_slots = static_cast<char*>(common.slot_array());
  // The one element of a one-slot array, or of a table growing out of one.
  size_t first_full = 0;
  if (old_capacity >= 2) {
    while (first_full < old_capacity && !IsFull(old_ctrl[first_full])) {
      ++first_full;
    }
  }
  if (new_capacity >= 2) {
    void* hasher = policy.hasher_ref(common);
    const size_t seed = common.seed();
    auto place = [&](size_t i) {
      const size_t h =
          policy.hash_of_slot(hasher, SlotAt(old_slots, i, slot_size), seed);
      // Most elements land on an empty probe start in the new array.
      size_t p = h & new_capacity;
      if (!IsEmpty(ctrl[p])) p = FindFreeSlot(ctrl, h, new_capacity).offset;
      SetCtrl(ctrl, new_capacity, p, H2(h));
      if (index_in_slot) {
        std::memcpy(new_slots + p * slot_size, &i, sizeof(i));
      } else {
        side[p] = i;
      }
    };
    if (old_capacity >= 2) {
      for (size_t i = first_full; i < old_capacity; ++i) {
        if (IsFull(old_ctrl[i])) place(i);
      }
    } else if (saved.size() == 1) {
      place(0);
    }
  }
  undo.Commit();
  if (new_capacity >= 2) {
    for (size_t p = 0; p < new_capacity; ++p) {
      if (!IsFull(ctrl[p])) continue;
      size_t i;
      if (index_in_slot) {
        std::memcpy(&i, new_slots + p * slot_size, sizeof(i));
      } else {
        i = side[p];
      }
      policy.move_slots(&common, new_slots + p * slot_size,
                        SlotAt(old_slots, i, slot_size), 1);
    }
  } else if (saved.size() == 1) {
    policy.move_slots(&common, new_slots,
                      SlotAt(old_slots, first_full, slot_size), 1);
  }
  FreeArray(common, policy, old_capacity, old_ctrl, false);
  common.set_growth_word(GrowthForCapacity(new_capacity) - common.size());
}

// Claims the slot of a new element after ResizeReadingFirst kept the seed.
size_t PlaceAfterResize(CommonFields& common, size_t hash) {
  const size_t c = common.capacity();
  ctrl_t* ctrl = common.control();
  const size_t p = FindFreeSlot(ctrl, hash, c).offset;
  SetCtrl(ctrl, c, p, H2(hash));
  common.increment_size();
  common.set_growth_word(GrowthForCapacity(c) - common.size());
  return p;
}

size_t GrowAndPrepareInsert(CommonFields& common, const PolicyFunctions& policy,
                            size_t hash) {
  const size_t old_capacity = common.capacity();
  ctrl_t* old_ctrl = common.control();
  void* old_slots = common.slot_array();
  const size_t c = 2 * old_capacity + 1;
  if (c > 7 && HashMayThrow(policy)) {
    ResizeReadingFirst(common, policy, c, /*new_seed=*/false);
    return PlaceAfterResize(common, hash);
  }
  AllocateArray(common, policy, c);
  common.set_capacity(c);
  ctrl_t* ctrl = common.control();
  size_t index;
  if (c <= 7) {
    // 3 -> 7: the old elements shift up by one slot. The old sentinel and
    // clones are the old bytes seen from index 3; turning the sentinel into
    // an empty byte gives the new bytes 0 to 7.
    OLVT_RAW_CHECK(common.size() == 3, "a capacity-3 table grows when full");
    uint64_t w;
    std::memcpy(&w, old_ctrl + old_capacity, 8);
    w ^= 0x7F;
    std::memcpy(ctrl, &w, 8);
    const uint64_t shifted = (w << 8) | 0xFF;
    std::memcpy(ctrl + c, &shifted, 8);
    index =
        ((static_cast<uint32_t>(common.size_word()) ^ hash) & 1) ? 0 : c - 1;
    ctrl[index] = H2(hash);
    ctrl[index + c + 1] = H2(hash);
    policy.move_slots(&common,
                      SlotAt(common.slot_array(), 1, policy.slot_bytes),
                      old_slots, old_capacity);
  } else {
    TransferToDoubledTable(common, policy, old_ctrl, old_slots, old_capacity);
    index = FindFreeSlot(ctrl, hash, c).offset;
    SetCtrl(ctrl, c, index, H2(hash));
  }
  FreeArray(common, policy, old_capacity, old_ctrl, false);
  common.increment_size();
  common.set_growth_word(GrowthForCapacity(c) - common.size());
  return index;
}

size_t PurgeTombstonesOrGrow(CommonFields& common,
                             const PolicyFunctions& policy, size_t hash) {
  const size_t c = common.capacity();
  // Purge only while the table, before the new element, is at most 25/32
  // full: denser tables would soon run out of growth again.
  if (c < 9 || common.size() * 32 > c * 25) {
    return GrowAndPrepareInsert(common, policy, hash);
  }
  // The purge in place hashes elements as it moves them; a hash that may
  // throw rebuilds the same capacity in a new array instead.
  if (HashMayThrow(policy)) {
    ResizeReadingFirst(common, policy, c, /*new_seed=*/false);
    return PlaceAfterResize(common, hash);
  }
  ctrl_t* ctrl = common.control();
  void* slots = common.slot_array();
  const size_t slot_size = policy.slot_bytes;
  void* hasher = policy.hasher_ref(common);
  const size_t seed = common.seed();
  ConvertDeletedToEmptyAndFullToDeleted(ctrl, c);
  // The scratch slot of the three-way swap: an empty slot.
  size_t scratch = kNoIndex;
  for (size_t i = 0; i < c; ++i) {
    if (ctrl[i] == kEmpty) {
      scratch = i;
      continue;
    }
    if (ctrl[i] != kDeleted) continue;
    void* slot_i = SlotAt(slots, i, slot_size);
    const size_t h = policy.hash_of_slot(hasher, slot_i, seed);
    const size_t p = FindFreeSlot(ctrl, h, c).offset;
    const size_t start = h & c;
    if ((((p - start) ^ (i - start)) & c) < kGroupWidth) {
      SetCtrl(ctrl, c, i, H2(h));
      continue;
    }
    const ctrl_t at_p = ctrl[p];
    SetCtrl(ctrl, c, p, H2(h));
    void* slot_p = SlotAt(slots, p, slot_size);
    if (at_p == kEmpty) {
      policy.move_slots(&common, slot_p, slot_i, 1);
      SetCtrl(ctrl, c, i, kEmpty);
      scratch = i;
      continue;
    }
    // p holds an element still to be placed: swap through the scratch
    // slot and look at index i again.
    if (scratch == kNoIndex) {
      for (size_t k = 1; k < c && scratch == kNoIndex; ++k) {
        const size_t t = (i + k) % c;
        if (ctrl[t] == kEmpty) scratch = t;
      }
      OLVT_RAW_CHECK(scratch != kNoIndex, "a purged table has an empty slot");
    }
    void* slot_t = SlotAt(slots, scratch, slot_size);
    policy.move_slots(&common, slot_t, slot_p, 1);
    policy.move_slots(&common, slot_p, slot_i, 1);
    policy.move_slots(&common, slot_i, slot_t, 1);
    --i;
  }
  common.increment_size();
  common.set_growth_word(GrowthForCapacity(c) - common.size());
  const size_t p = FindFreeSlot(ctrl, hash, c).offset;
  SetCtrl(ctrl, c, p, H2(hash));
  return p;
}

}  // namespace

template <>
size_t TryFindNewIndexWithoutProbing<void>(size_t hash, size_t old_index,
                                           size_t old_capacity,
                                           ctrl_t* new_control,
                                           size_t new_capacity) {
  if (((old_index - hash) & old_capacity & ~(kGroupWidth - 1)) == 0) {
    return (hash + ((old_index - hash) & (kGroupWidth - 1))) & new_capacity;
  }
  if ((hash & old_capacity) >= old_index) return kNoIndex;
  const size_t start = hash & new_capacity;
  if (BitMask m = Group(new_control + start).MaskEmpty()) {
    return start + m.LowestBitSet();
  }
  return kNoIndex;
}

size_t PrepareInsertLarge(CommonFields& common, const PolicyFunctions& policy,
                          size_t hash, FindInfo target) {
  const int64_t g = static_cast<int64_t>(common.growth_word());
  if (g > 0) {
    common.set_growth_word(static_cast<uint64_t>(g - 1));
    common.increment_size();
    SetCtrl(common.control(), common.capacity(), target.offset, H2(hash));
    return target.offset;
  }
  if (g == 0) return GrowAndPrepareInsert(common, policy, hash);
  if (static_cast<uint64_t>(g) == kHasDeletedBit) {
    return PurgeTombstonesOrGrow(common, policy, hash);
  }
  ctrl_t* ctrl = common.control();
  const size_t c = common.capacity();
  const size_t p = FindFreeSlot(ctrl, hash, c).offset;
  common.increment_size();
  if (IsEmpty(ctrl[p])) common.set_growth_word(common.growth_word() - 1);
  SetCtrl(ctrl, c, p, H2(hash));
  return p;
}

size_t PrepareInsertLargeGenerationsEnabled(
    CommonFields& common, const PolicyFunctions& policy, size_t hash,
    FindInfo target, olvt::FunctionRef<size_t(size_t)> /*recompute_hash*/) {
  return PrepareInsertLarge(common, policy, hash, target);
}

// ---------------------------------------------------------------------
// Erase, clear and iteration.

void EraseMetaOnlySmall(CommonFields& common, bool soo_enabled,
                        size_t /*slot_size*/) {
  if (soo_enabled) {
    common.set_size_word(0);
  } else {
    common.decrement_size();
  }
}

void EraseMetaOnlyLarge(CommonFields& common, const ctrl_t* erased_control,
                        size_t /*slot_size*/) {
  common.decrement_size();
  ctrl_t* ctrl = common.control();
  const size_t c = common.capacity();
  const size_t i = static_cast<size_t>(erased_control - ctrl);
  bool leave_empty = c <= kGroupWidth;
  if (!leave_empty) {
    // No probe can have passed slot i unless a window of 8 consecutive
    // non-empty bytes covers it.
    const BitMask before = Group(ctrl + ((i - kGroupWidth) & c)).MaskEmpty();
    const BitMask after = Group(ctrl + i).MaskEmpty();
    leave_empty = before && after &&
                  before.LeadingZeros() + after.TrailingZeros() < kGroupWidth;
  }
  if (leave_empty) {
    SetCtrl(ctrl, c, i, kEmpty);
    common.set_growth_word(common.growth_word() + 1);
  } else {
    SetCtrl(ctrl, c, i, kDeleted);
    common.set_growth_word(common.growth_word() | kHasDeletedBit);
  }
}

void ClearBackingArray(CommonFields& common, const PolicyFunctions& policy,
                       void* allocator, bool reuse, bool soo_enabled) {
  if (reuse) {
    common.set_size_word(common.size_word() & (kSampledBit | kSeedMask));
    ResetControlBytes(common);
    common.set_growth_word(GrowthForCapacity(common.capacity()));
    return;
  }
  policy.deallocate(allocator, common.capacity(), common.control(),
                    policy.slot_bytes, policy.slot_alignment, common.sampled());
  common.set_capacity(soo_enabled ? 1 : 0);
  common.set_size_word(0);
  common.set_control(nullptr);
  common.set_slots(nullptr);
}

void IterateOverFullSlots(const CommonFields& common, size_t slot_size,
                          olvt::FunctionRef<void(const ctrl_t*, void*)> cb) {
  const size_t c = common.capacity();
  ctrl_t* ctrl = common.control();
  char* slots = static_cast<char*>(common.slot_array());
  if (c < 7) {
    // Capacity 3: the bytes seen from the sentinel are the clones of
    // slots 0 to 2 at positions 1 to 3, and empty bytes after them.
    for (uint32_t k : Group(ctrl + c).MaskFull()) {
      cb(ctrl + k - 1, slots + (k - 1) * slot_size);
    }
    return;
  }
  size_t remaining = common.size();
  for (size_t i = 0; remaining > 0 && i < c; i += kGroupWidth) {
    for (uint32_t k : Group(ctrl + i).MaskFull()) {
      cb(ctrl + i + k, slots + (i + k) * slot_size);
      if (--remaining == 0) return;
    }
  }
}

void ConvertDeletedToEmptyAndFullToDeleted(ctrl_t* control, size_t capacity) {
  for (size_t i = 0; i < capacity; i += kGroupWidth) {
    uint64_t x;
    std::memcpy(&x, control + i, 8);
    x = (((x >> 6) & 0x0202020202020202ULL) + 0x7E7E7E7E7E7E7E7EULL) |
        0x8080808080808080ULL;
    std::memcpy(control + i, &x, 8);
  }
  std::memcpy(control + capacity + 1, control, kGroupWidth - 1);
  control[capacity] = kSentinel;
}

void* GetRefForEmptyClass(CommonFields& common) { return &common; }

uint8_t* EmptyGeneration() { return nullptr; }

namespace {
// About 16 in (capacity + 1) decisions answer true.
bool ShouldRehashForBugDetection(size_t capacity) {
  static thread_local uint64_t counter = 0;
  ++counter;
  const uint64_t v =
      (reinterpret_cast<uintptr_t>(&counter) ^
       reinterpret_cast<uintptr_t>(&hash_internal::MixingHashState::kSeed)) ^
      counter;
  return (capacity &
          hash_internal::MultiplyFold(v, hash_internal::kFoldMultiplier)) < 16;
}
}  // namespace

bool CommonFieldsGenerationInfoEnabled::
    should_rehash_for_bug_detection_on_insert(size_t capacity) const {
  if (reserved_growth_ == ~size_t{0}) return true;
  if (reserved_growth_ != 0) return false;
  return ShouldRehashForBugDetection(capacity);
}

bool CommonFieldsGenerationInfoEnabled::should_rehash_for_bug_detection_on_move(
    size_t capacity) const {
  return ShouldRehashForBugDetection(capacity);
}

// ---------------------------------------------------------------------
// Reserve, rehash, copy and resize.

size_t MaxTableSize(size_t slot_size) {
  constexpr size_t kSmallSlotLimit = 0x700000000000;
  constexpr size_t kLargeSlot = 0x20000;
  return slot_size < kLargeSlot ? kSmallSlotLimit
                                : (size_t{1} << 62) / slot_size;
}

void ReserveEmptyNonAllocatedTableToFitBucketCount(
    CommonFields& common, const PolicyFunctions& policy, size_t bucket_count) {
  const size_t c = RoundUpCapacity(bucket_count);
  CheckSize(GrowthForCapacity(c), policy.slot_bytes);
  AllocateEmptyTable(common, policy, c, false);
}

void ResizeAllocatedTableWithSeedChange(CommonFields& common,
                                        const PolicyFunctions& policy,
                                        size_t new_capacity) {
  ResizeReadingFirst(common, policy, new_capacity, /*new_seed=*/true);
}

namespace {

// The full inline table moves to a heap array of capacity c (3 or more).
void ResizeFullInlineTable(CommonFields& common, const PolicyFunctions& policy,
                           size_t c) {
  void* alloc = policy.allocator_ref(common);
  char* mem = static_cast<char*>(policy.allocate(
      alloc, AllocSize(c, policy.slot_bytes, policy.slot_alignment)));
  ctrl_t* ctrl = reinterpret_cast<ctrl_t*>(mem + 8);
  char* slots = mem + SlotOffset(c, policy.slot_alignment);
  const CommonFields saved = common;
  base_internal::UndoUnlessCommitted undo([&] {
    common = saved;
    policy.deallocate(alloc, c, ctrl, policy.slot_bytes, policy.slot_alignment,
                      false);
  });
  common.set_capacity(c);
  common.set_seed_bits(DrawSeedBits());
  const size_t h = policy.hash_of_slot(policy.hasher_ref(common),
                                       common.soo_data(), common.seed());
  undo.Commit();
  // h & c may be the sentinel's index; the element goes to slot 0 then.
  size_t p = h & c;
  if (p == c) p = 0;
  policy.move_slots(&common, slots + p * policy.slot_bytes, common.soo_data(),
                    1);
  common.set_control(ctrl);
  common.set_slots(slots);
  ResetControlBytes(common);
  SetCtrl(ctrl, c, p, H2(h));
  common.set_growth_word(GrowthForCapacity(c) - common.size());
}

}  // namespace

void Rehash(CommonFields& common, const PolicyFunctions& policy, size_t n) {
  const size_t cap = common.capacity();
  const size_t inline_cap = policy.inline_capacity;
  if (n == 0) {
    if (cap <= inline_cap) return;
    if (common.empty()) {
      FreeArray(common, policy, cap, common.control(), common.sampled());
      common.set_capacity(inline_cap);
      common.set_size_word(0);
      common.set_control(nullptr);
      common.set_slots(nullptr);
      return;
    }
    if (common.size() <= inline_cap) {
      // One element of an inline-slot policy goes back inline, seed 0.
      alignas(16) unsigned char buffer[16];
      ctrl_t* ctrl = common.control();
      void* slots = common.slot_array();
      size_t i = 0;
      if (cap >= 2) {
        while (!IsFull(ctrl[i])) ++i;
      }
      policy.move_slots(&common, buffer, SlotAt(slots, i, policy.slot_bytes),
                        1);
      FreeArray(common, policy, cap, ctrl, common.sampled());
      common.set_capacity(1);
      policy.move_slots(&common, common.soo_data(), buffer, 1);
      common.set_size_word(kSooSizeOne);
      return;
    }
  }
  CheckSize(n, policy.slot_bytes);
  const size_t m = common.empty() ? 0 : CapacityForSize(common.size());
  const size_t target = RoundUpCapacity(n | m);
  if (n != 0 && cap >= target) return;
  if (cap != inline_cap) {
    ResizeAllocatedTableWithSeedChange(common, policy, target);
  } else if (!common.empty()) {
    ResizeFullInlineTable(common, policy, target);
  } else if (target > inline_cap) {
    AllocateEmptyTable(common, policy, target, false);
  }
}

void ReserveTableToFitNewSize(CommonFields& common,
                              const PolicyFunctions& policy, size_t new_size) {
  const size_t cap = common.capacity();
  if (!common.empty() || cap > policy.inline_capacity) {
    const size_t room = cap > 1 ? common.size() + common.growth_left() : cap;
    if (room >= new_size) return;
    CheckSize(new_size, policy.slot_bytes);
    const size_t c = CapacityForSize(new_size);
    if (cap == policy.inline_capacity) {
      ResizeFullInlineTable(common, policy, c);
    } else {
      ResizeAllocatedTableWithSeedChange(common, policy, c);
    }
    return;
  }
  // An empty table without an array. An inline slot already holds one
  // element: a one-slot array here would be overwritten by the inline
  // insert and leak.
  if (new_size <= policy.inline_capacity) return;
  CheckSize(new_size, policy.slot_bytes);
  AllocateEmptyTable(common, policy, CapacityForSize(new_size), false);
}

void Copy(CommonFields& destination, const PolicyFunctions& policy,
          const CommonFields& source,
          olvt::FunctionRef<void(void*, const void*)> copy_one) {
  const size_t slot_size = policy.slot_bytes;
  const size_t src_cap = source.capacity();
  CommonFields& src = const_cast<CommonFields&>(source);
  if (source.size() == 1 && destination.capacity() <= 1) {
    const void* element;
    if (src_cap <= policy.inline_capacity) {
      element = src.soo_data();
    } else if (src_cap == 1) {
      element = source.slot_array();
    } else {
      size_t i = 0;
      while (!IsFull(source.control()[i])) ++i;
      element = SlotAt(source.slot_array(), i, slot_size);
    }
    // Each element is counted once it is built: a copy that throws
    // leaves a smaller table of whole elements for the destructor.
    if (policy.soo_enabled()) {
      copy_one(destination.soo_data(), element);
      destination.set_size_word(kSooSizeOne);
    } else {
      ReserveTableToFitNewSize(destination, policy, 1);
      copy_one(destination.slot_array(), element);
      destination.increment_size();
    }
    return;
  }
  // A destination that still owns a large array (after a reusing clear)
  // takes even a single element through the probe, so that it gets its
  // control byte and growth accounting.
  ReserveTableToFitNewSize(destination, policy, source.size());
  void* hasher = policy.hasher_ref(destination);
  const size_t seed = destination.seed();
  ctrl_t* dst_ctrl = destination.control();
  const size_t dst_cap = destination.capacity();
  auto copy_slot = [&](const void* src_slot) {
    const size_t h =
        policy.hash_of_slot(hasher, const_cast<void*>(src_slot), seed);
    const size_t p = FindFreeSlot(dst_ctrl, h, dst_cap).offset;
    copy_one(SlotAt(destination.slot_array(), p, slot_size), src_slot);
    SetCtrl(dst_ctrl, dst_cap, p, H2(h));
    destination.increment_size();
    destination.set_growth_word(destination.growth_word() - 1);
  };
  if (src_cap <= 1) {
    copy_slot(src_cap <= policy.inline_capacity ? src.soo_data()
                                                : source.slot_array());
  } else {
    IterateOverFullSlots(source, slot_size,
                         [&](const ctrl_t*, void* slot) { copy_slot(slot); });
  }
}

}  // namespace container_internal
OLVT_NAMESPACE_END
}  // namespace olvt
