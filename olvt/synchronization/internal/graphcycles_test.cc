// GraphCycles on one thread: handles, edges, cycle refusal, paths, stack
// traces and the invariant checks, against a breadth-first-search model of
// the graph and against coreutils tsort.
//
// The fatal reports of CheckInvariants can only be reached by corrupting a
// node. The tests find a node through the frame array GetStackTrace hands
// out and a mirror of the node's field layout, and skip when the mirror
// does not match what the handles say about the node.

#include "olvt/synchronization/internal/graphcycles.h"

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "olvt/synchronization/internal/address_mask.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace synchronization_internal {
namespace {

using ::testing::ElementsAre;

// Stand-ins for the objects a graph describes; never dereferenced.
void* P(uintptr_t i) { return reinterpret_cast<void*>(0x1000 + 16 * i); }

uint32_t Index(GraphId id) { return static_cast<uint32_t>(id.handle); }
uint32_t Version(GraphId id) { return static_cast<uint32_t>(id.handle >> 32); }
GraphId Id(uint32_t index, uint32_t version) {
  return GraphId{(static_cast<uint64_t>(version) << 32) | index};
}

TEST(GraphCyclesTest, ReverseEdgeIsRefusedAndLeavesTheFirst) {
  GraphCycles g;
  const GraphId a = g.GetId(P(1));
  const GraphId b = g.GetId(P(2));
  EXPECT_TRUE(g.InsertEdge(a, b));
  EXPECT_FALSE(g.InsertEdge(b, a));
  EXPECT_TRUE(g.HasEdge(a, b));
  EXPECT_FALSE(g.HasEdge(b, a));
  EXPECT_TRUE(g.IsReachable(a, b));
  EXPECT_FALSE(g.IsReachable(b, a));
  EXPECT_TRUE(g.CheckInvariants());
}

TEST(GraphCyclesTest, SelfEdgeIsRefused) {
  GraphCycles g;
  const GraphId a = g.GetId(P(1));
  EXPECT_FALSE(g.InsertEdge(a, a));
  EXPECT_FALSE(g.HasEdge(a, a));
  EXPECT_TRUE(g.IsReachable(a, a));  // A node reaches itself by 1 node.
}

TEST(GraphCyclesTest, DuplicateEdgeIsAcceptedOnce) {
  GraphCycles g;
  const GraphId a = g.GetId(P(1));
  const GraphId b = g.GetId(P(2));
  EXPECT_TRUE(g.InsertEdge(a, b));
  EXPECT_TRUE(g.InsertEdge(a, b));
  g.RemoveEdge(a, b);
  EXPECT_FALSE(g.HasEdge(a, b));
  EXPECT_TRUE(g.InsertEdge(b, a));  // Nothing is left of the duplicate.
}

TEST(GraphCyclesTest, GetIdIsStableAndPtrRoundTrips) {
  GraphCycles g;
  const GraphId a = g.GetId(P(1));
  const GraphId b = g.GetId(P(2));
  EXPECT_EQ(g.GetId(P(1)), a);
  EXPECT_NE(a, b);
  EXPECT_EQ(Version(a), 1u);
  EXPECT_EQ(Index(a), 0u);
  EXPECT_EQ(Index(b), 1u);
  EXPECT_EQ(g.Ptr(a), P(1));
  EXPECT_EQ(g.Ptr(b), P(2));
  EXPECT_TRUE(g.HasNode(a));
  // A null pointer may have a node too.
  const GraphId n = g.GetId(nullptr);
  EXPECT_TRUE(g.HasNode(n));
  EXPECT_EQ(g.GetId(nullptr), n);
  EXPECT_TRUE(g.InsertEdge(a, n));
  EXPECT_TRUE(g.CheckInvariants());
}

TEST(GraphCyclesTest, RemovedNodeGoesStaleAndItsIndexIsReused) {
  GraphCycles g;
  const GraphId p = g.GetId(P(1));
  const GraphId other = g.GetId(P(2));
  ASSERT_TRUE(g.InsertEdge(p, other));
  g.RemoveNode(P(1));
  EXPECT_FALSE(g.HasNode(p));
  EXPECT_EQ(g.Ptr(p), nullptr);
  EXPECT_FALSE(g.HasEdge(p, other));
  EXPECT_TRUE(g.InsertEdge(p, other));  // Stale: ignored.
  EXPECT_FALSE(g.HasEdge(p, other));
  g.RemoveNode(P(1));  // Already gone: nothing happens.
  g.RemoveNode(P(3));  // Never had a node.

  const GraphId q = g.GetId(P(3));
  EXPECT_EQ(Index(q), Index(p));
  EXPECT_EQ(Version(q), 2u);
  EXPECT_EQ(g.Ptr(q), P(3));
  EXPECT_FALSE(g.HasEdge(q, other));  // The old node's edges are gone.
  EXPECT_FALSE(g.IsReachable(q, other));
  EXPECT_TRUE(g.InsertEdge(other, q));
  EXPECT_TRUE(g.CheckInvariants());
}

TEST(GraphCyclesTest, RemoveNodeDropsEdgesOnBothSides) {
  GraphCycles g;
  const GraphId a = g.GetId(P(1));
  const GraphId b = g.GetId(P(2));
  const GraphId c = g.GetId(P(3));
  ASSERT_TRUE(g.InsertEdge(a, b));
  ASSERT_TRUE(g.InsertEdge(b, c));
  ASSERT_TRUE(g.IsReachable(a, c));
  g.RemoveNode(P(2));
  EXPECT_FALSE(g.IsReachable(a, c));
  EXPECT_TRUE(g.InsertEdge(c, a));  // No cycle is left through b.
  const GraphId d = g.GetId(P(4));  // Takes b's place.
  EXPECT_FALSE(g.HasEdge(a, d));
  EXPECT_FALSE(g.HasEdge(d, c));
  EXPECT_TRUE(g.CheckInvariants());
}

TEST(GraphCyclesTest, ReverseRankInsertionsRenumber) {
  GraphCycles g;
  const GraphId a = g.GetId(P(1));  // Ranks 0, 1, 2 in creation order.
  const GraphId b = g.GetId(P(2));
  const GraphId c = g.GetId(P(3));
  EXPECT_TRUE(g.InsertEdge(c, b));
  EXPECT_TRUE(g.CheckInvariants());
  EXPECT_TRUE(g.InsertEdge(b, a));
  EXPECT_TRUE(g.CheckInvariants());
  EXPECT_TRUE(g.IsReachable(c, a));
  EXPECT_FALSE(g.InsertEdge(a, c));
  EXPECT_TRUE(g.CheckInvariants());
}

TEST(GraphCyclesTest, FindPathWritesOnlyTheFirstHandles) {
  GraphCycles g;
  const GraphId a = g.GetId(P(1));
  const GraphId b = g.GetId(P(2));
  const GraphId c = g.GetId(P(3));
  ASSERT_TRUE(g.InsertEdge(a, b));
  ASSERT_TRUE(g.InsertEdge(b, c));
  EXPECT_FALSE(g.InsertEdge(c, a));

  const GraphId kUnwritten = Id(77, 77);
  GraphId path[3] = {kUnwritten, kUnwritten, kUnwritten};
  EXPECT_EQ(g.FindPath(a, c, 1, path), 3);
  EXPECT_THAT(path, ElementsAre(a, kUnwritten, kUnwritten));
  EXPECT_EQ(g.FindPath(a, c, 3, path), 3);
  EXPECT_THAT(path, ElementsAre(a, b, c));
  EXPECT_EQ(g.FindPath(c, a, 3, path), 0);
  EXPECT_EQ(g.FindPath(a, a, 3, path), 1);
  EXPECT_EQ(path[0], a);
  EXPECT_EQ(g.FindPath(a, c, 0, nullptr), 3);
}

// A capture function that writes frames 1, 2, ... and reports how many it
// was asked for, or kReported when that is set.
int capture_calls = 0;
int reported_depth = -1000;
int FakeCapture(void** frames, int max_depth) {
  capture_calls++;
  for (int i = 0; i < max_depth; i++) {
    frames[i] = reinterpret_cast<void*>(static_cast<uintptr_t>(i + 1));
  }
  return reported_depth == -1000 ? max_depth : reported_depth;
}
int ThreeFrames(void** frames, int) {
  capture_calls++;
  frames[0] = P(100);
  frames[1] = P(101);
  frames[2] = P(102);
  return 3;
}

TEST(GraphCyclesTest, StackTracesFollowPriority) {
  GraphCycles g;
  const GraphId a = g.GetId(P(1));
  void** frames = nullptr;
  EXPECT_EQ(g.GetStackTrace(a, &frames), 0);
  EXPECT_NE(frames, nullptr);

  capture_calls = 0;
  g.UpdateStackTrace(a, 0, ThreeFrames);  // Not above the initial 0.
  EXPECT_EQ(capture_calls, 0);
  g.UpdateStackTrace(a, 5, ThreeFrames);
  EXPECT_EQ(capture_calls, 1);
  ASSERT_EQ(g.GetStackTrace(a, &frames), 3);
  EXPECT_EQ(frames[0], P(100));
  EXPECT_EQ(frames[2], P(102));

  g.UpdateStackTrace(a, 5, FakeCapture);  // Same priority: kept.
  g.UpdateStackTrace(a, 4, FakeCapture);
  EXPECT_EQ(capture_calls, 1);
  g.UpdateStackTrace(a, 6, FakeCapture);
  EXPECT_EQ(capture_calls, 2);
  ASSERT_EQ(g.GetStackTrace(a, &frames), GraphCycles::kMaxStackDepth);
  EXPECT_EQ(frames[39], reinterpret_cast<void*>(40));

  // A reused node starts again at priority 0 with no frames.
  g.RemoveNode(P(1));
  EXPECT_EQ(g.GetStackTrace(a, &frames), 0);
  EXPECT_EQ(frames, nullptr);
  const GraphId b = g.GetId(P(2));
  ASSERT_EQ(Index(b), Index(a));
  EXPECT_EQ(g.GetStackTrace(b, &frames), 0);
  g.UpdateStackTrace(b, 1, ThreeFrames);
  EXPECT_EQ(g.GetStackTrace(b, &frames), 3);
}

TEST(GraphCyclesTest, StackDepthStaysWithinTheNodesFrames) {
  // The capture function is the caller's; a count it gets wrong must not
  // make GetStackTrace describe frames the node does not have.
  struct Case {
    int reported;
    int kept;
  };
  for (const Case c :
       {Case{100, GraphCycles::kMaxStackDepth}, Case{-5, 0}, Case{12, 12}}) {
    GraphCycles g;
    const GraphId a = g.GetId(P(1));
    reported_depth = c.reported;
    g.UpdateStackTrace(a, 1, FakeCapture);
    reported_depth = -1000;
    void** frames;
    EXPECT_EQ(g.GetStackTrace(a, &frames), c.kept) << c.reported;
  }
}

// Handles that no node of the graph answers to: the zero handle, indexes
// past the node table (a foreign graph's handle, say) and wrong versions.
std::vector<GraphId> AbsentHandles() {
  return {InvalidGraphId(), GraphId{},         Id(0, 0),
          Id(0, 2),         Id(3, 1),          Id(7, 1),
          Id(1000000, 1),   Id(0xFFFFFFFF, 1), GraphId{~0ULL}};
}

void ExpectAbsent(GraphCycles& g, GraphId id, GraphId live) {
  SCOPED_TRACE(id.handle);
  EXPECT_FALSE(g.HasNode(id));
  EXPECT_EQ(g.Ptr(id), nullptr);
  EXPECT_FALSE(g.HasEdge(id, live));
  EXPECT_FALSE(g.HasEdge(live, id));
  EXPECT_TRUE(g.InsertEdge(id, live));
  EXPECT_TRUE(g.InsertEdge(live, id));
  EXPECT_TRUE(g.InsertEdge(id, id));
  g.RemoveEdge(id, live);
  g.RemoveEdge(live, id);
  GraphId path[4];
  EXPECT_EQ(g.FindPath(id, live, 4, path), 0);
  EXPECT_EQ(g.FindPath(live, id, 4, path), 0);
  EXPECT_FALSE(g.IsReachable(id, id));
  capture_calls = 0;
  g.UpdateStackTrace(id, 100, ThreeFrames);
  EXPECT_EQ(capture_calls, 0);
  void** frames = reinterpret_cast<void**>(&path);
  EXPECT_EQ(g.GetStackTrace(id, &frames), 0);
  EXPECT_EQ(frames, nullptr);
}

TEST(GraphCyclesTest, HandlesOutsideTheNodeTableAreAbsent) {
  {
    GraphCycles empty;
    for (GraphId id : AbsentHandles()) ExpectAbsent(empty, id, id);
    EXPECT_TRUE(empty.CheckInvariants());
  }
  GraphCycles g;
  const GraphId a = g.GetId(P(1));
  const GraphId b = g.GetId(P(2));
  const GraphId c = g.GetId(P(3));
  ASSERT_TRUE(g.InsertEdge(a, b));
  for (GraphId id : AbsentHandles()) ExpectAbsent(g, id, c);
  EXPECT_TRUE(g.HasEdge(a, b));
  EXPECT_FALSE(g.HasEdge(c, a));
  EXPECT_FALSE(g.HasEdge(a, c));
  EXPECT_TRUE(g.CheckInvariants());
}

TEST(GraphCyclesTest, EmptyEntriesOfTestOnlyAddNodesAreAbsent) {
  GraphCycles g;
  const GraphId a = g.GetId(P(1));
  g.TestOnlyAddNodes(5);  // Entries 1 to 4 are empty.
  for (uint32_t i = 1; i < 5; i++) {
    for (uint32_t version : {0u, 1u, 2u}) ExpectAbsent(g, Id(i, version), a);
  }
  EXPECT_TRUE(g.CheckInvariants());

  const GraphId b = g.GetId(P(2));
  EXPECT_EQ(Index(b), 5u);
  EXPECT_TRUE(g.InsertEdge(b, a));
  EXPECT_FALSE(g.InsertEdge(a, b));
  EXPECT_TRUE(g.CheckInvariants());

  g.TestOnlyAddNodes(2);  // Never shrinks: a and b stay.
  EXPECT_TRUE(g.HasNode(a));
  EXPECT_TRUE(g.HasNode(b));
  EXPECT_EQ(g.GetId(P(2)), b);
  g.RemoveNode(P(2));
  EXPECT_EQ(Index(g.GetId(P(3))), 5u);
  g.TestOnlyAddNodes(40);  // Growth past the inline room of the table.
  EXPECT_EQ(Index(g.GetId(P(4))), 40u);
  EXPECT_TRUE(g.CheckInvariants());
}  // The destructor skips the empty entries.

TEST(GraphCyclesTest, ManySuccessorsGrowAndReuseTheSets) {
  GraphCycles g;
  const GraphId hub = g.GetId(P(0));
  std::vector<GraphId> ids;
  for (int i = 1; i <= 1000; i++) ids.push_back(g.GetId(P(i)));
  for (GraphId id : ids) ASSERT_TRUE(g.InsertEdge(hub, id));
  for (size_t i = 0; i < ids.size(); i += 2) g.RemoveEdge(hub, ids[i]);
  for (size_t i = 0; i < ids.size(); i++) {
    EXPECT_EQ(g.HasEdge(hub, ids[i]), i % 2 == 1) << i;
  }
  // Re-inserting fills tombstones; reversing the removed ones works.
  for (size_t i = 0; i < ids.size(); i += 4) {
    ASSERT_TRUE(g.InsertEdge(hub, ids[i]));
  }
  for (size_t i = 2; i < ids.size(); i += 4) {
    ASSERT_TRUE(g.InsertEdge(ids[i], hub));
  }
  for (size_t i = 1; i < ids.size(); i += 2) {
    EXPECT_FALSE(g.InsertEdge(ids[i], hub));
  }
  EXPECT_TRUE(g.CheckInvariants());
  g.RemoveNode(P(0));
  for (size_t i = 0; i + 1 < ids.size(); i++) {
    ASSERT_TRUE(g.InsertEdge(ids[i + 1], ids[i]));
  }
  EXPECT_TRUE(g.CheckInvariants());
}

TEST(GraphCyclesTest, PointersSharingABucketStayApart) {
  // Pointers 262139 apart fall into the same chain of the pointer map.
  constexpr uintptr_t kBuckets = 262139;
  auto ptr = [](uintptr_t i) {
    return reinterpret_cast<void*>(0x10000 + i * kBuckets);
  };
  GraphCycles g;
  std::vector<GraphId> ids;
  for (uintptr_t i = 0; i < 10; i++) ids.push_back(g.GetId(ptr(i)));
  for (uintptr_t i = 0; i < 10; i++) EXPECT_EQ(g.GetId(ptr(i)), ids[i]);
  // Unlink from the front, the middle and the end of the chain.
  for (uintptr_t i : {9u, 4u, 0u}) g.RemoveNode(ptr(i));
  for (uintptr_t i = 0; i < 10; i++) {
    const bool removed = i == 9 || i == 4 || i == 0;
    EXPECT_EQ(g.HasNode(ids[i]), !removed) << i;
    if (!removed) {
      EXPECT_EQ(g.GetId(ptr(i)), ids[i]) << i;
    }
  }
  EXPECT_TRUE(g.CheckInvariants());
}

TEST(GraphCyclesTest, MemoryComesFromTheArenaNotMalloc) {
  // The graph's nodes, sets and tables live in its arena: while a large
  // graph is alive, the malloc heap holds no more than before. (The heap's
  // figures are zero under sanitizers, which replace malloc.)
  std::vector<GraphId> ids;
  ids.reserve(600);
  const std::size_t in_use_before = mallinfo2().uordblks;
  std::size_t in_use_with_graph = 0;
  bool invariants_hold = false;
  {
    GraphCycles g;
    for (int i = 0; i < 600; i++) ids.push_back(g.GetId(P(i)));
    uint64_t state = 1;
    for (int i = 0; i < 5000; i++) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      const GraphId x = ids[(state >> 33) % ids.size()];
      const GraphId y = ids[(state >> 13) % ids.size()];
      g.InsertEdge(x, y);
      GraphId path[8];
      g.FindPath(y, x, 8, path);
    }
    for (int i = 0; i < 600; i += 3) g.RemoveNode(P(i));
    for (int i = 0; i < 100; i++) g.GetId(P(1000 + i));
    invariants_hold = g.CheckInvariants();
    in_use_with_graph = mallinfo2().uordblks;
  }
  EXPECT_TRUE(invariants_hold);
  EXPECT_EQ(in_use_with_graph, in_use_before);
}

