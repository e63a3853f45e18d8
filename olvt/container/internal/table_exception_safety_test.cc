// Exception safety of the flat hash map and the B-tree map: each call is
// swept over every allocation it makes (failing once, and failing from
// then on) and over every counted operation of a throwing key, value or
// hash, on tables of several sizes. After a throw the table must hold
// what it held (as std::unordered_map and std::map promise for a single
// insert); after a completed call it must hold what the same call gives
// on a std::map. Either way its size matches its iteration, every element
// is found, and nothing leaks or stays alive.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/base/testing/exception_safety.h"
#include "olvt/container/internal/btree_map.h"
#include "olvt/container/internal/raw_hash_set.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace container_internal {
namespace {

using base_internal::FailureMode;
using base_internal::FailureModeName;
using base_internal::FailureRun;
using base_internal::kFailureModes;
using base_internal::kThrowOnCompare;
using base_internal::kThrowOnConstruct;
using base_internal::kThrowOnCopy;
using base_internal::kThrowOnHash;
using base_internal::RunWithFailure;
using base_internal::ScopedFailingAllocation;
using base_internal::ScopedHeapCheck;
using base_internal::ScopedThrowCountdown;
using base_internal::SweepFailurePoints;
using base_internal::Thrower;
using base_internal::ThrowerHash;

// The operations swept on Throwers. Moves are left out: relocating
// elements whose move throws is not made safe (see the component note).
constexpr unsigned kThrowerOps =
    kThrowOnConstruct | kThrowOnCopy | kThrowOnHash | kThrowOnCompare;

// A hash of plain integers that throws at a countdown's kThrowOnHash, for
// the tables whose slots live inline and move as bytes.
struct ThrowingIntHash {
  size_t operator()(int v) const {
    base_internal::MaybeThrow(kThrowOnHash);
    return static_cast<size_t>(v) * 0x9e3779b97f4a7c15u;
  }
};
// A hash of Throwers that never throws: the tables grow by the fast
// doubling path, and only the elements' constructors and comparisons throw.
struct NothrowThrowerHash {
  size_t operator()(const Thrower& t) const noexcept {
    return static_cast<size_t>(t.value()) * 0x9e3779b97f4a7c15u;
  }
};

using ThrowerMap =
    FlatHashMap<Thrower, Thrower, ThrowerHash, std::equal_to<Thrower>>;
using NothrowHashThrowerMap =
    FlatHashMap<Thrower, Thrower, NothrowThrowerHash, std::equal_to<Thrower>>;
// 8-byte slots, inline when alone; 2-byte slots, narrower than an index.
using IntMap = FlatHashMap<int, int, ThrowingIntHash, std::equal_to<int>>;
using ByteMap =
    FlatHashMap<uint8_t, uint8_t, ThrowingIntHash, std::equal_to<uint8_t>>;
using StringMap = FlatHashMap<std::string, std::string, StringHash, StringEq>;
using ThrowerTree = btree_map<Thrower, Thrower>;
using StringTree = btree_map<std::string, std::string>;

// Keys and values long enough to allocate, so that failing allocations
// reach the element copies.
std::string Text(int i) { return std::string(40, 'k') + std::to_string(i); }

// The element of each type made from an integer, and back.
template <typename T>
T Make(int i);
template <>
Thrower Make<Thrower>(int i) {
  return Thrower(i);
}
template <>
std::string Make<std::string>(int i) {
  return Text(i);
}
template <>
int Make<int>(int i) {
  return i;
}
template <>
uint8_t Make<uint8_t>(int i) {
  return static_cast<uint8_t>(i & 0xFF);
}
int Plain(const Thrower& t) { return t.value(); }
const std::string& Plain(const std::string& s) { return s; }
int Plain(int i) { return i; }

template <typename Map>
auto Snapshot(const Map& m) {
  using K = std::decay_t<decltype(Plain(m.begin()->first))>;
  std::map<K, K> out;
  for (const auto& kv : m) out.emplace(Plain(kv.first), Plain(kv.second));
  return out;
}

template <typename Map>
struct IsTree : std::false_type {};
template <typename K, typename V>
struct IsTree<btree_map<K, V>> : std::true_type {};

// Size matches iteration and every iterated element is found by its key;
// a tree iterates in increasing key order.
template <typename Map>
void CheckValid(const Map& m) {
  size_t n = 0;
  for (auto it = m.begin(); it != m.end(); ++it) {
    ++n;
    if constexpr (IsTree<Map>::value) {
      auto next = std::next(it);
      if (next != m.end()) {
        EXPECT_LT(Plain(it->first), Plain(next->first));
      }
    }
    auto found = m.find(it->first);
    ASSERT_TRUE(found != m.end());
    EXPECT_TRUE(found == it);
  }
  EXPECT_EQ(n, m.size());
}

template <typename Map>
struct Traits {
  static typename Map::key_type Key(int i) {
    return Make<typename Map::key_type>(i);
  }
  using Mapped = std::decay_t<decltype(std::declval<Map&>().begin()->second)>;
  static Mapped Value(int i) { return Make<Mapped>(i); }
};

template <typename Map>
void Fill(Map& m, int n) {
  using T = Traits<Map>;
  // Even keys, so that odd ones fall between them.
  for (int i = 0; i < n; ++i) m.try_emplace(T::Key(2 * i), T::Value(-i));
}

// One call on a table of `size` elements; `other` is a second table that
// copies use as source or target. The oracle runs the same call on
// std::maps of the contents. A call of many inserts promises less, as a
// std::unordered_map does: after a throw the table holds what it held and
// some of the new elements.
template <typename Map>
struct Case {
  const char* name;
  std::function<void(Map& m, Map& other)> call;
  bool all_or_nothing = true;
};

// New elements between the even keys of Fill.
template <typename Map>
std::vector<std::pair<typename Map::key_type, typename Traits<Map>::Mapped>>
OddElements(int n) {
  using T = Traits<Map>;
  std::vector<std::pair<typename Map::key_type, typename Traits<Map>::Mapped>>
      v;
  v.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v.emplace_back(T::Key(2 * i + 1), T::Value(i));
  return v;
}

// a holds every element of b with the same value.
template <typename M>
bool Includes(const M& a, const M& b) {
  for (const auto& kv : b) {
    auto it = a.find(kv.first);
    if (it == a.end() || it->second != kv.second) return false;
  }
  return true;
}

template <typename Map>
std::vector<Case<Map>> CommonCases() {
  using T = Traits<Map>;
  return {
      {"insert of a new key",
       [](Map& m, Map&) {
         m.insert({T::Key(1000), T::Value(1)});
       }},
      {"insert of a new first key",
       [](Map& m, Map&) {
         m.insert({T::Key(-1), T::Value(5)});
       }},
      {"try_emplace of a new key between two",
       [](Map& m, Map&) { m.try_emplace(T::Key(13), T::Value(6)); }},
      {"insert of a present key",
       [](Map& m, Map&) {
         m.insert({T::Key(0), T::Value(1)});
       }},
      {"try_emplace of a new key",
       [](Map& m, Map&) { m.try_emplace(T::Key(1001), T::Value(2)); }},
      {"operator[] of a new key",
       [](Map& m, Map&) { m[T::Key(1002)] = T::Value(3); }},
      {"copy construction",
       [](Map& m, Map& other) {
         Map copy(m);
         other.swap(copy);
       }},
      {"copy assignment", [](Map& m, Map& other) { other = m; }},
      {"lookups of a present and a missing key",
       [](Map& m, Map&) {
         EXPECT_EQ(m.find(T::Key(0)) != m.end(), m.size() > 0);
         EXPECT_FALSE(m.contains(T::Key(999)));
         EXPECT_EQ(m.count(T::Key(999)), 0u);
       }},
  };
}

template <typename Map>
std::vector<Case<Map>> HashCases() {
  using T = Traits<Map>;
  auto cases = CommonCases<Map>();
  cases.push_back({"emplace of a new key",
                   [](Map& m, Map&) { m.emplace(T::Key(1003), T::Value(4)); }});
  cases.push_back({"reserve", [](Map& m, Map&) { m.reserve(100); }});
  cases.push_back({"rehash(0)", [](Map& m, Map&) { m.rehash(0); }});
  cases.push_back({"rehash to a larger capacity",
                   [](Map& m, Map&) { m.rehash(m.capacity() * 4 + 1); }});
  cases.push_back(
      {"erase of a present key", [](Map& m, Map&) { m.erase(T::Key(0)); }});
  cases.push_back({"insert of a range of new keys",
                   [](Map& m, Map&) {
                     const auto v = OddElements<Map>(20);
                     m.insert(v.begin(), v.end());
                   },
                   /*all_or_nothing=*/false});
  cases.push_back({"construction from a range", [](Map&, Map& other) {
                     const auto v = OddElements<Map>(20);
                     Map built(v.begin(), v.end());
                     other.swap(built);
                   }});
  cases.push_back({"construction with a bucket count", [](Map&, Map& other) {
                     Map sized(64);
                     sized.try_emplace(T::Key(7), T::Value(7));
                     other.swap(sized);
                   }});
  return cases;
}

// The sizes swept for the hash maps: empty, the one-slot table, the edges
// of growth of the small capacities, and a table that grows through
// probing.
const std::vector<int> kHashSizes = {0, 1, 2, 3, 6, 7, 14, 27, 28};
// For the trees (15 values a node here): the doubling root leaf, the
// first split, a split beside a full sibling, and a split of a full
// internal root.
const std::vector<int> kTreeSizes = {0, 1, 2, 4, 8, 15, 16, 29, 45, 240};

// Runs the sweep of one case at one size under the failures that
// `Scope(k, counted..., mode)` arms: a ScopedFailingAllocation, or a
// ScopedThrowCountdown of the operations `counted` names.
template <typename Scope, typename Map, typename... Counted>
long Sweep(const Case<Map>& c, int size, FailureMode mode, Counted... counted) {
  SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(size) +
               " elements, failing " + FailureModeName(mode));
  // The same call unarmed: the contents once the call completes.
  Map expected, expected_other;
  Fill(expected, size);
  c.call(expected, expected_other);
  const auto want = Snapshot(expected);
  const auto want_other = Snapshot(expected_other);
  const long live_before = Thrower::live();
  const long points = SweepFailurePoints([&](long k) {
    SCOPED_TRACE(k);
    ScopedHeapCheck heap;
    bool completed = false;
    {
      Map m, other;
      Fill(m, size);
      Fill(other, 2);
      const auto before = Snapshot(m);
      const auto before_other = Snapshot(other);
      const FailureRun run =
          RunWithFailure<Scope>([&] { c.call(m, other); }, k, counted..., mode);
      const bool threw = run.threw;
      completed = run.completed;
      CheckValid(m);
      CheckValid(other);
      if (threw && c.all_or_nothing) {
        EXPECT_EQ(Snapshot(m), before);
        EXPECT_EQ(Snapshot(other), before_other);
      } else if (threw) {
        EXPECT_TRUE(Includes(Snapshot(m), before));
        EXPECT_TRUE(Includes(want, Snapshot(m)));
        EXPECT_EQ(Snapshot(other), before_other);
      } else {
        EXPECT_EQ(Snapshot(m), want);
        if (!want_other.empty()) {
          EXPECT_EQ(Snapshot(other), want_other);
        }
      }
      // The table stays usable: it grows and copies.
      Map copy = m;
      Fill(copy, 40);
      CheckValid(copy);
    }
    EXPECT_EQ(Thrower::live(), live_before);
    EXPECT_EQ(heap.leaked_blocks(), 0);
    return completed;
  });
  return points;
}

