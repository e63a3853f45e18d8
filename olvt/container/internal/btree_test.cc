// The B-tree of 64-bit keys against std::map under long insert and lookup
// sequences, with the node invariants checked after each step; the node
// sizes and the root's growth through an allocator that records every
// allocation.
//
// Covers olvt/container/internal/btree.h and btree_map.h.

#include "olvt/container/internal/btree.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/container/internal/btree_map.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace container_internal {
namespace {

// Every allocation's address and size, so that frees can be matched.
struct AllocationLog {
  std::unordered_map<void*, size_t> live;
  std::vector<size_t> sizes;  // of every allocation, in order
  size_t live_bytes = 0;
  size_t mismatched_frees = 0;
};

template <typename T>
class RecordingAllocator {
 public:
  using value_type = T;
  explicit RecordingAllocator(AllocationLog* log) : log_(log) {}
  template <typename U>
  RecordingAllocator(const RecordingAllocator<U>& other)  // NOLINT
      : log_(other.log_) {}

  T* allocate(size_t n) {
    T* p = std::allocator<T>().allocate(n);
    log_->live[p] = n * sizeof(T);
    log_->sizes.push_back(n * sizeof(T));
    log_->live_bytes += n * sizeof(T);
    return p;
  }
  void deallocate(T* p, size_t n) {
    auto it = log_->live.find(p);
    if (it == log_->live.end() || it->second != n * sizeof(T)) {
      ++log_->mismatched_frees;
    } else {
      log_->live_bytes -= it->second;
      log_->live.erase(it);
    }
    std::allocator<T>().deallocate(p, n);
  }
  template <typename U>
  bool operator==(const RecordingAllocator<U>& o) const {
    return log_ == o.log_;
  }
  template <typename U>
  bool operator!=(const RecordingAllocator<U>& o) const {
    return log_ != o.log_;
  }

  AllocationLog* log_;
};

using Value = std::pair<const uint64_t, uint64_t>;
using Params = map_params<uint64_t, uint64_t, std::less<uint64_t>,
                          std::allocator<Value>, 256, false>;
using Tree = btree<Params>;
using Node = Tree::node_type;
using RecordedParams = map_params<uint64_t, uint64_t, std::less<uint64_t>,
                                  RecordingAllocator<Value>, 256, false>;
using RecordedTree = btree<RecordedParams>;

// The layout of the instance the library uses.
static_assert(Node::kNodeSlots == 15, "");
static_assert(Node::kValuesOffset == 16, "");
static_assert(Node::LeafSize(15) == 256, "");
static_assert(Node::LeafSize(1) == 32, "");
static_assert(Node::InternalSize() == 384, "");
static_assert(offsetof(Node, parent_) == 0, "");
static_assert(offsetof(Node, position_) == 8, "");
static_assert(offsetof(Node, start_) == 9, "");
static_assert(offsetof(Node, count_) == 10, "");
static_assert(offsetof(Node, max_count_) == 11, "");
static_assert(sizeof(Tree) == 24, "root, rightmost leaf and size");

// Walks the whole tree and checks every structural invariant; returns the
// number of values, or fails the test.
template <typename T>
struct Checker {
  using N = typename T::node_type;
  explicit Checker(const T& t) : tree(t) {}
  const T& tree;
  std::vector<const N*> leaves;
  int leaf_depth = -1;
  size_t values = 0;

