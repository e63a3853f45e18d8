// Calls that change a container while an argument refers into it: the
// inlined vector, the flat hash maps and the B-tree map give the result of
// the same call on a copy of the argument. Each table of calls runs on
// containers that stay inline, move to the heap, grow, purge tombstones or
// shift their values, once with arguments inside the container and once
// with copies of them. The run on copies is the oracle, and a standard
// container given the same copies is a second, independent one.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/container/inlined_vector.h"
#include "olvt/container/internal/btree_map.h"
#include "olvt/container/internal/raw_hash_set.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace container_internal {
namespace {

// A few indexes in [0, n): the ends and the middle.
std::vector<size_t> Picks(size_t n) {
  std::vector<size_t> picks;
  for (size_t i : {size_t{0}, size_t{1}, n / 2, n - 2, n - 1}) {
    if (i < n) picks.push_back(i);
  }
  std::sort(picks.begin(), picks.end());
  picks.erase(std::unique(picks.begin(), picks.end()), picks.end());
  return picks;
}

// ---------------------------------------------------------------------
// The inlined vector.

constexpr size_t kInline = 4;
using Vec = InlinedVector<std::string, kInline>;
using StdVec = std::vector<std::string>;

// Long enough to live on the heap: a read of a destroyed or moved element
// gives a wrong string, and a read of a freed block an asan report.
std::string VecElement(size_t k) {
  return std::string(24, static_cast<char>('a' + k % 26)) + std::to_string(k);
}

// n elements, built by appends (capacity 4, 8, 16: room to spare) or by one
// range construction (a block of max(8, n): full from 8 elements on).
Vec MakeVec(size_t n, bool by_appends) {
  StdVec src;
  for (size_t k = 0; k < n; ++k) src.push_back(VecElement(k));
  if (!by_appends) return Vec(src.begin(), src.end());
  Vec v;
  for (const std::string& s : src) v.push_back(s);
  return v;
}

// The position `at` of v.
template <typename V>
typename V::iterator At(V& v, size_t at) {
  return v.begin() + static_cast<ptrdiff_t>(at);
}

// A call that takes one element x, or parts of one, and a position `at`.
// The same rows are made for the vector under test and for its model.
template <typename V>
struct VecValueCall {
  const char* name;
  std::function<void(V& v, const std::string& x, size_t at)> call;
};

template <typename V>
std::vector<VecValueCall<V>> VecValueCalls() {
  using S = const std::string&;
  return {
      {"push_back(x)", [](V& v, S x, size_t) { v.push_back(x); }},
      {"emplace_back(x)", [](V& v, S x, size_t) { v.emplace_back(x); }},
      {"emplace_back(x.size(), x[0])",
       [](V& v, S x, size_t) { v.emplace_back(x.size(), x[0]); }},
      {"insert(at, x)", [](V& v, S x, size_t at) { v.insert(At(v, at), x); }},
      {"emplace(at, x)", [](V& v, S x, size_t at) { v.emplace(At(v, at), x); }},
      {"emplace(at, x.size(), x[0])",
       [](V& v, S x, size_t at) { v.emplace(At(v, at), x.size(), x[0]); }},
      {"insert(at, 2, x)",
       [](V& v, S x, size_t at) { v.insert(At(v, at), 2, x); }},
      {"insert(at, N + 1, x)",
       [](V& v, S x, size_t at) { v.insert(At(v, at), kInline + 1, x); }},
      {"resize(size + 3, x)",
       [](V& v, S x, size_t) { v.resize(v.size() + 3, x); }},
      {"assign(size + 3, x)",
       [](V& v, S x, size_t) { v.assign(v.size() + 3, x); }},
      {"assign(1, x)", [](V& v, S x, size_t) { v.assign(1, x); }},
  };
}

// A single-pass view of a range of strings: each element is read once,
// when the iterator reaches it.
class SinglePass {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = std::string;
  using difference_type = ptrdiff_t;
  using pointer = const std::string*;
  using reference = const std::string&;