// Both sweep drivers return the number of failure points swept, so that a
// test sees that its calls did fail. SweepFailures fails the Throwers'
// operations and the allocations in turn; SweepAllocations only the
// allocations, for tables of elements that do not throw otherwise.
template <typename Map>
long SweepFailures(const std::vector<Case<Map>>& cases,
                   const std::vector<int>& sizes) {
  long points = 0;
  for (const auto& c : cases) {
    for (int size : sizes) {
      for (FailureMode mode : kFailureModes) {
        points += Sweep<ScopedThrowCountdown>(c, size, mode, kThrowerOps);
        points += Sweep<ScopedFailingAllocation>(c, size, mode);
      }
    }
  }
  return points;
}

template <typename Map>
long SweepAllocations(const std::vector<Case<Map>>& cases,
                      const std::vector<int>& sizes) {
  long points = 0;
  for (const auto& c : cases) {
    for (int size : sizes) {
      for (FailureMode mode : kFailureModes) {
        points += Sweep<ScopedFailingAllocation>(c, size, mode);
      }
    }
  }
  return points;
}

TEST(FlatHashMapExceptionSafety, ThrowingKeysValuesAndHash) {
  EXPECT_GT(SweepFailures(HashCases<ThrowerMap>(), kHashSizes), 0);
}