  void Node(const N* n, int depth, const uint64_t* low, const uint64_t* high) {
    ASSERT_EQ(n->start(), 0);
    ASSERT_GE(n->count(), 1) << "no node stays empty";
    if (n->is_leaf()) {
      if (n == tree.root()) {
        const int m = n->max_count();
        ASSERT_TRUE(m == 1 || m == 2 || m == 4 || m == 8 || m == 15) << m;
      } else {
        ASSERT_EQ(n->max_count(), 15);
      }
      ASSERT_LE(n->count(), n->max_count());
    } else {
      ASSERT_EQ(n->max_count(), 0);
      ASSERT_LE(n->count(), 15);
    }
    for (int i = 0; i < n->count(); ++i) {
      if (i > 0) {
        ASSERT_LT(n->key(i - 1), n->key(i));
      }
      if (low != nullptr) {
        ASSERT_LT(*low, n->key(i));
      }
      if (high != nullptr) {
        ASSERT_LT(n->key(i), *high);
      }
    }
    values += static_cast<size_t>(n->count());
    if (n->is_leaf()) {
      if (leaf_depth < 0) leaf_depth = depth;
      ASSERT_EQ(depth, leaf_depth) << "all leaves are at one depth";
      leaves.push_back(n);
      return;
    }
    for (int i = 0; i <= n->count(); ++i) {
      const N* c = n->child(i);
      ASSERT_EQ(c->parent(), n);
      ASSERT_EQ(c->position(), i);
      const uint64_t* lo = i == 0 ? low : &n->key(i - 1);
      const uint64_t* hi = i == n->count() ? high : &n->key(i);
      Node(c, depth + 1, lo, hi);
      if (testing::Test::HasFatalFailure()) return;
    }
  }

