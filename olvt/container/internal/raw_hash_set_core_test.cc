// White-box tests of the table core through test tables whose hashers fix
// where every element goes: the layout and control bytes against the
// independent model of table_model.h, the small-table transitions, erase
// with and without tombstones, growth (3 -> 7, doubling, the overflow of
// the probed-entry storage), the in-place purge, clear, and the size
// limit. Allocations are counted by the replaced global operators.

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "olvt/container/internal/raw_hash_set.h"
#include "olvt/container/testing/allocation_counter.h"
#include "olvt/container/testing/table_model.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace container_internal {
namespace {

using olvt_container_testing::CheckTable;
using olvt_container_testing::ScopedAllocationCount;

// The test hashes are noexcept, as hashes that cannot throw should be: a
// table whose hash may throw grows by another path (see the README).

// The hash is the key itself, whatever the seed: tests choose probe starts
// (low bits) and tags (top 7 bits) directly.
struct IdentityHash {
  size_t operator()(uint64_t k, size_t) const noexcept { return k; }
};

// Every key starts its probe at the same slot: forces long probes and
// makes doubling encode most elements. The top bits keep tags distinct.
struct PoorHash {
  size_t operator()(uint64_t k, size_t) const noexcept { return (k << 57) | 5; }
};

// The seeded hash of the library's uint64 keys.
struct SeededHash {
  size_t operator()(uint64_t k, size_t seed) const noexcept {
    return hash_internal::MultiplyFold(seed ^ k,
                                       hash_internal::kFoldMultiplier);
  }
};

// An inline-slot table (16-byte slots) and one without (24-byte slots).
template <typename H>
using SooTable = FlatHashMap<uint64_t, uint64_t, H>;
template <typename H>
using HeapTable = FlatHashMap<uint64_t, std::array<uint64_t, 2>, H>;

template <typename Table>
std::string Check(const Table& t) {
  const auto& c = t.common();
  auto* slots = static_cast<const typename Table::slot_type*>(c.slot_array());
  return CheckTable(c, [&](size_t i) {
    return HashWithSeed(typename Table::hasher(), slots[i].first, c.seed());
  });
}

// Independent scalar model of the four group matches.
TEST(GroupTest, MatchesScalarModel) {
  std::mt19937_64 rng(7);
  const ctrl_t specials[] = {kEmpty, kDeleted, kSentinel, 0, 0x7F, 0x35};
  for (int round = 0; round < 20000; ++round) {
    ctrl_t bytes[8];
    for (ctrl_t& b : bytes) {
      b = rng() % 3 == 0 ? static_cast<ctrl_t>(rng() & 0x7F)
                         : specials[rng() % 6];
    }
    const ctrl_t tag = static_cast<ctrl_t>(rng() & 0x7F);
    Group g(bytes);
    std::vector<uint32_t> empty, empty_or_deleted, full, match;
    for (uint32_t i : g.MaskEmpty()) empty.push_back(i);
    for (uint32_t i : g.MaskEmptyOrDeleted()) empty_or_deleted.push_back(i);
    for (uint32_t i : g.MaskFull()) full.push_back(i);
    for (uint32_t i : g.Match(tag)) match.push_back(i);
    std::vector<uint32_t> want_empty, want_eod, want_full, want_match;
    for (uint32_t i = 0; i < 8; ++i) {
      const uint8_t b = static_cast<uint8_t>(bytes[i]);
      if (b == 0x80) want_empty.push_back(i);
      if (b == 0x80 || b == 0xFE) want_eod.push_back(i);
      if (b < 0x80) want_full.push_back(i);
      if (bytes[i] == tag) want_match.push_back(i);
    }
    ASSERT_EQ(empty, want_empty);
    ASSERT_EQ(empty_or_deleted, want_eod);
    ASSERT_EQ(full, want_full);
    // Match may report a byte above a true match (a borrow), never one
    // below the first true match and never miss one.
    for (uint32_t i : want_match) {
      ASSERT_NE(std::find(match.begin(), match.end(), i), match.end());
    }
    for (uint32_t i : match) {
      if (bytes[i] != tag) {
        ASSERT_FALSE(want_match.empty());
        ASSERT_GT(i, want_match.front());
      }
    }
  }
}

TEST(CapacityTest, Rules) {
  struct Case {
    size_t n, growth, round_up, for_size;
  };
  // growth = GrowthForCapacity(n) where n is a capacity; round_up =
  // RoundUpCapacity(n); for_size = CapacityForSize(n).
  const Case cases[] = {
      {0, 0, 1, 1},      {1, 1, 1, 1},         {3, 3, 3, 3},
      {7, 6, 7, 15},     {15, 14, 15, 31},     {31, 28, 31, 63},
      {63, 56, 63, 127}, {127, 112, 127, 255},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GrowthForCapacity(c.n), c.growth) << c.n;
    EXPECT_EQ(RoundUpCapacity(c.n), c.round_up) << c.n;
    EXPECT_EQ(CapacityForSize(c.n), c.for_size) << c.n;
  }
  EXPECT_EQ(RoundUpCapacity(8), 15u);
  EXPECT_EQ(RoundUpCapacity(2), 3u);
  EXPECT_EQ(CapacityForSize(2), 3u);
  EXPECT_EQ(CapacityForSize(4), 7u);
  EXPECT_EQ(CapacityForSize(6), 7u);
  EXPECT_EQ(CapacityForSize(14), 15u);
  EXPECT_EQ(CapacityForSize(28), 31u);
  EXPECT_EQ(MaxTableSize(16), size_t{0x700000000000});
  EXPECT_EQ(MaxTableSize(0x20000), size_t{1} << 45);
}