TEST(FlatHashMapExceptionSafety, ThrowingElementsWithANothrowHash) {
  EXPECT_GT(SweepFailures(HashCases<NothrowHashThrowerMap>(), kHashSizes), 0);
}

TEST(FlatHashMapExceptionSafety, InlineSlotsWithAThrowingHash) {
  EXPECT_GT(SweepFailures(HashCases<IntMap>(), kHashSizes), 0);
}

TEST(FlatHashMapExceptionSafety, NarrowSlotsWithAThrowingHash) {
  EXPECT_GT(SweepFailures(HashCases<ByteMap>(), kHashSizes), 0);
}

TEST(FlatHashMapExceptionSafety, StringKeysUnderFailingAllocation) {
  EXPECT_GT(SweepAllocations(HashCases<StringMap>(), kHashSizes), 0);
}

TEST(BtreeMapExceptionSafety, ThrowingKeysValuesAndComparisons) {
  EXPECT_GT(SweepFailures(CommonCases<ThrowerTree>(), kTreeSizes), 0);
}

TEST(BtreeMapExceptionSafety, StringKeysUnderFailingAllocation) {
  EXPECT_GT(SweepAllocations(CommonCases<StringTree>(), kTreeSizes), 0);
}

}  // namespace
}  // namespace container_internal
OLVT_NAMESPACE_END
}  // namespace olvt