// A model of the graph: adjacency by node name, searched breadth first.
class Model {
 public:
  void AddNode(int v) { out_[v]; }
  void RemoveNode(int v) {
    out_.erase(v);
    for (auto& [u, succ] : out_) succ.erase(v);
  }
  bool HasEdge(int x, int y) const {
    auto it = out_.find(x);
    return it != out_.end() && it->second.count(y) > 0;
  }
  void AddEdge(int x, int y) { out_[x].insert(y); }
  void RemoveEdge(int x, int y) { out_[x].erase(y); }
  size_t NodeCount() const { return out_.size(); }

  // The number of nodes on a shortest path from x to y, 0 if none.
  int ShortestPathNodes(int x, int y) const {
    std::map<int, int> dist{{x, 1}};
    std::deque<int> queue{x};
    while (!queue.empty()) {
      const int n = queue.front();
      queue.pop_front();
      if (n == y) return dist[n];
      for (int w : out_.at(n)) {
        if (dist.emplace(w, dist[n] + 1).second) queue.push_back(w);
      }
    }
    return 0;
  }

 private:
  std::map<int, std::set<int>> out_;
};

// Runs a random script of node and edge insertions and removals against
// both the graph and the model, checking every answer.
void RunScript(uint32_t seed, int nodes, int steps) {
  SCOPED_TRACE(seed);
  std::mt19937 rng(seed);
  GraphCycles g;
  Model model;
  std::map<int, GraphId> live;  // name -> handle
  std::vector<GraphId> stale;
  auto pick = [&]() {
    auto it = live.begin();
    std::advance(it, rng() % live.size());
    return *it;
  };
  for (int step = 0; step < steps; step++) {
    const unsigned op = rng() % 100;
    if (live.size() < 2 || op < 8) {
      const int v = static_cast<int>(rng() % nodes);
      const GraphId id = g.GetId(P(v));
      if (live.count(v)) {
        ASSERT_EQ(id, live[v]);
      } else {
        ASSERT_FALSE(g.HasEdge(id, id));
        live[v] = id;
        model.AddNode(v);
      }
      continue;
    }
    if (op < 12) {
      const auto [v, id] = pick();
      g.RemoveNode(P(v));
      model.RemoveNode(v);
      live.erase(v);
      stale.push_back(id);
      ASSERT_FALSE(g.HasNode(id));
      continue;
    }
    const auto [x, idx] = pick();
    const auto [y, idy] = pick();
    if (op < 60) {
      const bool expected =
          x != y && (model.HasEdge(x, y) || model.ShortestPathNodes(y, x) == 0);
      ASSERT_EQ(g.InsertEdge(idx, idy), expected) << x << "->" << y;
      if (expected) model.AddEdge(x, y);
      ASSERT_EQ(g.HasEdge(idx, idy), expected);
      ASSERT_TRUE(g.CheckInvariants());  // Every edge goes up in rank.
      continue;
    }
    if (op < 70) {
      g.RemoveEdge(idx, idy);
      model.RemoveEdge(x, y);
      ASSERT_FALSE(g.HasEdge(idx, idy));
      continue;
    }
    if (op < 75 && !stale.empty()) {
      const GraphId old = stale[rng() % stale.size()];
      ASSERT_TRUE(g.InsertEdge(old, idy));
      ASSERT_TRUE(g.InsertEdge(idx, old));
      ASSERT_EQ(g.FindPath(old, idy, 0, nullptr), 0);
      continue;
    }
    // Path queries.
    const int shortest = model.ShortestPathNodes(x, y);
    ASSERT_EQ(g.IsReachable(idx, idy), shortest > 0);
    const int max_len = static_cast<int>(rng() % 6);
    std::vector<GraphId> path(static_cast<size_t>(max_len) + 1, Id(7, 7));
    const int len = g.FindPath(idx, idy, max_len, path.data());
    if (shortest == 0) {
      ASSERT_EQ(len, 0);
      continue;
    }
    ASSERT_GE(len, shortest);
    ASSERT_LE(static_cast<size_t>(len), model.NodeCount());
    ASSERT_EQ(path[static_cast<size_t>(max_len)], Id(7, 7));  // Bounded.
    const int written = std::min(len, max_len);
    std::map<uint64_t, int> names;
    for (const auto& [v, id] : live) names[id.handle] = v;
    std::set<int> on_path;
    for (int i = 0; i < written; i++) {
      ASSERT_TRUE(names.count(path[i].handle)) << i;
      const int v = names[path[i].handle];
      ASSERT_TRUE(on_path.insert(v).second) << "repeated node " << v;
      if (i == 0) {
        ASSERT_EQ(v, x);
      } else {
        ASSERT_TRUE(model.HasEdge(names[path[i - 1].handle], v));
      }
    }
    if (len <= max_len) {
      ASSERT_EQ(path[static_cast<size_t>(len - 1)], idy);
    }
  }
}