TEST(SeedTest, StepsAndSignExtension) {
  uint16_t a = NextSeed();
  for (int i = 0; i < 100; ++i) {
    const uint16_t b = NextSeed();
    EXPECT_EQ(static_cast<uint16_t>(a - 0x52AD), b);
    a = b;
  }
  SooTable<SeededHash> t;
  t.try_emplace(1, 1);
  t.try_emplace(2, 2);
  EXPECT_NE(t.common().seed_bits() & 0x8000, 0u);
  EXPECT_LT(static_cast<int64_t>(t.common().seed()), 0);
}

TEST(ControlBytesTest, ClonesAndSentinel) {
  for (size_t c : {3, 7, 15, 31, 63}) {
    std::vector<ctrl_t> bytes(c + 8, kEmpty);
    bytes[c] = kSentinel;
    for (size_t i = 0; i < c; ++i) {
      SetCtrl(bytes.data(), c, i, static_cast<ctrl_t>(i & 0x7F));
    }
    // A group read at any index below c sees the table wrap around.
    for (size_t p = 0; p < c; ++p) {
      for (size_t k = 0; k < 8; ++k) {
        const size_t slot = (p + k) & c;
        if (p + k == c) continue;  // the sentinel
        if (c == 3 && p + k > 6) {
          EXPECT_EQ(bytes[p + k], kEmpty);
          continue;
        }
        EXPECT_EQ(bytes[p + k], static_cast<ctrl_t>(slot & 0x7F))
            << c << " " << p;
      }
    }
  }
}

TEST(ConvertTest, DeletedToEmptyAndFullToDeleted) {
  std::mt19937_64 rng(3);
  const size_t c = 63;
  std::vector<ctrl_t> bytes(c + 8);
  for (size_t i = 0; i < c; ++i) {
    const int r = static_cast<int>(rng() % 3);
    SetCtrl(bytes.data(), c, i,
            r == 0   ? kEmpty
            : r == 1 ? kDeleted
                     : static_cast<ctrl_t>(rng() & 0x7F));
  }
  bytes[c] = kSentinel;
  std::vector<ctrl_t> before = bytes;
  ConvertDeletedToEmptyAndFullToDeleted(bytes.data(), c);
  for (size_t i = 0; i < c; ++i) {
    EXPECT_EQ(bytes[i], IsFull(before[i]) ? kDeleted : kEmpty) << i;
  }
  EXPECT_EQ(bytes[c], kSentinel);
  for (size_t j = 0; j < 7; ++j) EXPECT_EQ(bytes[c + 1 + j], bytes[j]);
}