  void Run() {
    if (tree.size() == 0) {
      ASSERT_EQ(tree.root(), T::EmptyNode());
      ASSERT_EQ(tree.rightmost(), T::EmptyNode());
      ASSERT_EQ(tree.begin(), tree.end());
      return;
    }
    const N* root = tree.root();
    ASSERT_TRUE(root->is_root());
    if (root->is_leaf()) {
      ASSERT_EQ(root->parent(), root);
    }
    Node(root, 0, nullptr, nullptr);
    if (testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(values, tree.size());
    ASSERT_EQ(tree.leftmost(), leaves.front());
    ASSERT_EQ(tree.rightmost(), leaves.back());
  }
};

template <typename T>
void CheckInvariants(const T& tree) {
  Checker<T>(tree).Run();
}

template <typename T>
std::vector<const typename T::node_type*> Leaves(const T& tree) {
  Checker<T> c(tree);
  c.Run();
  return c.leaves;
}

template <typename T>
void ExpectSameContents(const T& tree, const std::map<uint64_t, uint64_t>& m) {
  ASSERT_EQ(tree.size(), m.size());
  auto it = tree.begin();
  for (const auto& [k, v] : m) {
    ASSERT_NE(it, tree.end());
    ASSERT_EQ(it->first, k);
    ASSERT_EQ(it->second, v);
    ++it;
  }
  ASSERT_EQ(it, tree.end());
  // And backwards from the end.
  auto back = tree.end();
  for (auto r = m.rbegin(); r != m.rend(); ++r) {
    --back;
    ASSERT_EQ(back->first, r->first);
  }
  ASSERT_EQ(back, tree.begin());
}

template <typename T>
void ExpectSameLookups(T& tree, const std::map<uint64_t, uint64_t>& m,
                       uint64_t key) {
  const auto found = tree.find(key);
  const auto expected = m.find(key);
  if (expected == m.end()) {
    ASSERT_EQ(found, tree.end()) << key;
  } else {
    ASSERT_NE(found, tree.end()) << key;
    ASSERT_EQ(found->second, expected->second);
  }
  const auto lb = tree.lower_bound(key);
  const auto mlb = m.lower_bound(key);
  if (mlb == m.end()) {
    ASSERT_EQ(lb, tree.end()) << key;
  } else {
    ASSERT_EQ(lb->first, mlb->first) << key;
  }
  const auto ub = tree.upper_bound(key);
  const auto mub = m.upper_bound(key);
  if (mub == m.end()) {
    ASSERT_EQ(ub, tree.end()) << key;
    ASSERT_EQ(tree.internal_upper_bound(key).node(), nullptr);
  } else {
    ASSERT_EQ(ub->first, mub->first) << key;
  }
}

// Inserts every key in order into a tree and a std::map, comparing the
// results, the invariants and the lookups after each step.
void RunSequence(const std::vector<uint64_t>& keys, std::mt19937_64& rng,
                 bool check_every_step) {
  AllocationLog log;
  {
    RecordedTree tree{std::less<uint64_t>(), RecordingAllocator<Value>(&log)};
    std::map<uint64_t, uint64_t> model;
    for (size_t step = 0; step < keys.size(); ++step) {
      const uint64_t key = keys[step];
      const uint64_t value = rng();
      const auto [it, inserted] = tree.insert_unique(key, key, value);
      const auto [mit, minserted] = model.insert({key, value});
      ASSERT_EQ(inserted, minserted) << step;
      ASSERT_EQ(it->first, key);
      ASSERT_EQ(it->second, mit->second) << "an existing value is kept";
      if (check_every_step || step + 1 == keys.size()) {
        CheckInvariants(tree);
        if (testing::Test::HasFatalFailure()) return;
        for (int probe = 0; probe < 4; ++probe) {
          ExpectSameLookups(tree, model, keys[rng() % (step + 1)] + probe - 1);
          ExpectSameLookups(tree, model, rng());
        }
      }
    }
    ExpectSameContents(tree, model);
    for (const auto& [k, v] : model) {
      ExpectSameLookups(tree, model, k);
      ExpectSameLookups(tree, model, k + 1);
    }
    ASSERT_GT(log.live_bytes, 0u);
  }
  EXPECT_EQ(log.live_bytes, 0u) << "the destructor frees every node";
  EXPECT_TRUE(log.live.empty());
  EXPECT_EQ(log.mismatched_frees, 0u) << "frees use the allocation's size";
}

TEST(Btree, RandomKeysAgainstStdMap) {
  std::mt19937_64 rng(6107);
  for (uint64_t range : {uint64_t{50}, uint64_t{1000}, uint64_t{1} << 40}) {
    std::vector<uint64_t> keys(4000);
    for (uint64_t& k : keys) k = rng() % range;
    RunSequence(keys, rng, /*check_every_step=*/true);
    if (HasFatalFailure()) return;
  }
}

TEST(Btree, OrderedAndPatternedKeysAgainstStdMap) {
  std::mt19937_64 rng(15);
  std::vector<std::vector<uint64_t>> sequences(6);
  for (uint64_t i = 0; i < 3000; ++i) {
    sequences[0].push_back(i);                           // ascending
    sequences[1].push_back(3000 - i);                    // descending
    sequences[2].push_back(i % 2 ? i : 10000 - i);       // both ends inward
    sequences[3].push_back((i * 7919) % 3001);           // a permutation
    sequences[4].push_back((i % 100) * 1000 + i / 100);  // interleaved runs
    sequences[5].push_back(1500 + (i % 2 ? i / 2 : -(i / 2)));  // outward
  }
  for (const auto& keys : sequences) {
    RunSequence(keys, rng, /*check_every_step=*/true);
    if (HasFatalFailure()) return;
  }
}

TEST(Btree, ManyKeysAgainstStdMap) {
  std::mt19937_64 rng(100000);
  std::vector<uint64_t> keys(200000);
  for (uint64_t& k : keys) k = rng() % 300000;
  RunSequence(keys, rng, /*check_every_step=*/false);
}

// Inserting 1, 2, 3, 5 and 9 elements grows the root leaf to room for 1, 2,
// 4, 8 and 15 values; the 16th makes an internal root over two leaves.
TEST(Btree, RootLeafGrowsThenSplits) {
  AllocationLog log;
  RecordedTree tree{std::less<uint64_t>(), RecordingAllocator<Value>(&log)};
  const std::map<int, int> capacity_after = {{1, 1}, {2, 2}, {3, 4},  {4, 4},
                                             {5, 8}, {8, 8}, {9, 15}, {15, 15}};
  for (uint64_t i = 1; i <= 15; ++i) {
    tree.insert_unique(i * 10, i * 10, i);
    const auto c = capacity_after.find(static_cast<int>(i));
    if (c != capacity_after.end()) {
      EXPECT_TRUE(tree.root()->is_leaf());
      EXPECT_EQ(tree.root()->max_count(), c->second) << i;
    }
    CheckInvariants(tree);
  }
  EXPECT_EQ(log.sizes, (std::vector<size_t>{32, 48, 80, 144, 256}));
  EXPECT_EQ(log.live_bytes, 256u);
  tree.insert_unique(160, 160, 16);
  CheckInvariants(tree);
  ASSERT_TRUE(tree.root()->is_internal());
  EXPECT_EQ(tree.root()->count(), 1);
  EXPECT_EQ(log.sizes, (std::vector<size_t>{32, 48, 80, 144, 256, 384, 256}));
  EXPECT_EQ(log.live_bytes, 256u + 384 + 256);
  // The root's parent is the leftmost leaf, the old root.
  EXPECT_EQ(tree.root()->parent(), tree.leftmost());
  EXPECT_EQ(tree.leftmost()->count(), 14);
  EXPECT_EQ(tree.rightmost()->count(), 1);
}

// Ascending keys: a full rightmost leaf splits into itself and an empty
// new leaf that takes the new key, so the leaves behind stay full.
TEST(Btree, AscendingKeysLeaveFullLeavesBehind) {
  Tree tree;
  for (uint64_t i = 0; i < 15; ++i) tree.insert_unique(i, i, 0);
  tree.insert_unique(15, 15, 0);
  EXPECT_EQ(tree.rightmost()->count(), 1) << "the new leaf started empty";
  for (uint64_t i = 16; i < 3000; ++i) {
    const Node* before = tree.rightmost();
    tree.insert_unique(i, i, 0);
    if (tree.rightmost() != before) {
      EXPECT_EQ(tree.rightmost()->count(), 1) << i;
      EXPECT_EQ(before->count(), 14) << i;
    }
  }
  const auto leaves = Leaves(tree);
  for (size_t i = 0; i + 2 < leaves.size(); ++i) {
    EXPECT_EQ(leaves[i]->count(), 15) << i;
  }
}

// The leaves of a two-leaf tree: (left count, separator, right count).
struct TwoLeaves {
  int left;
  uint64_t separator;
  int right;
  bool operator==(const TwoLeaves& o) const {
    return left == o.left && separator == o.separator && right == o.right;
  }
};
std::ostream& operator<<(std::ostream& os, const TwoLeaves& t) {
  return os << "{" << t.left << ", " << t.separator << ", " << t.right << "}";
}
TwoLeaves Shape(const Tree& tree) {
  const Node* root = tree.root();
  EXPECT_TRUE(root->is_internal());
  EXPECT_EQ(root->count(), 1);
  return {root->child(0)->count(), root->key(0), root->child(1)->count()};
}

// A split in the middle of a full root leaf gives the new right leaf half
// of the values (15 / 2), and the insertion stays on the left.
TEST(Btree, MiddleSplitHalves) {
  Tree tree;
  for (uint64_t k = 10; k <= 150; k += 10) tree.insert_unique(k, k, 0);
  tree.insert_unique(75, 75, 0);  // position 7
  EXPECT_EQ(Shape(tree), (TwoLeaves{8, 80, 7}));
  CheckInvariants(tree);
}

// A split at the front leaves the old node with only the new value.
TEST(Btree, FrontSplitMovesAllButOne) {
  Tree tree;
  for (uint64_t k = 10; k <= 150; k += 10) tree.insert_unique(k, k, 0);
  tree.insert_unique(5, 5, 0);  // position 0
  EXPECT_EQ(Shape(tree), (TwoLeaves{1, 10, 14}));
  CheckInvariants(tree);
}

// Inserting at the end of a full leaf whose left sibling has one free
// place moves one value left (no halving at the end) instead of splitting.
TEST(Btree, EndInsertRebalancesLeftWithoutHalving) {
  Tree tree;
  for (uint64_t k = 0; k < 16; ++k) tree.insert_unique(k, k, 0);
  EXPECT_EQ(Shape(tree), (TwoLeaves{14, 14, 1}));
  for (uint64_t k = 16; k < 30; ++k) tree.insert_unique(k, k, 0);
  EXPECT_EQ(Shape(tree), (TwoLeaves{14, 14, 15}));
  tree.insert_unique(30, 30, 0);
  EXPECT_EQ(Shape(tree), (TwoLeaves{15, 15, 15}));
  CheckInvariants(tree);
}

// Inserting at the front of a full leaf whose right sibling has one free
// place moves one value right (no halving at the front).
TEST(Btree, FrontInsertRebalancesRightWithoutHalving) {
  Tree tree;
  for (uint64_t k = 1000; k > 985; --k) tree.insert_unique(k, k, 0);
  tree.insert_unique(985, 985, 0);
  EXPECT_EQ(Shape(tree), (TwoLeaves{1, 986, 14}));
  for (uint64_t k = 984; k > 970; --k) tree.insert_unique(k, k, 0);
  EXPECT_EQ(Shape(tree), (TwoLeaves{15, 986, 14}));
  tree.insert_unique(970, 970, 0);
  EXPECT_EQ(Shape(tree), (TwoLeaves{15, 985, 15}));
  CheckInvariants(tree);
}

// Inserting in the middle of a full leaf moves half of the left sibling's
// free room: 5 values when the sibling holds 5.
TEST(Btree, MiddleInsertRebalancesHalfTheRoom) {
  Tree tree;
  for (uint64_t k = 10000; k >= 9860; k -= 10) tree.insert_unique(k, k, 0);
  tree.insert_unique(9850, 9850, 0);
  EXPECT_EQ(Shape(tree), (TwoLeaves{1, 9860, 14}));
  tree.insert_unique(9875, 9875, 0);
  for (uint64_t k = 9810; k <= 9840; k += 10) tree.insert_unique(k, k, 0);
  EXPECT_EQ(Shape(tree), (TwoLeaves{5, 9860, 15}));
  const auto [it, inserted] = tree.insert_unique(9935, 9935, 0);  // position 8
  EXPECT_EQ(Shape(tree), (TwoLeaves{10, 9900, 11}));
  EXPECT_EQ(it.node(), tree.root()->child(1));
  EXPECT_EQ(it.position(), 3);
  CheckInvariants(tree);
}

// btree_node::split on its own: a full leaf split in the middle into a
// fresh sibling leaves a valid tree with the same contents.
TEST(Btree, SplitOfAFullLeafKeepsTheTreeValid) {
  Tree tree;
  for (uint64_t k = 0; k < 31; ++k) tree.insert_unique(k, k, k);
  Node* root = tree.root();
  ASSERT_EQ(root->count(), 1);  // [0..14] 15 [16..30]
  Node* full = root->child(0);
  ASSERT_EQ(full->count(), 15);
  std::allocator<Value> alloc;
  Node* dest = Node::InitLeaf(Node::AllocateNode(Node::LeafSize(15), &alloc), 1,
                              root, 15);
  // g++ follows split() into its branch for internal nodes, dead for this
  // leaf, and checks the child pointers it would write against the leaf's
  // 256 bytes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
  full->split(7, dest, &alloc);
#pragma GCC diagnostic pop
  EXPECT_EQ(full->count(), 7);
  EXPECT_EQ(dest->count(), 7);
  EXPECT_EQ(root->count(), 2);
  EXPECT_EQ(root->key(0), 7u);
  EXPECT_EQ(root->key(1), 15u);
  EXPECT_EQ(root->child(2)->position(), 2);
  CheckInvariants(tree);
  uint64_t expected = 0;
  for (const auto& [k, v] : tree) EXPECT_EQ(k, expected++);
  EXPECT_EQ(expected, 31u);
}

TEST(Btree, InsertingAnExistingKeyChangesNothing) {
  Tree tree;
  for (uint64_t i = 0; i < 100; ++i) tree.insert_unique(i * 2, i * 2, i);
  for (uint64_t i = 0; i < 100; ++i) {
    const auto [it, inserted] = tree.insert_unique(i * 2, i * 2, 999);
    EXPECT_FALSE(inserted);
    EXPECT_EQ(it->first, i * 2);
    EXPECT_EQ(it->second, i);
  }
  EXPECT_EQ(tree.size(), 100u);
}

TEST(Btree, BoundsAtTheEdges) {
  Tree tree;
  EXPECT_EQ(tree.upper_bound(0), tree.end());
  EXPECT_EQ(tree.lower_bound(0), tree.end());
  EXPECT_EQ(tree.find(0), tree.end());
  EXPECT_EQ(tree.begin(), tree.end());
  for (uint64_t i = 1; i <= 500; ++i) tree.insert_unique(i * 3, i * 3, i);
  // upper_bound of the largest key is the end.
  EXPECT_EQ(tree.upper_bound(1500), tree.end());
  EXPECT_EQ(tree.internal_upper_bound(1500).node(), nullptr);
  EXPECT_EQ(tree.upper_bound(~uint64_t{0}), tree.end());
  EXPECT_EQ(tree.upper_bound(0), tree.begin());
  EXPECT_EQ(tree.lower_bound(3), tree.begin());
  // The floor of an address: upper_bound, then one step back.
  auto it = tree.upper_bound(1000);
  --it;
  EXPECT_EQ(it->first, 999u);
  // Stepping back from the first element stays there.
  auto first = tree.begin();
  --first;
  EXPECT_EQ(first, tree.begin());
  EXPECT_EQ(first->first, 3u);
  // Stepping back from the end reaches the last element.
  auto last = tree.end();
  --last;
  EXPECT_EQ(last->first, 1500u);
}

TEST(Btree, CopyMoveSwapAndClear) {
  Tree a;
  for (uint64_t i = 0; i < 1000; ++i)
    a.insert_unique(i * 7 % 1009, i * 7 % 1009, i);
  Tree b = a;
  CheckInvariants(b);
  EXPECT_EQ(b.size(), a.size());
  EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end()));
  Tree c = std::move(a);
  EXPECT_EQ(a.size(), 0u);
  CheckInvariants(a);
  CheckInvariants(c);
  EXPECT_EQ(c.size(), 1000u);
  a.insert_unique(5, 5, 5);
  a.swap(c);
  EXPECT_EQ(a.size(), 1000u);
  EXPECT_EQ(c.size(), 1u);
  c = a;
  EXPECT_EQ(c.size(), 1000u);
  c.clear();
  CheckInvariants(c);
  EXPECT_EQ(c.begin(), c.end());
  c.insert_unique(1, 1, 1);
  EXPECT_EQ(c.size(), 1u);
}

TEST(BtreeMap, MapOperations) {
  btree_map<uint64_t, uint64_t> m;
  EXPECT_TRUE(m.empty());
  EXPECT_TRUE(m.insert({0x400000, 1}).second);
  EXPECT_FALSE(m.insert({0x400000, 2}).second);
  m[0x7f0000] = 3;
  m.try_emplace(0x500000, 2);
  EXPECT_EQ(m.size(), 3u);
  EXPECT_EQ(m.find(0x400000)->second, 1u);
  EXPECT_TRUE(m.contains(0x500000));
  EXPECT_EQ(m.count(0x600000), 0u);
  const uint64_t address = 0x512345;
  auto it = m.upper_bound(address);
  ASSERT_NE(it, m.begin());
  --it;
  EXPECT_EQ(it->second, 2u);
  std::vector<uint64_t> keys;
  for (const auto& [k, v] : m) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<uint64_t>{0x400000, 0x500000, 0x7f0000}));
  const auto& cm = m;
  EXPECT_EQ(cm.lower_bound(0x500001)->first, 0x7f0000u);
}

}  // namespace
}  // namespace container_internal
OLVT_NAMESPACE_END
}  // namespace olvt