TEST(GraphCyclesTest, RandomScriptsAgreeWithBreadthFirstModel) {
  for (uint32_t seed = 1; seed <= 12; seed++) {
    RunScript(seed, 8 + static_cast<int>(seed) * 6, 3000);
    if (HasFatalFailure()) return;
  }
}

TEST(GraphCyclesTest, LongPathsAgreeWithBreadthFirstModel) {
  // Mostly edge insertions among few nodes: long chains and many refusals.
  RunScript(1234, 12, 4000);
  RunScript(99, 300, 8000);
}

// Runs `tsort file` and returns its exit status and its standard error.
std::pair<int, std::string> RunTsort(const std::string& file) {
  const std::string err = file + ".err";
  const std::string command = "tsort '" + file + "' >/dev/null 2>'" + err + "'";
  const int status = std::system(command.c_str());
  std::ifstream in(err);
  std::stringstream text;
  text << in.rdbuf();
  std::remove(err.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

TEST(GraphCyclesTest, TsortFindsNoLoopInAcceptedEdges) {
  if (std::system("command -v tsort >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "coreutils tsort is not installed; oracle skipped";
  }
  char dir_template[] = "/tmp/graphcycles_tsort_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string file = std::string(dir_template) + "/edges";
  for (uint32_t seed = 1; seed <= 5; seed++) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    GraphCycles g;
    std::vector<GraphId> ids;
    const int kNodes = 40 + 20 * static_cast<int>(seed);
    for (int i = 0; i < kNodes; i++) ids.push_back(g.GetId(P(i)));
    std::ostringstream accepted;
    std::vector<std::pair<int, int>> refused;
    for (int i = 0; i < 4 * kNodes; i++) {
      const int x = static_cast<int>(rng() % kNodes);
      const int y = static_cast<int>(rng() % kNodes);
      if (x == y) continue;  // tsort reads "x x" as a lone node.
      if (g.InsertEdge(ids[x], ids[y])) {
        accepted << 'n' << x << " n" << y << '\n';
      } else {
        refused.emplace_back(x, y);
      }
    }
    ASSERT_FALSE(refused.empty());
    std::ofstream(file) << accepted.str();
    auto [status, err] = RunTsort(file);
    EXPECT_EQ(status, 0) << err;
    EXPECT_THAT(err, ::testing::Not(::testing::HasSubstr("loop")));

    for (size_t i = 0; i < refused.size() && i < 3; i++) {
      std::ofstream(file) << accepted.str() << 'n' << refused[i].first << " n"
                          << refused[i].second << '\n';
      std::tie(status, err) = RunTsort(file);
      EXPECT_NE(status, 0);
      EXPECT_THAT(err, ::testing::HasSubstr("input contains a loop"));
    }
  }
  std::remove(file.c_str());
  rmdir(dir_template);
}

// Mirrors of the node's layout, used only to corrupt nodes so that the
// fatal reports of CheckInvariants can be seen.
struct VecMirror {
  int32_t* ptr;
  int32_t space[8];
  uint32_t size;
  uint32_t capacity;
};
struct NodeSetMirror {
  VecMirror table;
  uint32_t occupied;
};
struct NodeMirror {
  int32_t rank;
  uint32_t version;
  int32_t next_hash;
  bool visited;
  bool retired;
  uintptr_t masked_ptr;
  NodeSetMirror in;
  NodeSetMirror out;
  int priority;
  int nstack;
  void* stack[GraphCycles::kMaxStackDepth];
};

// The node of a fresh handle `id`, or null when the mirror does not match.
NodeMirror* MirrorOf(GraphCycles& g, GraphId id, void* ptr) {
  void** frames = nullptr;
  g.GetStackTrace(id, &frames);
  if (frames == nullptr) return nullptr;
  auto* n = reinterpret_cast<NodeMirror*>(reinterpret_cast<char*>(frames) -
                                          offsetof(NodeMirror, stack));
  const bool matches = n->version == Version(id) &&
                       n->masked_ptr == MaskAddress(ptr) && !n->visited &&
                       n->nstack == 0 && n->priority == 0;
  return matches ? n : nullptr;
}

TEST(GraphCyclesTest, NodeRemovedAtTheLastVersionIsRetired) {
  GraphCycles g;
  const GraphId first = g.GetId(P(1));
  const GraphId other = g.GetId(P(2));
  NodeMirror* n = MirrorOf(g, first, P(1));
  if (n == nullptr) GTEST_SKIP() << "node layout differs from the mirror";
  // Reaching the last version takes 2^32 - 2 removals; jump there.
  n->version = 0xFFFFFFFF;
  const GraphId last = g.GetId(P(1));
  ASSERT_EQ(last, Id(Index(first), 0xFFFFFFFF));
  ASSERT_TRUE(g.HasNode(last));
  ASSERT_TRUE(g.InsertEdge(last, other));

  g.RemoveNode(P(1));
  EXPECT_FALSE(g.HasNode(last));
  EXPECT_EQ(g.Ptr(last), nullptr);
  EXPECT_TRUE(g.InsertEdge(last, other));  // Ignored, like any stale handle.
  EXPECT_FALSE(g.HasEdge(last, other));
  void** frames;
  EXPECT_EQ(g.GetStackTrace(last, &frames), 0);
  // The index is never handed out again.
  const GraphId next = g.GetId(P(1));
  EXPECT_NE(Index(next), Index(first));
  EXPECT_TRUE(g.HasNode(next));
  EXPECT_TRUE(g.CheckInvariants());
}

class GraphCyclesDeathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    a_ = g_.GetId(P(1));
    b_ = g_.GetId(P(2));
    ASSERT_TRUE(g_.InsertEdge(a_, b_));
    na_ = MirrorOf(g_, a_, P(1));
    nb_ = MirrorOf(g_, b_, P(2));
    if (na_ == nullptr || nb_ == nullptr || na_->rank != 0 || nb_->rank != 1) {
      GTEST_SKIP() << "node layout differs from the mirror";
    }
  }

  GraphCycles g_;
  GraphId a_, b_;
  NodeMirror* na_ = nullptr;
  NodeMirror* nb_ = nullptr;
};