TEST(SmallTableTest, InlineFirstElementAndGrowthToThree) {
  ScopedAllocationCount count;
  SooTable<IdentityHash> t;
  EXPECT_EQ(t.capacity(), 1u);
  t.try_emplace(uint64_t{0x11}, 1);
  EXPECT_EQ(count.news(), 0u);
  EXPECT_EQ(t.common().size_word(), kSooSizeOne);  // size 1, seed 0
  auto it = t.find(0x11);
  ASSERT_NE(it, t.end());
  EXPECT_EQ(it.control(), kSooControl);
  EXPECT_EQ(it->second, 1u);

  // The second key moves both to capacity 3: the old one to slot 1, the
  // new one to 0 or 2 by bit 1 of (seed XOR hash).
  const uint64_t second = (uint64_t{0x22} << 57) | 0x2;
  t.try_emplace(second, 2);
  EXPECT_EQ(t.capacity(), 3u);
  EXPECT_EQ(count.news(), 1u);
  EXPECT_EQ(count.log().last_new_size, AllocSize(3, 16, 8));
  const auto& c = t.common();
  auto* slots = static_cast<SooTable<IdentityHash>::slot_type*>(c.slot_array());
  EXPECT_EQ(slots[1].first, 0x11u);
  const size_t expect = ((static_cast<uint32_t>(c.size_word()) ^ second) & 2);
  EXPECT_EQ(slots[expect].first, second);
  EXPECT_NE(c.seed_bits(), 0u);
  EXPECT_EQ(c.growth_left(), 1u);
  EXPECT_EQ(Check(t), "");
}

// The forced-sampling branch (no caller in the library sets it): an empty
// inline table gets a capacity-3 array and the new element in slot 1.
TEST(SmallTableTest, ForcedSampleBranchOfTheInlineGrowth) {
  SooTable<IdentityHash> t;
  const uint64_t key = (uint64_t{0x2A} << 57) | 1;
  IdentityHash hasher;
  HashKey<IdentityHash, uint64_t> hash_key{hasher, key};
  const size_t offset = GrowSooTableToNextCapacityAndPrepareInsert<16, true>(
      t.common(), SooTable<IdentityHash>::GetPolicyFunctions(),
      olvt::FunctionRef<size_t(size_t)>(hash_key), true);
  EXPECT_EQ(offset, 1u);
  EXPECT_EQ(t.capacity(), 3u);
  EXPECT_EQ(t.size(), 1u);
  EXPECT_EQ(t.common().control()[1], static_cast<ctrl_t>(0x2A));
  EXPECT_EQ(t.common().control()[5], static_cast<ctrl_t>(0x2A));
  EXPECT_EQ(t.common().growth_left(), 2u);
  auto* slots =
      static_cast<SooTable<IdentityHash>::slot_type*>(t.common().slot_array());
  FlatHashMapPolicy<uint64_t, uint64_t>::construct(slots + 1, key, 5);
  EXPECT_EQ(Check(t), "");
  EXPECT_EQ(t.find(key)->second, 5u);
  t.try_emplace(uint64_t{3} << 57, 6);
  EXPECT_EQ(t.size(), 2u);
  EXPECT_EQ(Check(t), "");
}

TEST(SmallTableTest, EraseInlineZeroesSizeWord) {
  SooTable<SeededHash> t;
  t.try_emplace(5, 5);
  EXPECT_EQ(t.erase(5), 1u);
  EXPECT_EQ(t.common().size_word(), 0u);
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(t.begin(), t.end());
}