  explicit SinglePass(const std::string* p) : p_(p) {}
  reference operator*() const { return *p_; }
  SinglePass& operator++() {
    ++p_;
    return *this;
  }
  SinglePass operator++(int) {
    SinglePass old = *this;
    ++p_;
    return old;
  }
  bool operator==(const SinglePass& o) const { return p_ == o.p_; }
  bool operator!=(const SinglePass& o) const { return p_ != o.p_; }

 private:
  const std::string* p_;
};

// A call that takes a range [first, last), given as pointers, read
// backwards through reverse iterators, or read once through SinglePass.
template <typename V>
struct VecRangeCall {
  const char* name;
  std::function<void(V& v, const std::string* first, const std::string* last,
                     size_t at)>
      call;
};

template <typename V>
std::vector<VecRangeCall<V>> VecRangeCalls() {
  using P = const std::string*;
  using Reverse = std::reverse_iterator<P>;
  return {
      {"insert(at, first, last)",
       [](V& v, P first, P last, size_t at) {
         v.insert(At(v, at), first, last);
       }},
      {"assign(first, last)",
       [](V& v, P first, P last, size_t) { v.assign(first, last); }},
      {"insert(at, reversed)",
       [](V& v, P first, P last, size_t at) {
         v.insert(At(v, at), Reverse(last), Reverse(first));
       }},
      {"assign(reversed)",
       [](V& v, P first, P last, size_t) {
         v.assign(Reverse(last), Reverse(first));
       }},
      {"insert(at, single pass)",
       [](V& v, P first, P last, size_t at) {
         v.insert(At(v, at), SinglePass(first), SinglePass(last));
       }},
      {"assign(single pass)",
       [](V& v, P first, P last, size_t) {
         v.assign(SinglePass(first), SinglePass(last));
       }},
  };
}

bool SameElements(const Vec& v, const StdVec& model) {
  return v.size() == model.size() &&
         std::equal(v.begin(), v.end(), model.begin());
}

TEST(AliasingTest, InlinedVectorElementArguments) {
  const std::vector<VecValueCall<Vec>> calls = VecValueCalls<Vec>();
  const std::vector<VecValueCall<StdVec>> models = VecValueCalls<StdVec>();
  for (size_t row = 0; row < calls.size(); ++row) {
    const char* name = calls[row].name;
    ASSERT_STREQ(name, models[row].name);
    for (size_t n = 1; n <= 3 * kInline + 1; ++n) {
      for (const bool by_appends : {true, false}) {
        for (const size_t i : Picks(n)) {
          for (const size_t at : Picks(n + 1)) {
            Vec aliased = MakeVec(n, by_appends);
            Vec copied = MakeVec(n, by_appends);
            const std::string x = copied[i];
            StdVec model(copied.begin(), copied.end());
            calls[row].call(aliased, aliased[i], at);
            calls[row].call(copied, x, at);
            models[row].call(model, x, at);
            ASSERT_EQ(aliased, copied)
                << name << " n=" << n << " x=v[" << i << "] at=" << at
                << (by_appends ? " appended" : " ranged");
            ASSERT_TRUE(SameElements(copied, model)) << name;
          }
        }
      }
    }
  }
}

// The reported forms, through the vector's own reverse iterators: the whole
// vector, inline and on the heap.
TEST(AliasingTest, InlinedVectorAssignsItsOwnReverse) {
  for (size_t n = 1; n <= 3 * kInline + 1; ++n) {
    for (const bool by_appends : {true, false}) {
      Vec v = MakeVec(n, by_appends);
      const Vec& cv = v;
      StdVec want(v.rbegin(), v.rend());
      v.assign(v.rbegin(), v.rend());
      ASSERT_TRUE(SameElements(v, want)) << "rbegin n=" << n;
      std::reverse(want.begin(), want.end());
      v.assign(cv.crbegin(), cv.crend());
      ASSERT_TRUE(SameElements(v, want)) << "crbegin n=" << n;
    }
  }
  InlinedVector<int, 4> small = {1, 2, 3};
  small.assign(small.rbegin(), small.rend());
  EXPECT_EQ(small, (InlinedVector<int, 4>{3, 2, 1}));
}

TEST(AliasingTest, InlinedVectorRangesOfItself) {
  const std::vector<VecRangeCall<Vec>> calls = VecRangeCalls<Vec>();
  const std::vector<VecRangeCall<StdVec>> models = VecRangeCalls<StdVec>();
  for (size_t row = 0; row < calls.size(); ++row) {
    const char* name = calls[row].name;
    ASSERT_STREQ(name, models[row].name);
    for (size_t n = 1; n <= 3 * kInline + 1; ++n) {
      for (const bool by_appends : {true, false}) {
        for (const size_t lo : Picks(n + 1)) {
          for (const size_t hi : Picks(n + 1)) {
            if (hi < lo) continue;
            for (const size_t at : Picks(n + 1)) {
              Vec aliased = MakeVec(n, by_appends);
              Vec copied = MakeVec(n, by_appends);
              const StdVec range(copied.begin() + lo, copied.begin() + hi);
              StdVec model(copied.begin(), copied.end());
              calls[row].call(aliased, aliased.data() + lo, aliased.data() + hi,
                              at);
              calls[row].call(copied, range.data(), range.data() + range.size(),
                              at);
              models[row].call(model, range.data(), range.data() + range.size(),
                               at);
              ASSERT_EQ(aliased, copied)
                  << name << " n=" << n << " [" << lo << ", " << hi
                  << ") at=" << at << (by_appends ? " appended" : " ranged");
              ASSERT_TRUE(SameElements(copied, model)) << name;
            }
          }
        }
      }
    }
  }
}

// ---------------------------------------------------------------------
// The flat hash maps: one with its first element inline and byte-moved
// slots, one with string keys and values, looked up through views.

struct U64Keys {
  using Map = FlatHashMap<uint64_t, uint64_t>;
  using Key = uint64_t;
  using Mapped = uint64_t;
  // Values are never keys, so a value read as a key is a new key.
  static Key KeyOf(size_t k) { return k + 1; }
  static Mapped MappedOf(size_t k) { return 1000000 + k; }
  static Key Fresh() { return 999999; }
  static const Key& KeyFrom(const Mapped& v) { return v; }
};

// A string value that records its own destruction through a store the
// compiler keeps: a copy made from an element after it was moved away and
// destroyed comes out dead, in every build, even where the string's own
// bytes still read as they were.
struct Text {
  Text() = default;
  Text(std::string v) : s(std::move(v)) {}  // NOLINT(runtime/explicit)
  Text(const Text& o) : s(o.s), alive(o.alive) {}
  Text(Text&& o) noexcept : s(std::move(o.s)), alive(o.alive) {}
  Text& operator=(const Text&) = default;
  Text& operator=(Text&&) = default;
  ~Text() { *static_cast<volatile int*>(&alive) = 0; }