TEST_F(GraphCyclesDeathTest, VisitedMarkerLeftSet) {
  EXPECT_DEATH(
      {
        nb_->visited = true;
        g_.CheckInvariants();
      },
      "graphcycles.cc : [0-9]+\\] RAW: Did not clear visited marker on node "
      "1\n");
}

TEST_F(GraphCyclesDeathTest, DuplicateRank) {
  EXPECT_DEATH(
      {
        g_.RemoveEdge(a_, b_);  // Else the edge check fires first.
        nb_->rank = 0;
        g_.CheckInvariants();
      },
      "RAW: Duplicate occurrence of rank 0\n");
}

TEST_F(GraphCyclesDeathTest, EdgeAgainstTheOrder) {
  EXPECT_DEATH(
      {
        na_->rank = 1;
        nb_->rank = 0;
        g_.CheckInvariants();
      },
      "RAW: Edge 0 ->1 has bad rank assignment 1->0\n");
}

TEST_F(GraphCyclesDeathTest, LiveNodeMissingFromThePointerMap) {
  EXPECT_DEATH(
      {
        na_->masked_ptr = MaskAddress(P(9));
        g_.CheckInvariants();
      },
      "RAW: Did not find live node in hash table 0 0x1090\n");
}

}  // namespace
}  // namespace synchronization_internal
OLVT_NAMESPACE_END
}  // namespace olvt