TEST(SmallTableTest, OneSlotArrayThenThree) {
  ScopedAllocationCount count;
  {
    HeapTable<IdentityHash> t;
    EXPECT_EQ(t.capacity(), 0u);
    t.try_emplace(uint64_t{9});
    EXPECT_EQ(t.capacity(), 1u);
    EXPECT_EQ(count.news(), 1u);
    EXPECT_EQ(count.log().last_new_size, AllocSize(1, 24, 8));  // 8 + 24
    const size_t seed_before = t.common().seed_bits();
    t.try_emplace(uint64_t{10});
    EXPECT_EQ(t.capacity(), 3u);
    EXPECT_EQ(count.news(), 2u);
    EXPECT_EQ(count.deletes(), 1u);  // the one-slot array
    EXPECT_NE(t.common().seed_bits(), seed_before);
    auto* slots = static_cast<HeapTable<IdentityHash>::slot_type*>(
        t.common().slot_array());
    EXPECT_EQ(slots[1].first, 9u);
    EXPECT_EQ(Check(t), "");
  }
  EXPECT_EQ(count.live_bytes(), 0u);
}

// Fills a table of capacity 3 with three identity-hashed keys.
SooTable<IdentityHash> FullThree() {
  SooTable<IdentityHash> t;
  for (uint64_t k : {uint64_t{0x100}, uint64_t{0x201}, uint64_t{0x302}}) {
    t.try_emplace(k << 50, k);
  }
  return t;
}

// 3 -> 7: the new element goes to slot 0 when bit 0 of (seed XOR hash)
// is 1, else to slot 6, and the seed is kept.
TEST(GrowthTest, ThreeToSevenPlacesNewElementBySeedBit) {
  for (uint64_t new_key : {uint64_t{0x7} << 57, (uint64_t{0x7} << 57) | 1}) {
    SooTable<IdentityHash> g = FullThree();
    const size_t word = g.common().size_word();
    g.try_emplace(new_key, 9);
    ASSERT_EQ(g.capacity(), 7u);
    EXPECT_EQ(g.common().seed_bits(), word & 0xFFFF) << "the seed is kept";
    auto* slots = static_cast<SooTable<IdentityHash>::slot_type*>(
        g.common().slot_array());
    const size_t where = ((static_cast<uint32_t>(word) ^ new_key) & 1) ? 0 : 6;
    EXPECT_EQ(slots[where].first, new_key);
    EXPECT_EQ(g.size(), 4u);
    EXPECT_EQ(Check(g), "");
  }
}

TEST(GrowthTest, ThreeToSevenKeepsOldIndexPlusOne) {
  SooTable<IdentityHash> t = FullThree();
  auto* s3 =
      static_cast<SooTable<IdentityHash>::slot_type*>(t.common().slot_array());
  uint64_t keys[3] = {s3[0].first, s3[1].first, s3[2].first};
  t.try_emplace(uint64_t{0x55} << 57, 0);
  auto* s7 =
      static_cast<SooTable<IdentityHash>::slot_type*>(t.common().slot_array());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s7[i + 1].first, keys[i]);
}

// Doubling: every growth is one allocation of the exact size and one
// sized free of the old array, and the table matches the model after
// every insert.
TEST(GrowthTest, DoublingAllocatesOnceAndFreesOnce) {
  ScopedAllocationCount count;
  {
    SooTable<SeededHash> t;
    std::mt19937_64 rng(11);
    size_t last_cap = t.capacity();
    size_t news = count.news(), deletes = count.deletes();
    for (int i = 0; i < 3000; ++i) {
      t.try_emplace(rng(), i);
      if (t.capacity() != last_cap) {
        if (last_cap >= 3) {
          EXPECT_EQ(count.news() - news, 1u) << t.capacity();
          EXPECT_EQ(count.deletes() - deletes, 1u) << t.capacity();
          EXPECT_EQ(count.log().last_new_size, AllocSize(t.capacity(), 16, 8));
          EXPECT_EQ(count.log().last_delete_size, AllocSize(last_cap, 16, 8));
          EXPECT_EQ(t.capacity(), 2 * last_cap + 1);
        }
        last_cap = t.capacity();
        news = count.news();
        deletes = count.deletes();
        ASSERT_EQ(Check(t), "") << t.capacity();
      }
    }
    ASSERT_EQ(Check(t), "");
    EXPECT_EQ(t.size(), 3000u);
  }
  EXPECT_EQ(count.live_bytes(), 0u);
#ifdef __cpp_sized_deallocation
  EXPECT_EQ(count.log().unsized_deletes, 0u);
#endif
}

