// The Cord B-tree on raw nodes. The main oracle is a std::string model:
// a seeded random sequence of edits (bytes and nodes at both ends, merged
// trees, sub-trees, suffix removal, append buffers, rebuilds) is checked
// after every step against the model, against an independent walk of the
// tree's structure and IsValid with exhaustive validation, and against
// every copy of the tree taken before the step, which must be unchanged.
// Fixed shapes pin down the node layouts the editing rules produce;
// IsValid and Dump texts are compared exactly, the dump's node addresses
// against glibc's printf "%p".

#include "olvt/strings/internal/cord_rep_btree.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/base/testing/stderr_capture.h"
#include "olvt/strings/internal/cord_internal.h"
#include "olvt/strings/internal/cord_rep_flat.h"
#include "olvt/strings/testing/cord_rep_makers.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace cord_internal {
namespace {

using base_internal::StderrCapture;
using Btree = CordRepBtree;

// ---------------------------------------------------------------------------
// An independent reading of trees

// Bytes of a data edge, read from the node layout directly.
std::string_view RawEdgeBytes(const CordRep* rep) {
  size_t start = 0;
  const CordRep* base = rep;
  if (rep->tag == SUBSTRING) {
    start = static_cast<const CordRepSubstring*>(rep)->start;
    base = static_cast<const CordRepSubstring*>(rep)->child;
  }
  const char* data = base->tag == EXTERNAL
                         ? static_cast<const CordRepExternal*>(base)->base
                         : reinterpret_cast<const char*>(base) + kFlatOverhead;
  return std::string_view(data + start, rep->length);
}

void AppendBytes(const CordRep* rep, std::string* out) {
  if (rep->tag == BTREE) {
    for (const CordRep* edge : rep->btree()->Edges()) AppendBytes(edge, out);
  } else {
    out->append(RawEdgeBytes(rep));
  }
}

std::string Flatten(const CordRep* rep) {
  std::string out;
  if (rep != nullptr) AppendBytes(rep, &out);
  return out;
}

int32_t Count(const CordRep* rep) { return rep->refcount.load() / 2; }

// The structural rules, checked without the library's own validator:
// heights step down by one, every node has an edge, no edge is empty,
// lengths add up, a substring's child is a flat or external node inside
// which it lies, and a flat fits its capacity.
testing::AssertionResult CheckDataEdge(const CordRep* rep) {
  if (rep->length == 0) return testing::AssertionFailure() << "empty edge";
  if (rep->tag == SUBSTRING) {
    const CordRepSubstring* sub = static_cast<const CordRepSubstring*>(rep);
    const CordRep* child = sub->child;
    if (!child->IsFlat() && !child->IsExternal()) {
      return testing::AssertionFailure()
             << "substring over tag " << int{child->tag};
    }
    if (sub->start + sub->length > child->length) {
      return testing::AssertionFailure() << "substring out of its child";
    }
    return testing::AssertionSuccess();
  }
  if (rep->IsFlat()) {
    if (rep->length > rep->flat()->Capacity()) {
      return testing::AssertionFailure() << "flat over capacity";
    }
    return testing::AssertionSuccess();
  }
  if (rep->IsExternal()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "not a data edge: " << int{rep->tag};
}

testing::AssertionResult CheckNode(const CordRep* rep) {
  if (rep->tag != BTREE) return CheckDataEdge(rep);
  const Btree* tree = rep->btree();
  if (tree->height() > Btree::kMaxHeight) {
    return testing::AssertionFailure() << "height " << tree->height();
  }
  if (tree->size() == 0) return testing::AssertionFailure() << "no edges";
  size_t sum = 0;
  for (const CordRep* edge : tree->Edges()) {
    if (tree->height() > 0) {
      if (edge->tag != BTREE || edge->btree()->height() != tree->height() - 1) {
        return testing::AssertionFailure() << "bad child height";
      }
    } else if (edge->tag == BTREE) {
      return testing::AssertionFailure() << "tree under a leaf";
    }
    testing::AssertionResult child = CheckNode(edge);
    if (!child) return child;
    sum += edge->length;
  }
  if (sum != tree->length) {
    return testing::AssertionFailure()
           << "length " << tree->length << " vs edges " << sum;
  }
  return testing::AssertionSuccess();
}

// Structure, the library's exhaustive validation, and content.
testing::AssertionResult CheckTree(const CordRep* rep,
                                   const std::string& expected) {
  if (rep == nullptr) {
    if (expected.empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "null tree, expected bytes";
  }
  testing::AssertionResult shape = CheckNode(rep);
  if (!shape) return shape;
  if (rep->tag == BTREE) {
    SetCordBtreeExhaustiveValidation(true);
    if (!Btree::IsValid(rep->btree(), true) ||
        !Btree::IsValid(rep->btree(), false)) {
      return testing::AssertionFailure() << "IsValid failed";
    }
  }
  if (rep->length != expected.size()) {
    return testing::AssertionFailure()
           << "length " << rep->length << " vs " << expected.size();
  }
  if (Flatten(rep) != expected) {
    return testing::AssertionFailure() << "content differs";
  }
  return testing::AssertionSuccess();
}

// A tree of the given bytes built from edges of the given sizes.
Btree* TreeOfEdges(const std::string& bytes, size_t edge_size) {
  Btree* tree = nullptr;
  for (size_t i = 0; i < bytes.size(); i += edge_size) {
    CordRep* edge = MakeTestFlat(std::string_view(bytes).substr(i, edge_size));
    tree = tree == nullptr ? Btree::Create(edge) : Btree::Append(tree, edge);
  }
  return tree;
}

std::string Letters(size_t n, uint32_t seed = 1) {
  std::mt19937 rng(seed);
  std::string s(n, ' ');
  for (char& c : s) c = static_cast<char>('a' + rng() % 26);
  return s;
}

// ---------------------------------------------------------------------------
// The seeded random-edit test

class RandomEditTest : public testing::TestWithParam<uint32_t> {
 protected:
  struct Copy {
    CordRep* rep;
    std::string bytes;
  };

  void TearDown() override {
    CordRep::Unref(root_);
    for (Copy& copy : copies_) CordRep::Unref(copy.rep);
  }

  size_t Uniform(size_t n) { return n == 0 ? 0 : rng_() % n; }
  bool Chance(int percent) { return Uniform(100) < size_t(percent); }

  std::string RandomBytes(size_t n) {
    std::string s(n, ' ');
    for (char& c : s) c = static_cast<char>(' ' + Uniform(95));
    return s;
  }

  size_t RandomSize() {
    switch (Uniform(4)) {
      case 0:
        return 1 + Uniform(16);
      case 1:
        return 1 + Uniform(200);
      case 2:
        return 1 + Uniform(4200);
      default:
        return 1 + Uniform(12000);
    }
  }

  // A data edge over the given bytes: a flat, an external node, or a
  // substring of a larger flat or external node.
  CordRep* RandomDataEdge(const std::string& bytes) {
    // Flats hold at most 4083 bytes; longer edges are external.
    const bool fits = bytes.size() + 10 <= kMaxFlatLength;
    switch (Uniform(4)) {
      case 0:
        if (!fits) return MakeTestExternal(bytes);
        return MakeTestFlat(bytes, Uniform(40));
      case 1:
        return MakeTestExternal(bytes);
      default: {
        const std::string pad_front = RandomBytes(Uniform(5));
        const std::string padded = pad_front + bytes + RandomBytes(Uniform(5));
        CordRep* child = fits && Chance(50)
                             ? static_cast<CordRep*>(MakeTestFlat(padded))
                             : static_cast<CordRep*>(MakeTestExternal(padded));
        return MakeTestSubstring(child, pad_front.size(), bytes.size());
      }
    }
  }

  // Another tree holding bytes, sometimes also held as a live copy so
  // that it reaches the edit shared.
  Btree* RandomTree(const std::string& bytes) {
    Btree* tree = nullptr;
    size_t i = 0;
    while (i < bytes.size()) {
      const size_t n = std::min(bytes.size() - i, 1 + Uniform(300));
      CordRep* edge = RandomDataEdge(bytes.substr(i, n));
      tree = tree == nullptr ? Btree::Create(edge) : Btree::Append(tree, edge);
      i += n;
    }
    if (Chance(40)) copies_.push_back({CordRep::Ref(tree), bytes});
    return tree;
  }

  // The root as a tree, for the editing calls.
  Btree* RootTree() {
    if (root_ == nullptr) {
      root_ = Btree::Create(MakeTestFlat(RandomBytes(1)));
      model_ = std::string(RawEdgeBytes(root_->btree()->Edge(Btree::kFront)));
    } else if (root_->tag != BTREE) {
      root_ = Btree::Create(root_);
    }
    return root_->btree();
  }

  void AppendData(bool back) {
    const std::string data = RandomBytes(RandomSize());
    Btree* tree = RootTree();
    size_t extra = 0;
    if (Chance(50)) extra = AppendExtraCapacity(tree->length, data.size());
    if (back) {
      root_ = Btree::Append(tree, data, extra);
      model_ += data;
    } else {
      root_ = Btree::Prepend(tree, data, extra);
      model_ = data + model_;
    }
  }

  void AddNode(bool back) {
    const std::string data = RandomBytes(1 + Uniform(Chance(80) ? 64 : 5000));
    CordRep* rep = Chance(30) ? static_cast<CordRep*>(RandomTree(data))
                              : RandomDataEdge(data);
    Btree* tree = RootTree();
    if (back) {
      root_ = Btree::Append(tree, rep);
      model_ += data;
    } else {
      root_ = Btree::Prepend(tree, rep);
      model_ = data + model_;
    }
  }

  void Merge() {
    const std::string data = RandomBytes(RandomSize() * (1 + Uniform(4)));
    Btree* other = RandomTree(data);
    Btree* tree = RootTree();
    if (Chance(50)) {
      root_ = Btree::MergeTrees(tree, other);
      model_ += data;
    } else {
      root_ = Btree::MergeTrees(other, tree);
      model_ = data + model_;
    }
  }

  // Offsets near edge boundaries are where the slicing code turns, so
  // half of them are taken from the tree's own edge boundaries.
  size_t RandomOffset(size_t limit) {
    if (root_ != nullptr && root_->tag == BTREE && Chance(50)) {
      std::vector<size_t> boundaries;
      CordRepBtreeNavigator nav;
      size_t pos = 0;
      for (CordRep* e = nav.InitFirst(root_->btree()); e != nullptr;
           e = nav.Next()) {
        pos += e->length;
        boundaries.push_back(pos);
      }
      size_t b = boundaries[Uniform(boundaries.size())];
      b = b + Uniform(3) - 1;
      return std::min(b, limit);
    }
    return Uniform(limit + 1);
  }

  void SubTree() {
    if (root_ == nullptr || root_->tag != BTREE) return;
    const size_t offset = RandomOffset(model_.size());
    const size_t n =
        std::min(model_.size() - offset, RandomOffset(model_.size()));
    CordRep* sub = root_->btree()->SubTree(offset, n);
    const std::string expected = model_.substr(offset, n);
    EXPECT_TRUE(CheckTree(sub, expected)) << offset << "+" << n;
    if (Chance(60)) {
      CordRep::Unref(root_);
      root_ = sub;
      model_ = expected;
    } else if (sub != nullptr) {
      copies_.push_back({sub, expected});
    }
  }

  void RemoveSuffix() {
    if (root_ == nullptr || root_->tag != BTREE) return;
    const size_t n = model_.size() - RandomOffset(model_.size());
    root_ = Btree::RemoveSuffix(root_->btree(), n);
    model_.resize(model_.size() - std::min(n, model_.size()));
  }

  void ExtractAppendBuffer() {
    if (root_ == nullptr || root_->tag != BTREE) return;
    const size_t extra = Uniform(4) == 0 ? 0 : Uniform(200);
    Btree::ExtractResult result =
        Btree::ExtractAppendBuffer(root_->btree(), extra);
    root_ = result.tree;
    if (result.extracted == nullptr) return;
    CordRepFlat* flat = result.extracted;
    EXPECT_TRUE(CordRep::IsPrivate(flat));
    EXPECT_GE(flat->Capacity() - flat->length, extra);
    ASSERT_GE(model_.size(), flat->length);
    const std::string tail = model_.substr(model_.size() - flat->length);
    EXPECT_EQ(std::string(flat->Data(), flat->length), tail);
    model_.resize(model_.size() - flat->length);
    if (Chance(50)) {
      // Fill the spare room and put the flat back, as an append would.
      const std::string more =
          RandomBytes(Uniform(flat->Capacity() - flat->length + 1));
      std::memcpy(flat->Data() + flat->length, more.data(), more.size());
      flat->length += more.size();
      model_ += tail + more;
      if (root_ == nullptr) {
        root_ = flat;
      } else {
        root_ = Btree::Append(RootTree(), flat);
      }
    } else {
      CordRep::Unref(flat);
    }
  }

  void AppendBuffer() {
    if (root_ == nullptr || root_->tag != BTREE || !CordRep::IsPrivate(root_)) {
      return;
    }
    Span<char> buffer = root_->btree()->GetAppendBuffer(1 + Uniform(100));
    const std::string data = RandomBytes(buffer.size());
    if (buffer.size() != 0)
      std::memcpy(buffer.data(), data.data(), data.size());
    model_ += data;
  }

  void Rebuild() {
    if (root_ == nullptr || root_->tag != BTREE) return;
    root_ = Btree::Rebuild(root_->btree());
  }

  void TakeCopy() {
    if (root_ != nullptr) copies_.push_back({CordRep::Ref(root_), model_});
  }

  void DropCopy() {
    if (copies_.empty()) return;
    const size_t i = Uniform(copies_.size());
    CordRep::Unref(copies_[i].rep);
    copies_.erase(copies_.begin() + static_cast<ptrdiff_t>(i));
  }

  // Read-only calls, compared with the model.
  void Reads() {
    if (root_ == nullptr || root_->tag != BTREE) return;
    Btree* tree = root_->btree();
    const size_t offset = RandomOffset(model_.size() - 1);
    const size_t n =
        std::min(model_.size() - offset, 1 + RandomOffset(model_.size()));
    EXPECT_EQ(tree->GetCharacter(offset), model_[offset]);
    std::string_view fragment;
    if (tree->IsFlat(offset, n, &fragment)) {
      EXPECT_EQ(fragment, std::string_view(model_).substr(offset, n));
    }
    // Prefix and suffix copies.
    Btree::CopyResult prefix = tree->CopyPrefix(n, Chance(50));
    EXPECT_TRUE(CheckTree(prefix.edge, model_.substr(0, n)));
    EXPECT_EQ(prefix.height,
              prefix.edge->tag == BTREE ? prefix.edge->btree()->height() : -1);
    CordRep::Unref(prefix.edge);
    Btree::CopyResult suffix = tree->CopySuffix(offset);
    EXPECT_TRUE(CheckTree(suffix.edge, model_.substr(offset)));
    EXPECT_EQ(suffix.height,
              suffix.edge->tag == BTREE ? suffix.edge->btree()->height() : -1);
    CordRep::Unref(suffix.edge);

    // A reader that reads sub-trees between chunks, against the model:
    // `pos` is where the unread part of the current chunk starts.
    CordRepBtreeReader reader;
    std::string_view chunk = reader.Init(tree);
    size_t pos = 0;
    const std::string_view model(model_);
    while (true) {
      ASSERT_EQ(chunk, model.substr(pos, chunk.size()));
      ASSERT_EQ(reader.remaining(), model.size() - pos - chunk.size());
      if (pos == model.size()) break;
      if (Chance(30)) {
        const size_t len =
            1 + Uniform(std::min<size_t>(model.size() - pos, 9000));
        CordRep* read = nullptr;
        chunk = reader.Read(len, chunk.size(), read);
        EXPECT_TRUE(CheckTree(read, model_.substr(pos, len)))
            << pos << "+" << len;
        CordRep::Unref(read);
        pos += len;
      } else {
        if (reader.remaining() == 0) break;
        pos += chunk.size();
        chunk = reader.Next();
      }
    }

    // A navigator skip from the first edge.
    CordRepBtreeNavigator nav;
    nav.InitFirst(tree);
    const CordRepBtreeNavigator::Position skip = nav.Skip(offset);
    ASSERT_NE(skip.edge, nullptr);
    EXPECT_EQ(RawEdgeBytes(skip.edge)[skip.n], model_[offset]);
    EXPECT_EQ(nav.Current(), skip.edge);
  }

  void CheckAll() {
    ASSERT_TRUE(CheckTree(root_, model_));
    for (const Copy& copy : copies_) {
      ASSERT_TRUE(CheckTree(copy.rep, copy.bytes)) << "a live copy changed";
    }
  }

  std::mt19937 rng_{GetParam()};
  CordRep* root_ = nullptr;
  std::string model_;
  std::vector<Copy> copies_;
};

TEST_P(RandomEditTest, MatchesStringModel) {
  constexpr int kSteps = 1500;
  constexpr size_t kMaxModel = 96 * 1024;
  for (int step = 0; step < kSteps; ++step) {
    SCOPED_TRACE(step);
    const bool big = model_.size() > kMaxModel;
    switch (Uniform(big ? 3 : 16)) {
      case 0:
        RemoveSuffix();
        break;
      case 1:
        SubTree();
        break;
      case 2:
        ExtractAppendBuffer();
        break;
      case 3:
        AppendData(true);
        break;
      case 4:
        AppendData(false);
        break;
      case 5:
      case 6:
        AddNode(true);
        break;
      case 7:
      case 8:
        AddNode(false);
        break;
      case 9:
        Merge();
        break;
      case 10:
        AppendBuffer();
        break;
      case 11:
        Rebuild();
        break;
      case 12:
        TakeCopy();
        break;
      case 13:
        DropCopy();
        break;
      default:
        Reads();
        break;
    }
    while (copies_.size() > 4) DropCopy();
    CheckAll();
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomEditTest,
                         testing::Values(1u, 2u, 3u, 20260101u, 777u));

// ---------------------------------------------------------------------------
// Building shapes

TEST(CordRepBtreeTest, NewOverEdgesAndTrees) {
  Btree* leaf = Btree::New(MakeTestFlat("abc"));
  EXPECT_EQ(leaf->height(), 0);
  EXPECT_EQ(leaf->size(), 1u);
  EXPECT_EQ(leaf->length, 3u);
  Btree* node = Btree::New(leaf);
  EXPECT_EQ(node->height(), 1);
  EXPECT_EQ(node->length, 3u);
  Btree* pair = Btree::New(node, Btree::New(Btree::New(MakeTestFlat("de"))));
  EXPECT_EQ(pair->height(), 2);
  EXPECT_TRUE(CheckTree(pair, "abcde"));
  // Create passes a tree through and wraps a data edge.
  EXPECT_EQ(Btree::Create(pair), pair);
  CordRep::Unref(pair);
}

TEST(CordRepBtreeTest, ThirtyThousandBytesFillSixFlatLeaves) {
  const std::string data = Letters(30000);
  Btree* tree = Btree::Create(MakeTestFlat(data.substr(0, kMaxFlatLength)));
  tree = Btree::Append(tree, std::string_view(data).substr(kMaxFlatLength));
  ASSERT_TRUE(CheckTree(tree, data));
  ASSERT_EQ(tree->height(), 1);
  ASSERT_EQ(tree->size(), 2u);
  const Btree* first = tree->Edge(tree->begin())->btree();
  const Btree* second = tree->Edge(tree->back())->btree();
  EXPECT_EQ(first->size(), 6u);
  EXPECT_EQ(second->size(), 2u);
  std::vector<size_t> lengths;
  for (const Btree* leaf : {first, second}) {
    for (const CordRep* edge : leaf->Edges()) {
      EXPECT_TRUE(edge->IsFlat());
      lengths.push_back(edge->length);
    }
  }
  EXPECT_EQ(lengths, (std::vector<size_t>{4083, 4083, 4083, 4083, 4083, 4083,
                                          4083, 1419}));
  CordRep::Unref(tree);
}

TEST(CordRepBtreeTest, AddingToAFullRootLeafSplitsIt) {
  const std::string data = Letters(7);
  Btree* tree = TreeOfEdges(data.substr(0, 6), 1);
  ASSERT_EQ(tree->height(), 0);
  ASSERT_EQ(tree->size(), 6u);
  for (bool back : {true, false}) {
    SCOPED_TRACE(back);
    Btree* copy = static_cast<Btree*>(CordRep::Ref(tree));
    CordRep* edge = MakeTestFlat(data.substr(6));
    Btree* result =
        back ? Btree::Append(copy, edge) : Btree::Prepend(copy, edge);
    ASSERT_EQ(result->height(), 1);
    ASSERT_EQ(result->size(), 2u);
    // The old leaf is one edge of the new root, the new edge alone in the
    // other.
    const Btree* old_leaf =
        result->Edge(back ? result->begin() : result->back())->btree();
    const Btree* new_leaf =
        result->Edge(back ? result->back() : result->begin())->btree();
    EXPECT_EQ(old_leaf, tree);
    EXPECT_EQ(new_leaf->size(), 1u);
    EXPECT_EQ(new_leaf->Edge(new_leaf->begin()), edge);
    EXPECT_TRUE(
        CheckTree(result, back ? data : data.substr(6) + data.substr(0, 6)));
    EXPECT_TRUE(CheckTree(tree, data.substr(0, 6)));
    CordRep::Unref(result);
  }
  CordRep::Unref(tree);
}

TEST(CordRepBtreeTest, PrependSlidesEdgesToTheEnd) {
  Btree* tree = TreeOfEdges("abc", 1);
  ASSERT_EQ(tree->begin(), 0u);
  ASSERT_EQ(tree->end(), 3u);
  CordRep* a = tree->Edge(0);
  CordRep* z = MakeTestFlat("z");
  tree = Btree::Prepend(tree, z);
  EXPECT_EQ(tree->begin(), 2u);
  EXPECT_EQ(tree->end(), 6u);
  EXPECT_EQ(tree->Edge(2), z);
  EXPECT_EQ(tree->Edge(3), a);
  EXPECT_TRUE(CheckTree(tree, "zabc"));
  CordRep::Unref(tree);
}

TEST(CordRepBtreeTest, AppendToSharedTreeCopiesOnlyThePath) {
  const std::string data = Letters(40);
  Btree* tree = TreeOfEdges(data, 1);  // height 2: 40 edges
  ASSERT_EQ(tree->height(), 2);
  Btree* copy = static_cast<Btree*>(CordRep::Ref(tree));
  Btree* result = Btree::Append(copy, MakeTestFlat("!"));
  EXPECT_NE(result, tree);
  EXPECT_TRUE(CheckTree(tree, data));
  EXPECT_TRUE(CheckTree(result, data + "!"));
  // The untouched front subtree is shared, not copied.
  EXPECT_EQ(result->Edge(result->begin()), tree->Edge(tree->begin()));
  EXPECT_EQ(Count(tree->Edge(tree->begin())), 2);
  CordRep::Unref(result);
  CordRep::Unref(tree);
}

TEST(CordRepBtreeTest, DataPrependedAndAppendedToSharedTrees) {
  const std::string data = Letters(20000);
  Btree* tree = Btree::Append(Btree::Create(MakeTestFlat("x")), data);
  for (bool back : {true, false}) {
    Btree* copy = static_cast<Btree*>(CordRep::Ref(tree));
    Btree* result =
        back ? Btree::Append(copy, data) : Btree::Prepend(copy, data);
    EXPECT_TRUE(
        CheckTree(result, back ? "x" + data + data : data + "x" + data));
    EXPECT_TRUE(CheckTree(tree, "x" + data));
    CordRep::Unref(result);
  }
  CordRep::Unref(tree);
}

struct MergeCase {
  size_t left_edges;
  size_t right_edges;
  int height;  // of the result
  size_t root_size;
};

class MergeShapeTest
    : public testing::TestWithParam<std::tuple<MergeCase, bool>> {};

TEST_P(MergeShapeTest, MergesIntoOneNodeOrSplits) {
  const MergeCase c = std::get<0>(GetParam());
  const bool shared_src = std::get<1>(GetParam());
  const std::string left_bytes = Letters(c.left_edges, 1);
  const std::string right_bytes = Letters(c.right_edges, 2);
  Btree* left = TreeOfEdges(left_bytes, 1);
  Btree* right = TreeOfEdges(right_bytes, 1);
  if (shared_src) CordRep::Ref(right);
  Btree* merged = Btree::MergeTrees(left, right);
  EXPECT_EQ(merged->height(), c.height);
  EXPECT_EQ(merged->size(), c.root_size);
  EXPECT_TRUE(CheckTree(merged, left_bytes + right_bytes));
  if (shared_src) {
    // The source keeps its own edges (and LeakSanitizer sees them freed).
    EXPECT_TRUE(CheckTree(right, right_bytes));
    CordRep::Unref(right);
  }
  CordRep::Unref(merged);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, MergeShapeTest,
    testing::Combine(
        testing::Values(MergeCase{6, 6, 1, 2}, MergeCase{2, 3, 0, 5},
                        MergeCase{1, 5, 0, 6},
                        // A lower tree merges into the higher one's end leaf.
                        MergeCase{40, 2, 2, 2}, MergeCase{2, 40, 2, 3}),
        testing::Bool()));

TEST(CordRepBtreeTest, MergeIntoSharedTreeLeavesItUnchanged) {
  const std::string a = Letters(40, 3);
  const std::string b = Letters(3, 4);
  Btree* dst = TreeOfEdges(a, 1);
  CordRep::Ref(dst);
  Btree* merged = Btree::MergeTrees(TreeOfEdges(b, 1), dst);
  EXPECT_TRUE(CheckTree(merged, b + a));
  EXPECT_TRUE(CheckTree(dst, a));
  CordRep::Unref(merged);
  CordRep::Unref(dst);
}

TEST(CordRepBtreeTest, EdgesOfEveryKind) {
  // A substring is a data edge as it is; its offsets are kept.
  CordRepFlat* flat = MakeTestFlat("0123456789");
  CordRep* sub = MakeTestSubstring(flat, 2, 5);
  Btree* tree = Btree::Create(sub);
  EXPECT_EQ(tree->Edge(tree->begin()), sub);
  tree = Btree::Append(tree, MakeTestExternal("xyz"));
  tree = Btree::Prepend(tree, MakeTestFlat("<"));
  EXPECT_TRUE(CheckTree(tree, "<23456xyz"));
  CordRep::Unref(tree);
}

// Whether every node off the right spine is full.
bool IsDense(const Btree* tree, bool on_spine) {
  if (!on_spine && tree->size() != Btree::kMaxCapacity) return false;
  if (tree->height() == 0) return true;
  for (size_t i = tree->begin(); i < tree->end(); ++i) {
    if (!IsDense(tree->Edge(i)->btree(), on_spine && i == tree->back())) {
      return false;
    }
  }
  return true;
}

TEST(CordRepBtreeTest, RebuildPacksEdgesDensely) {
  const std::string data = Letters(100);
  // Prepends and appends of single edges leave part-filled nodes.
  Btree* tree = Btree::Create(MakeTestFlat(data.substr(50, 1)));
  for (size_t i = 1; i <= 50; ++i) {
    if (i < 50)
      tree = Btree::Append(tree, MakeTestFlat(data.substr(50 + i, 1)));
    tree = Btree::Prepend(tree, MakeTestFlat(data.substr(50 - i, 1)));
  }
  ASSERT_TRUE(CheckTree(tree, data));
  for (bool shared : {true, false}) {
    Btree* input = shared ? static_cast<Btree*>(CordRep::Ref(tree)) : tree;
    Btree* rebuilt = Btree::Rebuild(input);
    EXPECT_TRUE(CheckTree(rebuilt, data));
    // 100 edges: 16 full leaves and one of 4; 2 full nodes and one of 5
    // above them; a root of 3.
    EXPECT_EQ(rebuilt->height(), 2);
    EXPECT_EQ(rebuilt->size(), 3u);
    EXPECT_TRUE(IsDense(rebuilt, true));
    if (shared) {
      EXPECT_TRUE(CheckTree(tree, data));
      CordRep::Unref(rebuilt);
    } else {
      tree = rebuilt;
    }
  }
  CordRep::Unref(tree);
}

// ---------------------------------------------------------------------------
// Suffix removal

TEST(CordRepBtreeTest, RemoveSuffixOfAllOrNothing) {
  Btree* tree = TreeOfEdges("abcdef", 2);
  EXPECT_EQ(Btree::RemoveSuffix(tree, 0), tree);
  EXPECT_EQ(Btree::RemoveSuffix(tree, 6), nullptr);  // tree consumed
}

TEST(CordRepBtreeTest, RemoveSuffixDownToThePrivateFirstFlat) {
  const std::string data = Letters(5000);
  Btree* tree = TreeOfEdges(data, 10);  // height 3
  CordRep* first = nullptr;
  {
    CordRepBtreeNavigator nav;
    first = nav.InitFirst(tree);
  }
  CordRep* result = Btree::RemoveSuffix(tree, data.size() - 1);
  EXPECT_EQ(result, first);
  EXPECT_EQ(result->length, 1u);
  EXPECT_TRUE(CheckTree(result, data.substr(0, 1)));
  CordRep::Unref(result);
}

// Cutting into each kind of edge of a private or a shared tree: the kept
// bytes are right, a shared tree is untouched, and a cut substring is a
// substring of the original child, never of the substring.
class RemoveSuffixEdgeTest
    : public testing::TestWithParam<std::tuple<int, bool, bool>> {};

TEST_P(RemoveSuffixEdgeTest, CutsTheLastKeptEdge) {
  const int kind = std::get<0>(GetParam());
  const bool shared = std::get<1>(GetParam());
  const bool tall = std::get<2>(GetParam());
  const std::string head = Letters(tall ? 300 : 4, 5);
  CordRep* edge;
  switch (kind) {
    case 0:
      edge = MakeTestFlat("0123456789");
      break;
    case 1:
      edge = MakeTestExternal("0123456789");
      break;
    default:
      edge = MakeTestSubstring(MakeTestFlat("##0123456789##"), 2, 10);
      break;
  }
  Btree* tree = TreeOfEdges(head, 2);
  tree = Btree::Append(tree, edge);
  tree = Btree::Append(tree, MakeTestFlat("tail"));
  const std::string all = head + "0123456789tail";
  if (shared) CordRep::Ref(tree);
  CordRep* result = Btree::RemoveSuffix(tree, 4 + 6);  // keep "0123"
  EXPECT_TRUE(CheckTree(result, head + "0123"));
  if (shared) {
    EXPECT_TRUE(CheckTree(tree, all));
    EXPECT_EQ(edge->length, 10u);
    CordRep::Unref(tree);
  }
  CordRep::Unref(result);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RemoveSuffixEdgeTest,
                         testing::Combine(testing::Values(0, 1, 2),
                                          testing::Bool(), testing::Bool()));

TEST(CordRepBtreeTest, RemoveSuffixOfSharedSubstringRootEdge) {
  // The cut lands in a substring that is the tree's only kept edge, with
  // the tree shared: the result is a new substring over the flat.
  CordRepFlat* flat = MakeTestFlat("##0123456789##");
  CordRep* sub = MakeTestSubstring(flat, 2, 10);
  Btree* tree = Btree::Append(Btree::Create(sub), MakeTestFlat("tail"));
  CordRep::Ref(tree);
  CordRep* result = Btree::RemoveSuffix(tree, 4 + 6);
  ASSERT_TRUE(result->IsSubstring());
  EXPECT_NE(result, sub);
  EXPECT_EQ(result->substring()->child, flat);
  EXPECT_EQ(result->substring()->start, 2u);
  EXPECT_TRUE(CheckTree(result, "0123"));
  EXPECT_TRUE(CheckTree(tree, "0123456789tail"));
  CordRep::Unref(result);
  CordRep::Unref(tree);
}

// ---------------------------------------------------------------------------
// Append buffers

TEST(CordRepBtreeTest, GetAppendBufferGrowsTheWholePath) {
  for (int height : {0, 1, 3, 4, 5}) {
    SCOPED_TRACE(height);
    // 6^height edges of one byte give a tree of that height.
    size_t edges = 1;
    for (int i = 0; i < height; ++i) edges *= 6;
    std::string data = Letters(edges + 1);
    Btree* tree = TreeOfEdges(data.substr(0, edges), 1);
    CordRepFlat* flat = MakeTestFlat(data.substr(edges), 100);
    tree = Btree::Append(tree, flat);
    ASSERT_EQ(tree->height(), height);
    Span<char> buffer = tree->GetAppendBuffer(1000);
    ASSERT_EQ(buffer.size(), flat->Capacity() - 1);
    EXPECT_EQ(buffer.data(), flat->Data() + 1);
    std::memset(buffer.data(), '+', buffer.size());
    data.append(buffer.size(), '+');
    EXPECT_TRUE(CheckTree(tree, data));
    // The flat is full now.
    EXPECT_EQ(tree->GetAppendBuffer(1).size(), 0u);
    CordRep::Unref(tree);
  }
}

TEST(CordRepBtreeTest, GetAppendBufferRefusesUnwritableEdges) {
  struct Case {
    const char* what;
    CordRep* edge;
    bool shared;
  };
  const Case cases[] = {
      {"full flat", MakeTestFlat(Letters(kMinFlatLength)), false},
      {"external", MakeTestExternal("abc"), false},
      {"substring", MakeTestSubstring(MakeTestFlat("abcdef", 50), 1, 3), false},
      {"shared flat", MakeTestFlat("abc", 50), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.shared) CordRep::Ref(c.edge);
    Btree* tree = Btree::Append(Btree::Create(MakeTestFlat("x", 50)), c.edge);
    const std::string before = Flatten(tree);
    EXPECT_EQ(tree->GetAppendBuffer(10).size(), 0u);
    EXPECT_TRUE(CheckTree(tree, before));
    if (c.shared) CordRep::Unref(c.edge);
    CordRep::Unref(tree);
  }
  // A shared node below the root.
  Btree* inner = TreeOfEdges(Letters(40), 1);
  CordRep* below = inner->Edge(inner->back());
  CordRep::Ref(below);
  EXPECT_EQ(inner->GetAppendBuffer(10).size(), 0u);
  CordRep::Unref(below);
  CordRep::Unref(inner);
}

// A refusal found part of the way down leaves every length as it was,
// whatever the depth of the shared node or the kind of the last edge, and
// a flat with less room than asked for grows the path by its room only.
TEST(CordRepBtreeTest, GetAppendBufferRefusalsLeaveEveryLengthAsItWas) {
  for (int height : {1, 2, 3, 4}) {
    SCOPED_TRACE(height);
    size_t edges = 1;
    for (int i = 0; i < height; ++i) edges *= 6;
    // 6^height one-byte edges fill a tree one level lower; a flat with
    // room after them makes it `height` high.
    const std::string data = Letters(edges + 1);
    for (int depth = 1; depth <= height + 1; ++depth) {
      SCOPED_TRACE(depth);
      // The node (or, one level below the leaves, the flat) at `depth` on
      // the back path is shared.
      Btree* tree = TreeOfEdges(data.substr(0, edges), 1);
      tree = Btree::Append(tree, MakeTestFlat(data.substr(edges), 18));
      ASSERT_EQ(tree->height(), height);
      CordRep* shared = tree;
      for (int d = 0; d < depth; ++d) {
        shared = shared->btree()->Edge(shared->btree()->back());
      }
      CordRep::Ref(shared);
      EXPECT_EQ(tree->GetAppendBuffer(10).size(), 0u);
      EXPECT_TRUE(CheckTree(tree, data));
      CordRep::Unref(shared);
      // Private again: 1000 bytes asked for, the room of the flat given.
      Span<char> buffer = tree->GetAppendBuffer(1000);
      ASSERT_GT(buffer.size(), 0u);
      ASSERT_LT(buffer.size(), 1000u);
      std::memset(buffer.data(), '+', buffer.size());
      EXPECT_TRUE(CheckTree(tree, data + std::string(buffer.size(), '+')));
      CordRep::Unref(tree);
    }
  }
}

TEST(CordRepBtreeTest, ExtractAppendBufferShapes) {
  // One private flat with room: the tree goes away.
  {
    CordRepFlat* flat = MakeTestFlat("abc", 20);
    Btree::ExtractResult r = Btree::ExtractAppendBuffer(Btree::Create(flat), 1);
    EXPECT_EQ(r.tree, nullptr);
    EXPECT_EQ(r.extracted, flat);
    CordRep::Unref(flat);
  }
  // Two edges: the other edge itself is left.
  {
    CordRep* first = MakeTestExternal("front");
    CordRepFlat* flat = MakeTestFlat("abc", 20);
    Btree* tree = Btree::Append(Btree::Create(first), flat);
    Btree::ExtractResult r = Btree::ExtractAppendBuffer(tree, 1);
    EXPECT_EQ(r.tree, first);
    EXPECT_EQ(r.extracted, flat);
    CordRep::Unref(first);
    CordRep::Unref(flat);
  }
  // A height-2 tree whose last leaf holds only the flat: that leaf and its
  // one-edge parent go, lengths shrink on the way up.
  {
    const std::string data = Letters(37);
    Btree* tree = TreeOfEdges(data, 1);
    ASSERT_EQ(tree->height(), 2);
    CordRepFlat* flat = MakeTestFlat("abc", 20);
    tree = Btree::Append(tree, flat);
    ASSERT_EQ(tree->Edge(tree->back())->btree()->size(), 1u);
    Btree::ExtractResult r = Btree::ExtractAppendBuffer(tree, 1);
    EXPECT_EQ(r.extracted, flat);
    EXPECT_TRUE(CheckTree(r.tree, data));
    CordRep::Unref(r.tree);
    CordRep::Unref(flat);
  }
  // Refused: too little room, shared path, not a flat.
  {
    CordRepFlat* flat = MakeTestFlat("abc", 20);
    Btree* tree = Btree::Append(Btree::Create(MakeTestFlat("x")), flat);
    const size_t spare = flat->Capacity() - flat->length;
    Btree::ExtractResult r = Btree::ExtractAppendBuffer(tree, spare + 1);
    EXPECT_EQ(r.tree, tree);
    EXPECT_EQ(r.extracted, nullptr);
    CordRep::Ref(tree);
    r = Btree::ExtractAppendBuffer(tree, 1);
    EXPECT_EQ(r.tree, tree);
    EXPECT_EQ(r.extracted, nullptr);
    CordRep::Unref(tree);
    tree = Btree::Append(tree, MakeTestExternal("ext"));
    r = Btree::ExtractAppendBuffer(tree, 0);
    EXPECT_EQ(r.extracted, nullptr);
    EXPECT_TRUE(CheckTree(r.tree, "xabcext"));
    CordRep::Unref(r.tree);
  }
}

// ---------------------------------------------------------------------------
// Slicing

TEST(CordRepBtreeTest, SubTreeOfTheWholeTreeSharesEveryEdge) {
  const std::string data = Letters(300);
  Btree* tree = TreeOfEdges(data, 10);
  CordRep* sub = tree->SubTree(0, data.size());
  ASSERT_TRUE(sub->IsBtree());
  EXPECT_NE(sub, tree);
  EXPECT_EQ(sub->btree()->height(), tree->height());
  ASSERT_EQ(sub->btree()->size(), tree->size());
  for (size_t i = 0; i < tree->size(); ++i) {
    EXPECT_EQ(sub->btree()->Edge(sub->btree()->begin() + i),
              tree->Edge(tree->begin() + i));
  }
  EXPECT_TRUE(CheckTree(sub, data));
  CordRep::Unref(sub);
  EXPECT_EQ(tree->SubTree(5, 0), nullptr);
  CordRep::Unref(tree);
}

TEST(CordRepBtreeTest, SubTreeInsideOneEdge) {
  CordRepFlat* flat = MakeTestFlat("0123456789");
  CordRep* sub = MakeTestSubstring(MakeTestFlat("##abcdef##"), 2, 6);
  Btree* tree = Btree::Append(Btree::Create(flat), sub);
  // The whole flat is the flat itself.
  CordRep* whole = tree->SubTree(0, 10);
  EXPECT_EQ(whole, flat);
  CordRep::Unref(whole);
  // Part of the flat is a substring over it.
  CordRep* part = tree->SubTree(3, 4);
  ASSERT_TRUE(part->IsSubstring());
  EXPECT_EQ(part->substring()->child, flat);
  EXPECT_TRUE(CheckTree(part, "3456"));
  CordRep::Unref(part);
  // Part of a substring is a substring over its child, not over it.
  CordRep* inner = tree->SubTree(11, 3);
  ASSERT_TRUE(inner->IsSubstring());
  EXPECT_EQ(inner->substring()->child, sub->substring()->child);
  EXPECT_EQ(inner->substring()->start, 3u);
  EXPECT_TRUE(CheckTree(inner, "bcd"));
  CordRep::Unref(inner);
  CordRep::Unref(tree);
}

TEST(CordRepBtreeTest, SubTreeOverALeafJunction) {
  const std::string data = Letters(12);
  Btree* tree = TreeOfEdges(data, 1);  // two full leaves under a root
  ASSERT_EQ(tree->height(), 1);
  ASSERT_EQ(tree->size(), 2u);
  // From inside the first leaf to inside the second, from its junction,
  // and up to its junction.
  struct Case {
    size_t offset, n;
    int height;
  };
  for (const Case c :
       {Case{4, 4, 1}, Case{6, 3, 0}, Case{2, 4, 0}, Case{5, 2, 0}}) {
    SCOPED_TRACE(c.offset);
    CordRep* sub = tree->SubTree(c.offset, c.n);
    ASSERT_TRUE(sub->IsBtree());
    EXPECT_EQ(sub->btree()->height(), c.height);
    if (c.height == 1) {
      EXPECT_EQ(sub->btree()->size(), 2u);
    }
    EXPECT_TRUE(CheckTree(sub, data.substr(c.offset, c.n)));
    CordRep::Unref(sub);
  }
  CordRep::Unref(tree);
}

TEST(CordRepBtreeTest, CopyPrefixFolding) {
  const std::string data = Letters(400);
  Btree* tree = TreeOfEdges(data, 10);
  ASSERT_EQ(tree->height(), 2);
  CordRep* first =
      tree->Edge(tree->begin())->btree()->Edge(0)->btree()->Edge(0);
  Btree::CopyResult folded = tree->CopyPrefix(10, true);
  EXPECT_EQ(folded.edge, first);
  EXPECT_EQ(folded.height, -1);
  CordRep::Unref(folded.edge);
  folded = tree->CopyPrefix(4, true);
  EXPECT_EQ(folded.height, -1);
  EXPECT_TRUE(CheckTree(folded.edge, data.substr(0, 4)));
  CordRep::Unref(folded.edge);
  Btree::CopyResult unfolded = tree->CopyPrefix(4, false);
  EXPECT_EQ(unfolded.height, 2);
  EXPECT_TRUE(CheckTree(unfolded.edge, data.substr(0, 4)));
  CordRep::Unref(unfolded.edge);
  CordRep::Unref(tree);
}

TEST(CordRepBtreeTest, IsFlatAndGetCharacter) {
  Btree* tree = Btree::Create(MakeTestFlat("hello"));
  std::string_view fragment;
  EXPECT_TRUE(tree->IsFlat(&fragment));
  EXPECT_EQ(fragment, "hello");
  tree = Btree::Append(tree, MakeTestExternal(" world"));
  EXPECT_FALSE(tree->IsFlat(nullptr));
  EXPECT_TRUE(tree->IsFlat(6, 5, &fragment));
  EXPECT_EQ(fragment, "world");
  EXPECT_FALSE(tree->IsFlat(4, 2, &fragment));
  EXPECT_FALSE(tree->IsFlat(0, 0, &fragment));
  EXPECT_EQ(tree->GetCharacter(4), 'o');
  EXPECT_EQ(tree->GetCharacter(5), ' ');
  CordRep::Unref(tree);
}

// ---------------------------------------------------------------------------
// Navigation

TEST(CordRepBtreeNavigatorTest, ReadEndingOnAnEdgeBoundary) {
  const std::string data = Letters(400);
  Btree* tree = TreeOfEdges(data, 10);  // height 2
  for (size_t start : {0u, 3u, 10u}) {
    for (size_t end : {20u, 60u, 360u, 399u, 400u}) {
      SCOPED_TRACE(start);
      SCOPED_TRACE(end);
      CordRepBtreeNavigator nav;
      CordRepBtreeNavigator::Position pos = nav.InitOffset(tree, start);
      CordRepBtreeNavigator::ReadResult r = nav.Read(pos.n, end - start);
      EXPECT_TRUE(CheckTree(r.tree, data.substr(start, end - start)));
      CordRep::Unref(r.tree);
      EXPECT_EQ(r.n, end % 10);
      if (end < 400) {
        // The navigator is on the edge holding byte `end`.
        EXPECT_EQ(RawEdgeBytes(nav.Current())[r.n], data[end]);
      }
    }
  }
  CordRepBtreeNavigator nav;
  nav.InitFirst(tree);
  CordRepBtreeNavigator::ReadResult r = nav.Read(0, 401);
  EXPECT_EQ(r.tree, nullptr);
  EXPECT_EQ(r.n, 1u);
  CordRep::Unref(tree);
}

TEST(CordRepBtreeNavigatorTest, WalkSkipAndOffset) {
  const std::string data = Letters(400);
  Btree* tree = TreeOfEdges(data, 10);
  CordRepBtreeNavigator nav;
  EXPECT_FALSE(nav);
  std::string walked;
  for (CordRep* e = nav.InitFirst(tree); e != nullptr; e = nav.Next()) {
    walked.append(RawEdgeBytes(e));
  }
  EXPECT_EQ(walked, data);
  EXPECT_EQ(nav.btree(), tree);
  for (size_t offset : {0u, 9u, 10u, 61u, 399u}) {
    CordRepBtreeNavigator::Position pos = nav.InitOffset(tree, offset);
    EXPECT_EQ(RawEdgeBytes(pos.edge)[pos.n], data[offset]);
    nav.InitFirst(tree);
    pos = nav.Skip(offset);
    EXPECT_EQ(RawEdgeBytes(pos.edge)[pos.n], data[offset]);
  }
  nav.InitFirst(tree);
  const CordRepBtreeNavigator::Position past = nav.Skip(400 + 7);
  EXPECT_EQ(past.edge, nullptr);
  EXPECT_EQ(past.n, 7u);
  CordRep::Unref(tree);
}

TEST(CordRepBtreeReaderTest, ReadOfTheWholeRest) {
  const std::string data = Letters(100);
  Btree* tree = TreeOfEdges(data, 10);
  CordRepBtreeReader reader;
  std::string_view chunk = reader.Init(tree);
  EXPECT_EQ(chunk, data.substr(0, 10));
  EXPECT_EQ(reader.remaining(), 90u);
  CordRep* read = nullptr;
  chunk = reader.Read(97, 7, read);  // from offset 3 to the end
  EXPECT_TRUE(CheckTree(read, data.substr(3)));
  EXPECT_TRUE(chunk.empty());
  EXPECT_EQ(reader.remaining(), 0u);
  CordRep::Unref(read);
  // Reading a whole chunk ending at a boundary lands on the next chunk.
  chunk = reader.Init(tree);
  chunk = reader.Read(10, 10, read);
  EXPECT_TRUE(CheckTree(read, data.substr(0, 10)));
  EXPECT_EQ(chunk, data.substr(10, 10));
  EXPECT_EQ(reader.remaining(), 80u);
  CordRep::Unref(read);
  CordRep::Unref(tree);
}

// ---------------------------------------------------------------------------
// Append growth

TEST(CordRepBtreeTest, AppendExtraCapacityDoesNotWrap) {
  struct Case {
    size_t length, added, extra;
  };
  const Case cases[] = {
      {1000, 99, 1}, {1000, 100, 0}, {1000, 101, 0}, {1000, 5000, 0},
      {0, 1, 0},     {9, 0, 0},      {10, 0, 1},     {SIZE_MAX, SIZE_MAX, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AppendExtraCapacity(c.length, c.added), c.extra)
        << c.length << " " << c.added;
  }
  // Past the wrap point the appended flat is sized for the data alone: 150
  // bytes to a 1000-byte tree make one flat of 150 + 13 bytes rounded up
  // to 168 (capacity 155); a wrapped extra would have asked for a small
  // flat and split the data.
  const std::string data = Letters(1000);
  Btree* tree = TreeOfEdges(data, 500);
  const std::string more = Letters(150, 9);
  tree =
      Btree::Append(tree, more, AppendExtraCapacity(tree->length, more.size()));
  ASSERT_EQ(tree->size(), 3u);
  const CordRep* last = tree->Edge(tree->back());
  ASSERT_TRUE(last->IsFlat());
  EXPECT_EQ(last->flat()->Capacity(), 155u);
  EXPECT_TRUE(CheckTree(tree, data + more));
  // An extra so large that adding the data to it wraps still asks for the
  // largest flat, not for a small one.
  tree = Btree::Append(tree, more, SIZE_MAX - 100);
  ASSERT_EQ(tree->size(), 4u);
  EXPECT_EQ(tree->Edge(tree->back())->flat()->Capacity(), kMaxFlatLength);
  EXPECT_TRUE(CheckTree(tree, data + more + more));
  CordRep::Unref(tree);
}

// ---------------------------------------------------------------------------
// Validation texts

std::string InvalidLine(int line, const std::string& condition) {
  return "[cord_rep_btree.cc : " + std::to_string(line) +
         "] RAW: CordRepBtree::CheckValid() FAILED: " + condition + "\n";
}

// Edge pointers sit right after the 16-byte header.
void PokeEdge(Btree* tree, size_t index, CordRep* edge) {
  std::memcpy(reinterpret_cast<char*>(tree) + 16 + 8 * index, &edge,
              sizeof(edge));
}

TEST(CordRepBtreeValidityTest, EachBrokenRuleIsReported) {
  Btree* leaf = TreeOfEdges("abcd", 2);
  Btree* node =
      Btree::New(Btree::New(CordRep::Ref(leaf)->btree()));  // height 2
  struct Case {
    const char* what;
    Btree* tree;
    size_t byte;  // storage byte changed: 0 height, 1 begin, 2 end
    char value;
    int line;
    std::string condition;
  };
  const Case cases[] = {
      {"height", leaf, 0, 12, 441, "tree->height() <= kMaxHeight"},
      {"begin", leaf, 1, 6, 442, "tree->begin() < tree->capacity()"},
      {"end", leaf, 2, 7, 443, "tree->end() <= tree->capacity()"},
      {"order", leaf, 1, 2, 444, "tree->begin() <= tree->end()"},
      {"data under node", leaf, 0, 1, 449, "edge->IsBtree()"},
      {"child height", node, 0, 3, 450,
       "edge->btree()->height() == tree->height() - 1"},
      {"tree under leaf", node->Edge(0)->btree(), 0, 0, 452,
       "IsDataEdge(edge)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Btree* t = c.tree;
    const char saved = t->storage[c.byte];
    if (c.byte == 1 && c.value == 2) t->storage[2] = 1;
    t->storage[c.byte] = c.value;
    StderrCapture capture;
    EXPECT_FALSE(Btree::IsValid(t, false));
    EXPECT_EQ(capture.Finish(), InvalidLine(c.line, c.condition));
    t->storage[c.byte] = saved;
    if (c.byte == 1 && c.value == 2) t->storage[2] = 2;
    EXPECT_TRUE(Btree::IsValid(t, false));
  }
  {
    StderrCapture capture;
    EXPECT_FALSE(Btree::IsValid(nullptr, false));
    EXPECT_EQ(capture.Finish(), InvalidLine(439, "tree != nullptr"));
  }
  {
    CordRep* flat = leaf->Edge(0);
    StderrCapture capture;
    EXPECT_FALSE(Btree::IsValid(static_cast<Btree*>(flat), false));
    EXPECT_EQ(capture.Finish(), InvalidLine(440, "tree->IsBtree()"));
  }
  {
    CordRep* saved = leaf->Edge(1);
    PokeEdge(leaf, 1, nullptr);
    StderrCapture capture;
    EXPECT_FALSE(Btree::IsValid(leaf, false));
    EXPECT_EQ(capture.Finish(), InvalidLine(447, "edge != nullptr"));
    PokeEdge(leaf, 1, saved);
  }
  {
    // A substring of a substring is no data edge.
    CordRep* nested = MakeTestSubstring(
        MakeTestSubstring(MakeTestFlat("abcdef"), 1, 4), 1, 2);
    Btree* bad = Btree::New(nested);
    StderrCapture capture;
    EXPECT_FALSE(Btree::IsValid(bad, false));
    EXPECT_EQ(capture.Finish(), InvalidLine(452, "IsDataEdge(edge)"));
    CordRep::Unref(bad);
  }
  {
    leaf->length += 1;
    StderrCapture capture;
    EXPECT_FALSE(Btree::IsValid(leaf, false));
    EXPECT_EQ(
        capture.Finish(),
        "[cord_rep_btree.cc : 456] RAW: CordRepBtree::CheckValid() FAILED: "
        "child_length != tree->length (4 vs 5)\n");
    leaf->length -= 1;
  }
  CordRep::Unref(node);
  CordRep::Unref(leaf);
}

TEST(CordRepBtreeValidityTest, ShallowCheckDescendsOnlyWhenExhaustive) {
  const std::string data = Letters(40);
  Btree* tree = TreeOfEdges(data, 1);
  ASSERT_EQ(tree->height(), 2);
  Btree* deep = tree->Edge(tree->begin())->btree()->Edge(0)->btree();
  // A leaf whose length is off: its parent's edges no longer add up,
  // while the root's still do.
  deep->length += 1;
  SetCordBtreeExhaustiveValidation(false);
  EXPECT_FALSE(IsCordBtreeExhaustiveValidationEnabled());
  {
    StderrCapture capture;
    EXPECT_TRUE(Btree::IsValid(tree, true));
    EXPECT_EQ(capture.Finish(), "");
  }
  {
    StderrCapture capture;
    EXPECT_FALSE(Btree::IsValid(tree, false));
    EXPECT_NE(capture.Finish().find("(37 vs 36)"), std::string::npos);
  }
  SetCordBtreeExhaustiveValidation(true);
  {
    StderrCapture capture;
    EXPECT_FALSE(Btree::IsValid(tree, true));
    EXPECT_NE(capture.Finish().find("(37 vs 36)"), std::string::npos);
  }
  deep->length -= 1;
  CordRep::Unref(tree);
}

// ---------------------------------------------------------------------------
// Dump

// glibc's "%p" is the oracle for the address form.
std::string Address(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%p", p);
  return buf;
}

TEST(CordRepBtreeDumpTest, PrivateLeafOverOneFlat) {
  CordRepFlat* flat = MakeTestFlat("hello");
  Btree* tree = Btree::Create(flat);
  std::ostringstream out;
  Btree::Dump(tree, "", true, out);
  EXPECT_EQ(out.str(), std::string(35, '=') + "\n" + "Private (" +
                           Address(tree) +
                           ") Leaf, len = 5, begin = 0, end = 1\n" +
                           "  Private (" + Address(flat) +
                           ") Flat, len = 5, cap = 19, data = \"hello\"\n");
  CordRep::Unref(tree);
}

TEST(CordRepBtreeDumpTest, LabelsSharingKindsAndLongContents) {
  const std::string long_text = Letters(61);
  CordRepFlat* flat = MakeTestFlat(long_text);
  CordRep* ext = MakeTestExternal("outside");
  CordRep* sub = MakeTestSubstring(CordRep::Ref(flat), 1, 60);
  Btree* leaf = Btree::Append(Btree::Append(Btree::Create(flat), ext), sub);
  Btree* root = Btree::New(leaf);
  CordRep::Ref(root);
  const std::string rule(35, '=');
  {
    std::ostringstream out;
    Btree::Dump(root, "label", true, out);
    EXPECT_EQ(
        out.str(),
        rule + "\nlabel\n" + std::string(35, '-') + "\n" + "Shared(2) (" +
            Address(root) + ") Node(1), len = 128, begin = 0, end = 1\n" +
            "  Private (" + Address(leaf) +
            ") Leaf, len = 128, begin = 0, end = 3\n" + "    Shared(2) (" +
            Address(flat) +
            ") Flat, len = 61, cap = " + std::to_string(flat->Capacity()) +
            ", data = \"" + long_text.substr(0, 60) + "\"...\n" +
            "    Private (" + Address(ext) +
            ") Extn, len = 7, data = \"outside\"\n" + "    Private (" +
            Address(sub) + ") Substring, len = 60, start = 1, data = \"" +
            long_text.substr(1, 60) + "\"\n" + "      Shared(2) (" +
            Address(flat) +
            ") Flat, len = 61, cap = " + std::to_string(flat->Capacity()) +
            ", data = \"" + long_text.substr(0, 60) + "\"...\n");
  }
  {
    std::ostringstream out;
    Btree::Dump(leaf, "x", out);
    EXPECT_EQ(out.str().find("data"), std::string::npos);
    std::ostringstream plain;
    Btree::Dump(nullptr, plain);
    EXPECT_EQ(plain.str(), rule + "\nNULL\n");
    // A kind without fields of its own still ends its line.
    CordRep crc;
    crc.tag = CRC;
    std::ostringstream other;
    Btree::Dump(&crc, other);
    EXPECT_EQ(other.str(), rule + "\nPrivate (" + Address(&crc) + ") \n");
  }
  CordRep::Unref(root);
  CordRep::Unref(root);
}

}  // namespace
}  // namespace cord_internal
OLVT_NAMESPACE_END
}  // namespace olvt
