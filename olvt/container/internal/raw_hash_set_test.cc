// Tests of the typed tables: differential scripts against
// std::unordered_map (uint64 keys, string keys looked up through
// std::string_view, and a poor hash), the three map instances of the
// library with their policy records, reserve/rehash/copy edge cases and
// allocation sizes counted by the replaced global operators.

#include "olvt/container/internal/raw_hash_set.h"

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/container/testing/allocation_counter.h"
#include "olvt/container/testing/table_model.h"
#include "olvt/container/testing/table_script.h"

// Stand-ins for the value types of the library's three maps: the profile
// builder's interned ids and the flag registry's flag pointers.
namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace debugging_internal {
// The underlying type is size_t, which fixes the enum's size: on a 64-bit build it supplies the 8
// bytes added to the key in the policy records below.
enum class StringId : size_t {};
enum class LocationId : size_t {};
}  // namespace debugging_internal
// Stays an incomplete type: the tests store and compare pointers to it and never dereference one.
class CommandLineFlag;
OLVT_NAMESPACE_END
}  // namespace olvt

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace container_internal {
namespace {

using olvt_container_testing::ByteSource;
using olvt_container_testing::CheckTable;
using olvt_container_testing::RunTableScript;
using olvt_container_testing::ScopedAllocationCount;

using StringIdMap = FlatHashMap<std::string, debugging_internal::StringId,
                                StringHash, StringEq>;
using LocationMap = FlatHashMap<uint64_t, debugging_internal::LocationId>;
using FlagMap =
    FlatHashMap<std::string_view, CommandLineFlag*, StringHash, StringEq>;

// Keeps just the low seven bits of the key, moved to the top, plus a copy of bit 0, so at most 128
// different hashes exist. Keys 0 and 128 both hash to 0, because 128 << 57 overflows out of 64
// bits. The seed is ignored, so a new seed does not spread colliding keys.
struct PoorHash {
  size_t operator()(uint64_t k, size_t) const noexcept {
    return (k << 57) | (k & 1);
  }
};
// The same hash, not declared noexcept: its tables grow, rehash and purge
// by hashing every element before moving any.
struct PoorHashThatMayThrow {
  // Forwards to PoorHash, so both types give equal values for a key and differ in the exception
  // specification alone.
  size_t operator()(uint64_t k, size_t seed) const {
    return PoorHash()(k, seed);
  }
};

// A 24-byte value: its slots do not fit inline.
struct Padded {
  // The implicit conversions in both directions let a Padded be made from, and compared as, a
  // plain integer, as a uint64_t value would be.
  Padded(uint64_t x) : v(x) {}  // NOLINT(runtime/explicit)
  operator uint64_t() const { return v; }
  uint64_t v;
  // Brings the value to 8 + 16 = 24 bytes; with a uint64_t key the slot takes 32.
  uint64_t pad[2] = {};
};

// The standard fixes the output of mt19937_64, so equal seeds and lengths give equal bytes and a
// failing seed can be replayed. Each byte is the low eight bits of one draw.
std::vector<uint8_t> RandomScript(uint64_t seed, size_t n) {
  std::mt19937_64 rng(seed);
  std::vector<uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

// Oracle: std::unordered_map, on seeded random scripts.
TEST(DifferentialTest, Uint64Keys) {
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    auto bytes = RandomScript(seed, 6000);
    ByteSource src(bytes.data(), bytes.size());
    // The product of two 32-bit numbers fits in 64 bits, so distinct indexes give distinct keys: 2
    // becomes 0x13C6EF372.
    const std::string err = RunTableScript<FlatHashMap<uint64_t, uint64_t>>(
        src, [](uint32_t i) { return uint64_t{i} * 0x9E3779B9u; });
    EXPECT_EQ(err, "") << "seed " << seed;
  }
}

TEST(DifferentialTest, StringKeysWithStringViewLookups) {
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    // The offset gives this test seeds 101 to 120, apart from those of the other tests. The
    // failure message prints the loop's seed, so a replay must add 100.
    auto bytes = RandomScript(seed + 100, 6000);
    ByteSource src(bytes.data(), bytes.size());
    // 8 to 64 bytes, so every length class of the fold and heap-allocated
    // strings occur.
    auto make_key = [](uint32_t i) {
      // Length and letter together repeat after 57 * 26 = 1482 indexes; the appended number keeps
      // such keys apart. Index 0 gives eight 'a' and "0", index 57 gives eight 'f' and "57".
      return std::string(8 + i % 57, static_cast<char>('a' + i % 26)) +
             std::to_string(i);
    };
    const std::string err = RunTableScript<
        FlatHashMap<std::string, uint64_t, StringHash, StringEq>>(src,
                                                                  make_key);
    EXPECT_EQ(err, "") << "seed " << seed;
  }
}

// Both hashes run the same ten scripts and return the same values, so a failure under just one of
// them points to the path chosen by noexcept.
template <typename H>
void RunPoorHashScripts() {
  for (uint64_t seed = 1; seed <= 10; ++seed) {
    auto bytes = RandomScript(seed + 200, 3000);
    ByteSource src(bytes.data(), bytes.size());
    // Folding the index modulo 700 makes operations hit the same keys often. Up to 700 keys share
    // 128 hashes, so with the table full of them five or six keys collide on each hash and lookups
    // must fall back on comparing keys.
    const std::string err = RunTableScript<FlatHashMap<uint64_t, uint64_t, H>>(
        src, [](uint32_t i) { return uint64_t{i % 700}; });
    EXPECT_EQ(err, "") << "seed " << seed;
  }
}

TEST(DifferentialTest, PoorHash) { RunPoorHashScripts<PoorHash>(); }

TEST(DifferentialTest, PoorHashThatMayThrow) {
  RunPoorHashScripts<PoorHashThatMayThrow>();
}

// Slots of 32 bytes live in a heap array even for a single element, so these scripts cover tables
// that never hold an element inside the table object.
TEST(DifferentialTest, NonInlineSlots) {
  for (uint64_t seed = 1; seed <= 10; ++seed) {
    auto bytes = RandomScript(seed + 300, 4000);
    ByteSource src(bytes.data(), bytes.size());
    const std::string err = RunTableScript<FlatHashMap<uint64_t, Padded>>(
        src, [](uint32_t i) { return uint64_t{i}; });
    EXPECT_EQ(err, "") << "seed " << seed;
  }
}

// The policy records of the three maps. std::string is 32 bytes in
// libstdc++ and 24 in libc++: the string map's sizes follow the library.
TEST(PolicyTest, RecordsOfTheThreeMaps) {
  // The string map combines a slot too large to be inline with a key that cannot be moved as raw
  // bytes, hence the inequality on move_slots.
  const PolicyFunctions& s = StringIdMap::GetPolicyFunctions();
  EXPECT_EQ(s.key_bytes, sizeof(std::string));
  EXPECT_EQ(s.value_bytes, sizeof(std::string) + 8);
  EXPECT_EQ(s.slot_bytes, sizeof(std::string) + 8);
  EXPECT_EQ(s.slot_alignment, 8);
  EXPECT_EQ(s.inline_capacity, 0);
  EXPECT_EQ(s.sampling_eligible, 1);
  EXPECT_NE(s.move_slots, &TransferNRelocatable<sizeof(std::string) + 8>)
      << "strings move slot by slot";

  // An 8-byte key and an 8-byte id make a 16-byte slot, small enough to be held inline and movable
  // as bytes.
  const PolicyFunctions& l = LocationMap::GetPolicyFunctions();
  EXPECT_EQ(l.key_bytes, 8u);
  EXPECT_EQ(l.value_bytes, 16u);
  EXPECT_EQ(l.slot_bytes, 16u);
  EXPECT_EQ(l.slot_alignment, 8);
  EXPECT_EQ(l.inline_capacity, 1);
  EXPECT_EQ(l.move_slots, &TransferNRelocatable<16>);

  // A 16-byte view and an 8-byte pointer make 24 bytes: the slot still moves as bytes but no
  // longer fits inline. Being movable as bytes and being inline are thus separate properties.
  const PolicyFunctions& f = FlagMap::GetPolicyFunctions();
  EXPECT_EQ(f.key_bytes, 16u);
  EXPECT_EQ(f.value_bytes, 24u);
  EXPECT_EQ(f.slot_bytes, 24u);
  EXPECT_EQ(f.inline_capacity, 0);
  EXPECT_EQ(f.move_slots, &TransferNRelocatable<24>);

  // Hasher and allocator are empty classes in these maps, so one shared accessor serves them, and
  // the three records use the same pair of functions for their arrays.
  for (const PolicyFunctions* p : {&s, &l, &f}) {
    EXPECT_EQ(p->hasher_ref, &GetRefForEmptyClass);
    EXPECT_EQ(p->allocator_ref, &GetRefForEmptyClass);
    EXPECT_EQ(p->allocate, &AllocateBackingArray);
    EXPECT_EQ(p->deallocate, &DeallocateBackingArray);
  }
}

// The slot hashes: uint64 keys are MultiplyFold(seed ^ key), strings the
// byte-range fold from the seed, the same for std::string and
// std::string_view.
TEST(PolicyTest, SlotHashes) {
  // A negative value converted to size_t sets the high bits, so a hash that dropped the upper part
  // of the seed would not match.
  const size_t seed = static_cast<size_t>(int64_t{-12345});
  // The id is part of the slot but not of the expected hash, which is computed from the seed and
  // 42 alone.
  std::pair<const uint64_t, debugging_internal::LocationId> slot{
      42, debugging_internal::LocationId{1}};
  const hash_internal::Hash<uint64_t> u64_hasher;
  EXPECT_EQ(
      LocationMap::GetPolicyFunctions().hash_of_slot(&u64_hasher, &slot, seed),
      hash_internal::MultiplyFold(seed ^ 42, hash_internal::kFoldMultiplier));
  std::pair<const std::string, debugging_internal::StringId> sslot{
      "profile", debugging_internal::StringId{2}};
  // The length 7 leaves out the literal's terminating zero, as the string and view lengths do.
  const size_t want = static_cast<size_t>(hash_internal::CombineContiguousImpl(
      seed, reinterpret_cast<const unsigned char*>("profile"), 7,
      std::integral_constant<int, 8>{}));
  const StringHash string_hasher;
  EXPECT_EQ(StringIdMap::GetPolicyFunctions().hash_of_slot(&string_hasher,
                                                           &sslot, seed),
            want);
  // Lookup by another string type depends on this equality: with unequal hashes the probe would
  // start elsewhere and miss the stored element.
  EXPECT_EQ(StringHash()(std::string("profile"), seed),
            StringHash()(std::string_view("profile"), seed));
}

TEST(InstancesTest, StringAndStringViewFindTheSameElement) {
  StringIdMap ids;
  for (int i = 0; i < 100; ++i) {
    ids.try_emplace("name" + std::to_string(i),
                    debugging_internal::StringId(i));
  }
  for (int i = 0; i < 100; ++i) {
    const std::string key = "name" + std::to_string(i);
    auto a = ids.find(key);
    auto b = ids.find(std::string_view(key));
    ASSERT_NE(a, ids.end());
    // Equal iterators show that both lookups reached the same slot, not just slots with equal
    // contents.
    EXPECT_EQ(a, b);
    EXPECT_EQ(static_cast<int>(a->second), i);
  }
  EXPECT_EQ(ids.find(std::string_view("absent")), ids.end());

  FlagMap flags;
  CommandLineFlag* fake = reinterpret_cast<CommandLineFlag*>(uintptr_t{0x1000});
  // This map's keys are views that do not own their characters. The literal has static storage and
  // so outlives the map; a view of a temporary string would dangle.
  flags.try_emplace(std::string_view("verbose"), fake);
  // The reverse of the lookup above: here the map stores views and the query is an owning string.
  const std::string owned = "verbose";
  EXPECT_EQ(flags.find(owned)->second, fake);
  EXPECT_EQ(flags.size(), 1u);
}

TEST(InstancesTest, LocationMapKeepsFirstInlineThenMovesToThree) {
  ScopedAllocationCount count;
  LocationMap m;
  m.try_emplace(0x400000, debugging_internal::LocationId(1));
  EXPECT_EQ(count.news(), 0u);
  // Compares the raw size word rather than size(), so whatever else the word holds must match too.
  EXPECT_EQ(m.common().size_word(), kSooSizeOne);
  // The inline slot is taken, so the second insert makes the one allocation, moves the first
  // element into an array of three slots and gives the table a nonzero seed. The lookups below
  // check that the moved element is still found.
  m.try_emplace(0x400010, debugging_internal::LocationId(2));
  EXPECT_EQ(m.capacity(), 3u);
  EXPECT_EQ(count.news(), 1u);
  EXPECT_NE(m.common().seed_bits(), 0u);
  EXPECT_EQ(static_cast<int>(m.find(0x400000)->second), 1);
  EXPECT_EQ(static_cast<int>(m.find(0x400010)->second), 2);
}

TEST(ConstructorTest, RangeAndBucketCount) {
  std::vector<std::pair<uint64_t, uint64_t>> seven;
  for (uint64_t i = 0; i < 7; ++i) seven.push_back({i, i});
  FlatHashMap<uint64_t, uint64_t> a(seven.begin(), seven.end());
  // A range's length counts elements, not slots: seven elements get 15 slots, whereas a bucket
  // count of 7 further down gives exactly 7.
  EXPECT_EQ(a.capacity(), 15u);
  EXPECT_EQ(a.size(), 7u);
  {
    ScopedAllocationCount count;
    std::vector<std::pair<uint64_t, uint64_t>> none;
    FlatHashMap<uint64_t, uint64_t> b(none.begin(), none.end());
    FlatHashMap<uint64_t, std::array<uint64_t, 2>> c(
        std::vector<std::pair<uint64_t, std::array<uint64_t, 2>>>{}.begin(),
        std::vector<std::pair<uint64_t, std::array<uint64_t, 2>>>{}.end());
    EXPECT_EQ(count.news(), 0u) << "an empty range allocates nothing";
  }
  {
    // One element, or bucket count 1, in an inline-slot table: no heap
    // array (it would be overwritten by the inline insert and leak).
    ScopedAllocationCount count;
    std::vector<std::pair<uint64_t, uint64_t>> one = {{5, 5}};
    ScopedAllocationCount inner;  // the vector's allocation is not counted
    FlatHashMap<uint64_t, uint64_t> d(one.begin(), one.end());
    FlatHashMap<uint64_t, uint64_t> e(one.begin(), one.end(), 1);
    EXPECT_EQ(inner.news(), 0u);
    EXPECT_EQ(d.find(5)->second, 5u);
    EXPECT_EQ(e.find(5)->second, 5u);
    // The table already holds its one element inline, so there is room for one and nothing may be
    // allocated.
    d.reserve(1);
    EXPECT_EQ(inner.news(), 0u) << "reserve(1) on an inline table";
  }
  struct Case {
    size_t bucket_count, capacity;
  };
  // Bucket counts are rounded up to a power of two minus one: 7 stays 7, 8 becomes 15 and 100
  // becomes 127.
  for (Case c : {Case{0, 1}, Case{7, 7}, Case{8, 15}, Case{100, 127}}) {
    // The 24-byte slots rule out the inline form, so a table built with bucket count 0 reports
    // capacity 0 instead of 1.
    FlatHashMap<uint64_t, std::array<uint64_t, 2>> t(c.bucket_count);
    EXPECT_EQ(t.capacity(), c.bucket_count == 0 ? 0u : c.capacity)
        << c.bucket_count;
  }
  // An explicit bucket count is honoured even when the range is empty and the slots could be
  // inline.
  for (Case c : {Case{7, 7}, Case{8, 15}}) {
    std::vector<std::pair<uint64_t, uint64_t>> none;
    FlatHashMap<uint64_t, uint64_t> t(none.begin(), none.end(), c.bucket_count);
    EXPECT_EQ(t.capacity(), c.capacity);
  }
}

TEST(RehashTest, ZeroShrinksAndReseeds) {
  ScopedAllocationCount count;
  {
    // One element of an inline-slot table returns inline with seed 0.
    FlatHashMap<uint64_t, uint64_t> t;
    for (uint64_t k = 0; k < 20; ++k) t.try_emplace(k, k);
    // Leaves key 0 alone in an array sized for 20 elements; the erases do not bring it back
    // inline, the rehash does.
    for (uint64_t k = 1; k < 20; ++k) t.erase(k);
    t.rehash(0);
    EXPECT_EQ(t.capacity(), 1u);
    EXPECT_EQ(t.common().size_word(), kSooSizeOne);
    EXPECT_EQ(t.find(0)->second, 0u);
    // A full inline table: nothing.
    t.rehash(0);
    EXPECT_EQ(t.capacity(), 1u);
  }
  EXPECT_EQ(count.live_bytes(), 0u);
  {
    FlatHashMap<uint64_t, uint64_t> t;
    for (uint64_t k = 0; k < 20; ++k) t.try_emplace(k, k);
    for (uint64_t k = 0; k < 20; ++k) t.erase(k);
    t.rehash(0);
    EXPECT_EQ(t.capacity(), 1u) << "an empty heap table frees its array";
    // Checked while t is still alive, so the array must have been freed by rehash(0) and not by
    // the destructor.
    EXPECT_EQ(count.live_bytes(), 0u);
  }
  {
    // rehash(0) with elements always moves them under a new seed, even at
    // the same capacity.
    FlatHashMap<uint64_t, uint64_t> t;
    for (uint64_t k = 0; k < 20; ++k) t.try_emplace(k, k);
    // With at most 7/8 of the slots in use, 15 slots are too few for 20 elements, so the table has
    // grown to 31. That is also the smallest fit, which is why rehash(0) keeps the capacity.
    ASSERT_EQ(t.capacity(), 31u);
    const size_t seed = t.common().seed_bits();
    t.rehash(0);
    EXPECT_EQ(t.capacity(), 31u);
    EXPECT_NE(t.common().seed_bits(), seed);
    // Positions depend on the seed, so finding each key again shows that the elements were placed
    // anew and not just copied across.
    for (uint64_t k = 0; k < 20; ++k) EXPECT_EQ(t.find(k)->second, k);
    t.rehash(10);
    EXPECT_EQ(t.capacity(), 31u) << "rehash(n) never shrinks";
    const size_t seed2 = t.common().seed_bits();
    t.rehash(100);
    EXPECT_EQ(t.capacity(), 127u);
    EXPECT_NE(t.common().seed_bits(), seed2);
    for (uint64_t k = 0; k < 20; ++k) EXPECT_EQ(t.find(k)->second, k);
  }
  EXPECT_EQ(count.live_bytes(), 0u);
}

TEST(CopyTest, OneElementIntoInlineUsesNoHeap) {
  FlatHashMap<uint64_t, uint64_t> src;
  src.try_emplace(3, 4);
  // Starts after the source is filled, so the count covers the copy alone.
  ScopedAllocationCount count;
  FlatHashMap<uint64_t, uint64_t> dst(src);
  EXPECT_EQ(count.news(), 0u);
  EXPECT_EQ(dst.common().size_word(), kSooSizeOne);
  EXPECT_EQ(dst.find(3)->second, 4u);
  // From a heap table holding one element.
  FlatHashMap<uint64_t, uint64_t> big;
  for (uint64_t k = 0; k < 10; ++k) big.try_emplace(k, k);
  for (uint64_t k = 1; k < 10; ++k) big.erase(k);
  // The copy is sized by the source's element count, not its capacity: one remaining element gives
  // an inline table.
  FlatHashMap<uint64_t, uint64_t> one(big);
  EXPECT_EQ(one.capacity(), 1u);
  EXPECT_EQ(one.find(0)->second, 0u);
}

// A destination that still owns a large array (after a reusing clear)
// takes the element through the probe, with its control byte: it can be
// found, and destroying it frees everything.
TEST(CopyTest, IntoClearedTableThatKeepsItsArray) {
  ScopedAllocationCount count;
  {
    using Map = FlatHashMap<std::string, uint64_t, StringHash, StringEq>;
    Map src;
    // Forty characters exceed the small-string buffer, so the key owns heap memory and a leaked or
    // doubly destroyed element would show in the byte count at the end.
    src.try_emplace(std::string(40, 'k'), 7);
    Map dst;
    for (int i = 0; i < 40; ++i) dst.try_emplace(std::to_string(i), i);
    dst.clear();
    // Forty elements need 63 slots, and clear keeps an array of that size. Without this the copy
    // below would not meet a destination that owns an array.
    ASSERT_EQ(dst.capacity(), 63u);
    // Calls the type-erased Copy directly, since a copy constructor would begin with a fresh
    // destination. The callback gets untyped pointers and builds the element in the raw
    // destination slot, so its casts must name the map's own slot type.
    Copy(dst.common(), Map::GetPolicyFunctions(), src.common(),
         [](void* d, const void* s) {
           FlatHashMapPolicy<std::string, uint64_t>::construct(
               static_cast<Map::slot_type*>(d),
               *static_cast<const Map::slot_type*>(s));
         });
    EXPECT_EQ(dst.size(), 1u);
    ASSERT_NE(dst.find(std::string(40, 'k')), dst.end());
    // Fetched after the copy, so the pointer refers to the array the table uses now.
    auto* slots = static_cast<Map::slot_type*>(dst.common().slot_array());
    EXPECT_EQ(CheckTable(dst.common(),
                         [&](size_t i) {
                           // Hashes with the destination's current seed; the source's seed could
                           // give other positions and control bytes.
                           return StringHash()(slots[i].first,
                                               dst.common().seed());
                         }),
              "");
  }
  EXPECT_EQ(count.live_bytes(), 0u);
}

TEST(ClearTest, ReuseRule) {
  FlatHashMap<uint64_t, uint64_t> t;
  for (uint64_t k = 0; k < 50; ++k) t.try_emplace(k, k);
  ASSERT_EQ(t.capacity(), 63u);
  t.clear();
  EXPECT_EQ(t.capacity(), 63u);
  // The keys start from 0 again: after the clear, 0 to 49 count as new, so the kept array is
  // filled a second time before it grows.
  for (uint64_t k = 0; k < 200; ++k) t.try_emplace(k, k);
  ASSERT_EQ(t.capacity(), 255u);
  t.clear();
  // An array of 255 slots is released and the table is inline again, while 63 slots were kept
  // above, so the limit for reuse lies between the two.
  EXPECT_EQ(t.capacity(), 1u);
}

TEST(IterationTest, EndsAtTheSentinel) {
  // Covers the empty table, the single inline element, the first heap array partly and completely
  // filled, and larger tables.
  for (size_t n : {0, 1, 2, 3, 7, 100}) {
    FlatHashMap<uint64_t, uint64_t> t;
    for (uint64_t k = 0; k < n; ++k) t.try_emplace(k, k);
    size_t seen = 0;
    auto it = t.begin();
    for (; it != t.end(); ++it) ++seen;
    EXPECT_EQ(seen, n);
    // The finished iterator holds null pointers. For n = 0 the loop never runs, so begin() itself
    // must already be in this state.
    EXPECT_EQ(it.control(), nullptr);
    EXPECT_EQ(it.slot(), nullptr);
  }
}

// Every array is freed with the size it was allocated with.
TEST(AllocationTest, SizedDeleteMatchesEveryAllocation) {
  ScopedAllocationCount count;
  {
    FlatHashMap<std::string, uint64_t, StringHash, StringEq> s;
    FlatHashMap<uint64_t, std::array<uint64_t, 2>> h;
    for (int i = 0; i < 5000; ++i) {
      // Thirty characters plus a number do not fit a small-string buffer, so keys allocate
      // alongside the table's arrays.
      s.try_emplace(std::string(30, 'x') + std::to_string(i), i);
      h.try_emplace(uint64_t(i));
    }
    // The copy gets its own array and strings, and the rehashes then replace whole arrays, adding
    // releases beyond those of growth and destruction.
    auto copy = s;
    copy.rehash(0);
    h.rehash(20000);
  }
  EXPECT_EQ(count.live_bytes(), 0u);
  EXPECT_EQ(count.news(), count.deletes());
}

TEST(SizeLimitTest, ReserveBeyondTheLimitIsFatal) {
  // A named lambda keeps the comma of the template arguments out of the EXPECT_DEATH macro, which
  // would otherwise split its arguments there.
  auto reserve_too_much = [] {
    FlatHashMap<uint64_t, uint64_t> t;
    t.reserve(size_t{0x700000000001});
  };
  // The pattern is anchored at the start and includes the source line, 64, so moving the check
  // within raw_hash_set.cc requires changing this text.
  EXPECT_DEATH(reserve_too_much(),
               "^\\[raw_hash_set\\.cc : 64\\] RAW: Hash table size "
               "overflow\n");
}

TEST(MapTest, OperatorBracketAndErase) {
  FlatHashMap<std::string, int, StringHash, StringEq> m;
  m["a"] = 1;
  // The missing key is inserted with a zero value before the addition, so the result is 0 + 2 = 2.
  m[std::string_view("b")] += 2;
  EXPECT_EQ(m["a"], 1);
  EXPECT_EQ(m["b"], 2);
  EXPECT_EQ(m.erase(std::string_view("a")), 1u);
  // Erasing by key returns the number removed, so a second erase of the same key gives 0 and is
  // not an error.
  EXPECT_EQ(m.erase("a"), 0u);
  EXPECT_EQ(m.size(), 1u);
  EXPECT_TRUE(m.contains("b"));
  EXPECT_TRUE(m.emplace("c", 3).second);
  // A duplicate emplace reports false and leaves the stored value at 3, as the next line checks.
  EXPECT_FALSE(m.emplace("c", 4).second);
  EXPECT_EQ(m["c"], 3);
  EXPECT_TRUE(m.insert({"d", 5}).second);
  EXPECT_EQ(m.count("d"), 1u);
}

}  // namespace
}  // namespace container_internal
OLVT_NAMESPACE_END
}  // namespace olvt