TEST(GrowthTest, SevenToFifteenNeverProbes) {
  for (size_t k = 0; k < 8; ++k) {
    EXPECT_NE(TryFindNewIndexWithoutProbing<void>(k * 0x9E3779B97F4A7C15ULL,
                                                  k % 7, 7, nullptr, 15),
              ~size_t{0});
  }
}

// The probed-entry storage fills, overflows into the old array and then
// marks elements: every element must end up in the new table once.
void OverflowRound(size_t final_size) {
  SooTable<PoorHash> t;
  std::set<uint64_t> keys;
  for (uint64_t k = 1; keys.size() < final_size; ++k) {
    t.try_emplace(k, k * 3);
    keys.insert(k);
  }
  ASSERT_EQ(Check(t), "");
  ASSERT_EQ(t.size(), keys.size());
  std::multiset<uint64_t> seen;
  for (const auto& kv : t) {
    seen.insert(kv.first);
    ASSERT_EQ(kv.second, kv.first * 3);
  }
  EXPECT_EQ(seen.size(), keys.size());
  for (uint64_t k : keys) {
    EXPECT_EQ(seen.count(k), 1u) << k;
    ASSERT_NE(t.find(k), t.end()) << k;
  }
}

TEST(GrowthTest, OverflowPathAtCapacity511) {
  // 224 elements fill capacity 255; the 225th doubles to 511.
  OverflowRound(225);
  OverflowRound(448);
}

TEST(GrowthTest, OverflowPathWithEightByteEntries) {
  // Capacity 8191 holds 7168; the next insert doubles to 16383.
  OverflowRound(7169);
}

// Erase: capacity 7 never leaves a tombstone; from 15 on only where 8 or
// more consecutive non-empty bytes cover the slot.
TEST(EraseTest, TombstonesOnlyUnderFullWindows) {
  {
    SooTable<IdentityHash> t;
    for (uint64_t k = 0; k < 6; ++k) t.try_emplace((k << 57) | 0, k);
    ASSERT_EQ(t.capacity(), 7u);
    for (uint64_t k = 0; k < 6; ++k) {
      t.erase((k << 57) | 0);
      EXPECT_FALSE(t.common().has_deleted());
      EXPECT_EQ(Check(t), "");
    }
  }
  // Runs start at slot 4: the group read before a slot near 0 holds the
  // sentinel and the clones, which count as non-empty.
  struct Case {
    int run;        // consecutive full slots from slot 4 (same probe start)
    size_t erased;  // slot index to erase
    bool tombstone;
  };
  const Case cases[] = {
      {7, 7, false},  // a run of 7 has an empty byte on both sides
      {8, 7, true},   // a run of 8 covers every slot of it
      {9, 12, true},
      {4, 4, false},
  };
  for (const Case& c : cases) {
    SooTable<IdentityHash> t;
    t.reserve(13);  // capacity 15 without growth during the fill
    ASSERT_EQ(t.capacity(), 15u);
    std::vector<uint64_t> keys;
    for (int k = 0; k < c.run; ++k) {
      keys.push_back((uint64_t(k) << 57) | 4);  // all start at slot 4
      t.try_emplace(keys.back(), k);
    }
    auto* slots = static_cast<SooTable<IdentityHash>::slot_type*>(
        t.common().slot_array());
    const uint64_t key = slots[c.erased].first;
    const size_t growth = t.common().growth_left();
    t.erase(key);
    EXPECT_EQ(t.common().has_deleted(), c.tombstone)
        << c.run << " " << c.erased;
    EXPECT_EQ(t.common().control()[c.erased], c.tombstone ? kDeleted : kEmpty);
    EXPECT_EQ(t.common().growth_left(), growth + (c.tombstone ? 0 : 1));
    EXPECT_EQ(Check(t), "");
    // Lookups continue past the tombstone.
    for (uint64_t k : keys) {
      if (k != key) {
        EXPECT_NE(t.find(k), t.end()) << k;
      }
    }
    EXPECT_EQ(t.find(key), t.end());
  }
}