  bool operator==(const Text& o) const { return s == o.s && alive == o.alive; }
  friend std::ostream& operator<<(std::ostream& os, const Text& t) {
    return os << (t.alive == 1 ? "" : "dead ") << '"' << t.s << '"';
  }

  std::string s;
  int alive = 1;
};

struct StringKeys {
  using Map = FlatHashMap<std::string, Text, StringHash, StringEq>;
  using Key = std::string;
  using Mapped = Text;
  static Key KeyOf(size_t k) { return "key" + std::to_string(k); }
  // Short values stay in the string object, inside the slot: a view of one
  // dangles once the slot moves.
  static Mapped MappedOf(size_t k) { return "v" + std::to_string(k); }
  static Key Fresh() { return "fresh"; }
  static std::string_view KeyFrom(const Mapped& v) { return v.s; }
};

// Each call takes k, an element's key, x, an element's value, and kx, a key
// formed from x (x itself, or a view of its bytes): all three refer into the
// table in the aliased run. KX is the type of kx: what Keys::KeyFrom gives
// for the tables, the owned key for the model.
template <typename Keys, typename M, typename KX>
struct MapCall {
  using K = typename Keys::Key;
  using V = typename Keys::Mapped;
  const char* name;
  std::function<void(M& m, const K& fresh, const K& k, const V& x,
                     const KX& kx)>
      call;
};

template <typename Keys, typename M, typename KX>
std::vector<MapCall<Keys, M, KX>> MapCalls() {
  using K = typename Keys::Key;
  using V = typename Keys::Mapped;
  return {
      {"try_emplace(fresh, x)", [](M& m, const K& fresh, const K&, const V& x,
                                   const KX&) { m.try_emplace(fresh, x); }},
      {"try_emplace(kx)", [](M& m, const K&, const K&, const V&,
                             const KX& kx) { m.try_emplace(kx); }},
      {"operator[](kx)",
       [](M& m, const K&, const K&, const V&, const KX& kx) { m[kx]; }},
      {"try_emplace(kx, x)", [](M& m, const K&, const K&, const V& x,
                                const KX& kx) { m.try_emplace(kx, x); }},
      {"emplace(kx, x)", [](M& m, const K&, const K&, const V& x,
                            const KX& kx) { m.emplace(kx, x); }},
      {"erase(k)",
       [](M& m, const K&, const K& k, const V&, const KX&) { m.erase(k); }},
  };
}

// Elements 0..n-1; then `churn` times the oldest element is erased and a
// new one inserted, which leaves tombstones and, at some counts, a table
// without growth left whose next insert purges them in place or grows.
template <typename Keys, typename M>
void Fill(M& m, size_t n, size_t churn) {
  for (size_t k = 0; k < n + churn; ++k) {
    if (k >= n) m.erase(Keys::KeyOf(k - n));
    m.try_emplace(Keys::KeyOf(k), Keys::MappedOf(k));
  }
}

template <typename M>
std::map<typename M::key_type, typename M::value_type::second_type> Contents(
    const M& m) {
  return {m.begin(), m.end()};
}

// What an insert into the table does next.
enum class InsertState { kSmallGrows, kRoom, kGrows, kPurgesOrGrows };

template <typename M>
InsertState NextInsert(const M& m) {
  const CommonFields& c = m.common();
  if (c.capacity() <= 1) {
    return m.empty() ? InsertState::kRoom : InsertState::kSmallGrows;
  }
  if (c.growth_left() != 0) return InsertState::kRoom;
  return c.has_deleted() ? InsertState::kPurgesOrGrows : InsertState::kGrows;
}

template <typename Keys>
void CheckMapCalls() {
  using M = typename Keys::Map;
  using Model = std::map<typename Keys::Key, typename Keys::Mapped>;
  using KX = std::decay_t<decltype(Keys::KeyFrom(
      std::declval<const typename Keys::Mapped&>()))>;
  const std::vector<MapCall<Keys, M, KX>> calls = MapCalls<Keys, M, KX>();
  const std::vector<MapCall<Keys, Model, typename Keys::Key>> models =
      MapCalls<Keys, Model, typename Keys::Key>();
  std::map<InsertState, size_t> seen;
  std::vector<size_t> sizes;
  for (size_t n = 1; n <= 32; ++n) sizes.push_back(n);
  for (size_t n : {55, 56, 57, 111, 112, 113}) sizes.push_back(n);
  for (size_t row = 0; row < calls.size(); ++row) {
    const char* name = calls[row].name;
    ASSERT_STREQ(name, models[row].name);
    for (const size_t n : sizes) {
      for (const size_t churn : {size_t{0}, n, 3 * n + 1}) {
        Model before;
        Fill<Keys>(before, n, churn);
        std::vector<typename Keys::Key> keys;
        for (const auto& kv : before) keys.push_back(kv.first);
        for (const size_t i : Picks(n)) {
          M aliased;
          Fill<Keys>(aliased, n, churn);
          M copied;
          Fill<Keys>(copied, n, churn);
          auto model = before;
          ++seen[NextInsert(aliased)];
          const typename Keys::Key k = keys[i];
          const typename Keys::Mapped x = before.at(k);
          const typename Keys::Key kx(Keys::KeyFrom(x));
          // The arguments in the table; copies of them; and the copies on
          // the model, which takes kx as an owned key.
          auto& in = *aliased.find(k);
          calls[row].call(aliased, Keys::Fresh(), in.first, in.second,
                          Keys::KeyFrom(in.second));
          calls[row].call(copied, Keys::Fresh(), k, x, Keys::KeyFrom(x));
          models[row].call(model, Keys::Fresh(), k, x, kx);
          ASSERT_EQ(Contents(aliased), Contents(copied))
              << name << " n=" << n << " churn=" << churn << " element " << i;
          ASSERT_EQ(Contents(copied), model) << name;
        }
      }
    }
  }
  // The runs reach every kind of insert that moves the elements.
  EXPECT_GT(seen[InsertState::kSmallGrows], 0u);
  EXPECT_GT(seen[InsertState::kGrows], 0u);
  EXPECT_GT(seen[InsertState::kPurgesOrGrows], 0u);
}

TEST(AliasingTest, FlatHashMapOfIntegers) { CheckMapCalls<U64Keys>(); }

TEST(AliasingTest, FlatHashMapOfStrings) { CheckMapCalls<StringKeys>(); }

// ---------------------------------------------------------------------
// The B-tree map.

using Btree = btree_map<uint64_t, uint64_t>;
using StdMap = std::map<uint64_t, uint64_t>;

// Keys 10, 20, ..., 10n with values key + 5: a value read as a key lands
// just after its element, inside a leaf, where the insert shifts values.
// Ascending inserts leave full leaves behind; a shuffled order leaves
// leaves at every fill level, which inserts rebalance.
template <typename M>
void FillTree(M& m, size_t n, bool shuffled) {
  std::vector<uint64_t> keys;
  for (uint64_t k = 1; k <= n; ++k) keys.push_back(10 * k);
  if (shuffled) std::shuffle(keys.begin(), keys.end(), std::mt19937_64(n));
  for (const uint64_t k : keys) m.insert({k, k + 5});
}

// A call that takes x, a value of the tree, for a tree of n keys.
template <typename M>
struct BtreeCall {
  const char* name;
  std::function<void(M& m, size_t n, const uint64_t& x)> call;
};

template <typename M>
std::vector<BtreeCall<M>> BtreeCalls() {
  using X = const uint64_t&;
  return {
      {"try_emplace(1, x)", [](M& m, size_t, X x) { m.try_emplace(1, x); }},
      {"try_emplace(middle, x)",
       [](M& m, size_t n, X x) { m.try_emplace(10 * (n / 2) + 1, x); }},
      {"try_emplace(end, x)",
       [](M& m, size_t n, X x) { m.try_emplace(10 * n + 1, x); }},
      {"operator[](x)", [](M& m, size_t, X x) { m[x]; }},
      {"try_emplace(x, x)", [](M& m, size_t, X x) { m.try_emplace(x, x); }},
  };
}

TEST(AliasingTest, BtreeMap) {
  std::vector<size_t> sizes;
  for (size_t n = 1; n <= 48; ++n) sizes.push_back(n);
  for (size_t n : {64, 100, 150, 200, 240, 254, 255, 256, 257, 300, 600}) {
    sizes.push_back(n);
  }
  const std::vector<BtreeCall<Btree>> calls = BtreeCalls<Btree>();
  const std::vector<BtreeCall<StdMap>> models = BtreeCalls<StdMap>();
  for (size_t row = 0; row < calls.size(); ++row) {
    const char* name = calls[row].name;
    ASSERT_STREQ(name, models[row].name);
    for (const size_t n : sizes) {
      for (const bool shuffled : {false, true}) {
        for (const size_t i : Picks(n)) {
          Btree aliased;
          FillTree(aliased, n, shuffled);
          Btree copied;
          FillTree(copied, n, shuffled);
          StdMap model;
          FillTree(model, n, shuffled);
          const uint64_t key = 10 * (i + 1);
          const uint64_t x = key + 5;
          calls[row].call(aliased, n, aliased.find(key)->second);
          calls[row].call(copied, n, x);
          models[row].call(model, n, x);
          ASSERT_EQ(StdMap(aliased.begin(), aliased.end()),
                    StdMap(copied.begin(), copied.end()))
              << name << " n=" << n << " x of key " << key
              << (shuffled ? " shuffled" : " ascending");
          ASSERT_EQ(StdMap(copied.begin(), copied.end()), model) << name;
        }
      }
    }
  }
}

}  // namespace
}  // namespace container_internal
OLVT_NAMESPACE_END
}  // namespace olvt
