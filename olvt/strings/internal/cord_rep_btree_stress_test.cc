// Threads editing their own copies of one shared tree at once: every edit
// must copy the shared nodes on its path instead of changing them, so each
// thread's result matches its std::string model, the shared tree still
// reads as it did, and ThreadSanitizer sees no write to a node another
// thread reads.

#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "olvt/strings/internal/cord_internal.h"
#include "olvt/strings/internal/cord_rep_btree.h"
#include "olvt/strings/internal/cord_rep_flat.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace cord_internal {
namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 60;
constexpr int kEditsPerThread = 40;

CordRepFlat* MakeFlat(const std::string& text) {
  CordRepFlat* flat = CordRepFlat::New(text.size() + 16);
  std::memcpy(flat->Data(), text.data(), text.size());
  flat->length = text.size();
  return flat;
}

std::string Flatten(const CordRep* rep) {
  std::string out;
  if (rep == nullptr) return out;
  if (rep->IsBtree()) {
    for (const CordRep* edge : rep->btree()->Edges()) out += Flatten(edge);
  } else {
    out.append(CordRepBtree::EdgeData(rep));
  }
  return out;
}

std::string Text(std::mt19937& rng, size_t n) {
  std::string s(n, ' ');
  for (char& c : s) c = static_cast<char>('a' + rng() % 26);
  return s;
}

// One thread's edits of its own reference to `shared`; returns whether
// its result and the shared tree read as their models. The thread holds a
// second reference, kept to read the shared tree, and drops it at the end.
bool EditCopy(CordRepBtree* shared, const std::string& shared_bytes,
              uint32_t seed) {
  std::mt19937 rng(seed);
  CordRep* root = shared;  // this thread's reference
  std::string model = shared_bytes;
  for (int i = 0; i < kEditsPerThread; ++i) {
    if (root == nullptr) {
      root = CordRepBtree::Create(MakeFlat("seed"));
      model = "seed";
    } else if (!root->IsBtree()) {
      root = CordRepBtree::Create(root);
    }
    CordRepBtree* tree = root->btree();
    switch (rng() % 7) {
      case 0: {
        const std::string data = Text(rng, 1 + rng() % 3000);
        root = CordRepBtree::Append(tree, data);
        model += data;
        break;
      }
      case 1: {
        const std::string data = Text(rng, 1 + rng() % 40);
        root = CordRepBtree::Prepend(tree, MakeFlat(data));
        model = data + model;
        break;
      }
      case 2: {
        const size_t n = rng() % (model.size() + 1);
        root = CordRepBtree::RemoveSuffix(tree, n);
        model.resize(model.size() - n);
        break;
      }
      case 3: {
        const size_t offset = rng() % model.size();
        const size_t n = 1 + rng() % (model.size() - offset);
        root = tree->SubTree(offset, n);
        CordRep::Unref(tree);
        model = model.substr(offset, n);
        break;
      }
      case 4: {
        // The shared tree merged in as a shared source.
        CordRep::Ref(shared);
        root = CordRepBtree::MergeTrees(tree, shared);
        model += shared_bytes;
        break;
      }
      case 5: {
        if (!CordRep::IsPrivate(tree)) break;
        Span<char> room = tree->GetAppendBuffer(1 + rng() % 20);
        for (size_t j = 0; j < room.size(); ++j) room.data()[j] = '+';
        model.append(room.size(), '+');
        break;
      }
      default: {
        CordRepBtree::ExtractResult r =
            CordRepBtree::ExtractAppendBuffer(tree, 1);
        root = r.tree;
        if (r.extracted != nullptr) {
          model.resize(model.size() - r.extracted->length);
          CordRep::Unref(r.extracted);
        }
        break;
      }
    }
    if (Flatten(shared) != shared_bytes) return false;
  }
  const bool ok =
      Flatten(root) == model && (root == nullptr || !root->IsBtree() ||
                                 CordRepBtree::IsValid(root->btree(), false));
  CordRep::Unref(root);
  CordRep::Unref(shared);
  return ok;
}

TEST(CordRepBtreeStressTest, ConcurrentEditsOfSharedCopies) {
  std::mt19937 rng(7);
  for (int round = 0; round < kRounds; ++round) {
    // A tree of a few levels with edges of mixed sizes.
    CordRepBtree* shared = CordRepBtree::Create(MakeFlat(Text(rng, 10)));
    for (int i = 0; i < 60; ++i) {
      shared =
          CordRepBtree::Append(shared, MakeFlat(Text(rng, 1 + rng() % 200)));
    }
    shared = CordRepBtree::Append(shared, Text(rng, 9000));
    const std::string bytes = Flatten(shared);
    for (int t = 0; t < 2 * kThreads; ++t) CordRep::Ref(shared);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      const uint32_t seed = static_cast<uint32_t>(round * kThreads + t);
      threads.emplace_back([shared, &bytes, seed, &failures] {
        if (!EditCopy(shared, bytes, seed)) ++failures;
      });
    }
    // The test's own reference goes while the threads run.
    CordRep::Unref(shared);
    for (std::thread& t : threads) t.join();
    ASSERT_EQ(failures.load(), 0) << "round " << round;
  }
}

}  // namespace
}  // namespace cord_internal
OLVT_NAMESPACE_END
}  // namespace olvt