TEST(EraseTest, TombstoneReuseCostsNoGrowth) {
  SooTable<IdentityHash> t;
  t.reserve(13);
  std::vector<uint64_t> keys;
  for (int k = 0; k < 9; ++k) {
    keys.push_back(uint64_t(k) << 57);
    t.try_emplace(keys.back(), k);
  }
  t.erase(keys[2]);
  ASSERT_TRUE(t.common().has_deleted());
  const size_t growth = t.common().growth_left();
  // Starts at slot 0 too: its probe meets the tombstone first.
  t.try_emplace(uint64_t{0x50} << 57, 1);
  EXPECT_EQ(t.common().growth_left(), growth);
  EXPECT_EQ(Check(t), "");
}

// A table of capacity 31 with tombstones and no growth left purges in
// place while 32 * size <= 25 * 31, and grows above.
TEST(PurgeTest, CapacityThirtyOnePurgesAt24AndGrowsAt25) {
  for (size_t live : {24, 25}) {
    ScopedAllocationCount count;
    SooTable<SeededHash> t;
    t.reserve(28);
    ASSERT_EQ(t.capacity(), 31u);
    std::mt19937_64 rng(live);
    std::vector<uint64_t> keys;
    // Churn until the growth is used up with tombstones present and the
    // table holds `live` elements.
    uint64_t next = 1;
    while (true) {
      while (t.size() < live) {
        keys.push_back(rng());
        t.try_emplace(keys.back(), next++);
      }
      if (t.capacity() != 31) FAIL() << "grew during the setup";
      const uint64_t g = t.common().growth_word();
      if (g == kHasDeletedBit) break;
      // Erase one, insert one: each insert into an empty slot uses
      // growth; a run of 8 makes erases leave tombstones.
      const size_t victim = rng() % keys.size();
      t.erase(keys[victim]);
      keys.erase(keys.begin() + victim);
      if (t.common().growth_left() == 0 && !t.common().has_deleted()) break;
    }
    if (t.common().growth_word() != kHasDeletedBit) {
      GTEST_SKIP() << "this seed left no tombstones";
    }
    const size_t allocs = count.news();
    keys.push_back(rng());
    t.try_emplace(keys.back(), 0);
    if (live == 24) {
      EXPECT_EQ(t.capacity(), 31u) << "purged in place";
      EXPECT_EQ(count.news(), allocs);
      EXPECT_FALSE(t.common().has_deleted());
    } else {
      EXPECT_EQ(t.capacity(), 63u) << "grew";
    }
    EXPECT_EQ(Check(t), "");
    for (uint64_t k : keys) EXPECT_NE(t.find(k), t.end());
  }
}

// The same rule forced directly with a table whose slots are all deleted
// except `live` elements and no growth left.
TEST(PurgeTest, ForcedTombstoneStates) {
  for (size_t live : {24, 25}) {
    SooTable<IdentityHash> t;
    t.reserve(28);
    ASSERT_EQ(t.capacity(), 31u);
    std::vector<uint64_t> keys;
    // 28 keys all probing from slot 0: a contiguous run, so every erase
    // leaves a tombstone.
    for (uint64_t k = 0; k < 28; ++k) {
      keys.push_back((k << 57) | (k * 3 % 31));
      t.try_emplace(keys.back(), k);
    }
    ASSERT_EQ(t.common().growth_left(), 0u);
    for (size_t i = 0; t.size() > live; ++i) t.erase(keys[i]);
    const size_t erased = 28 - live;
    keys.erase(keys.begin(), keys.begin() + erased);
    if (t.common().growth_word() != kHasDeletedBit) {
      GTEST_SKIP() << "an erase left an empty slot";
    }
    keys.push_back((uint64_t{0x7E} << 57) | 4);
    t.try_emplace(keys.back(), 1);
    EXPECT_EQ(t.capacity(), live == 24 ? 31u : 63u);
    EXPECT_EQ(Check(t), "");
    for (uint64_t k : keys) EXPECT_NE(t.find(k), t.end()) << k;
  }
}

TEST(ClearTest, ReuseBelow128) {
  // Capacities 63 and 127 keep their arrays; 255 frees it.
  for (size_t n : {50, 100, 200}) {
    SooTable<SeededHash> t;
    for (uint64_t k = 0; k < n; ++k) t.try_emplace(k, k);
    const size_t cap = t.capacity();
    const size_t seed = t.common().seed_bits();
    const void* array = t.common().control();
    t.clear();
    if (cap < 128) {
      EXPECT_EQ(t.capacity(), cap);
      EXPECT_EQ(t.common().control(), array);
      EXPECT_EQ(t.common().seed_bits(), seed) << "reuse keeps the seed";
      EXPECT_EQ(t.common().growth_left(), GrowthForCapacity(cap));
      EXPECT_EQ(Check(t), "");
    } else {
      EXPECT_EQ(t.capacity(), 1u) << "inline-slot tables return to 1";
      EXPECT_EQ(t.common().size_word(), 0u);
    }
    t.try_emplace(3, 3);
    EXPECT_EQ(t.size(), 1u);
  }
  HeapTable<SeededHash> h;
  for (uint64_t k = 0; k < 200; ++k) h.try_emplace(k);
  h.clear();
  EXPECT_EQ(h.capacity(), 0u);
}

// A string key in a one-slot table is destroyed by clear (LeakSanitizer
// under the asan preset, and the allocation count here).
TEST(ClearTest, OneSlotStringKeyIsDestroyed) {
  ScopedAllocationCount count;
  {
    FlatHashMap<std::string, int, StringHash, StringEq> t;
    t.try_emplace(std::string(100, 'x'), 1);
    ASSERT_EQ(t.capacity(), 1u);
    t.clear();
    EXPECT_TRUE(t.empty());
  }
  EXPECT_EQ(count.live_bytes(), 0u);
}

// The report names the table's source file by its base name, as every raw
// log line does.
constexpr char kOverflowLine[] =
    "^\\[raw_hash_set\\.cc : 64\\] RAW: Hash table size overflow\n";

TEST(SizeLimitTest, OverflowIsFatal) {
  EXPECT_DEATH(
      {
        SooTable<SeededHash> t;
        t.rehash(MaxTableSize(16) + 1);
      },
      kOverflowLine);
  EXPECT_DEATH(
      {
        HeapTable<SeededHash> t;
        t.reserve(MaxTableSize(24) + 1);
      },
      kOverflowLine);
}

TEST(IterateTest, VisitsEveryFullSlotInOrder) {
  for (size_t n : {2, 3, 6, 14, 100}) {
    SooTable<SeededHash> t;
    for (uint64_t k = 0; k < n; ++k) t.try_emplace(k * 77, k);
    std::vector<size_t> seen;
    const auto* base = static_cast<char*>(t.common().slot_array());
    IterateOverFullSlots(t.common(), 16, [&](const ctrl_t* ctrl, void* slot) {
      EXPECT_TRUE(IsFull(*ctrl));
      EXPECT_EQ(ctrl - t.common().control(),
                (static_cast<char*>(slot) - base) / 16);
      seen.push_back(static_cast<size_t>(ctrl - t.common().control()));
    });
    EXPECT_EQ(seen.size(), n);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_LT(seen.back(), t.capacity());
  }
}

}  // namespace
}  // namespace container_internal
OLVT_NAMESPACE_END
}  // namespace olvt
