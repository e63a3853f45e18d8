// GraphCycles::InsertEdge against the plain way of keeping a graph acyclic:
// a depth-first reachability check (does the target reach the source?)
// before each insertion. Both sides see the same random edges and accept
// the same ones.
//
//   build/bench/bench/graphcycles_bench --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true
//
// Arguments: the number of random edges offered; the number of nodes they
// run between (edges / divisor); and whether the edges are uniformly random
// pairs (0: about a third are refused once the graph fills up) or random
// pairs oriented by a hidden random order of the nodes (1: a random DAG,
// all accepted, the workload of Pearce and Kelly's own experiments). The
// nodes are created in index order, so their first ranks carry no hint of
// the hidden order.

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "benchmark/benchmark.h"
#include "olvt/synchronization/internal/graphcycles.h"

namespace {

using olvt::synchronization_internal::GraphCycles;
using olvt::synchronization_internal::GraphId;

struct Script {
  int nodes;
  std::vector<std::pair<int, int>> edges;
};

// The same fixed-seed script for both sides of one configuration.
const Script& GetScript(const benchmark::State& state) {
  const int edges = static_cast<int>(state.range(0));
  const int divisor = static_cast<int>(state.range(1));
  const bool oriented = state.range(2) != 0;
  static auto* scripts = new std::map<std::tuple<int, int, bool>, Script>;
  auto [it, fresh] = scripts->try_emplace({edges, divisor, oriented});
  if (fresh) {
    Script& s = it->second;
    s.nodes = edges / divisor;
    std::mt19937 rng(static_cast<uint32_t>(edges * 31 + divisor));
    std::vector<int> hidden_rank(static_cast<size_t>(s.nodes));
    std::iota(hidden_rank.begin(), hidden_rank.end(), 0);
    std::shuffle(hidden_rank.begin(), hidden_rank.end(), rng);
    std::uniform_int_distribution<int> node(0, s.nodes - 1);
    for (int i = 0; i < edges; i++) {
      int x = node(rng);
      int y = node(rng);
      if (oriented && hidden_rank[x] > hidden_rank[y]) std::swap(x, y);
      s.edges.emplace_back(x, y);
    }
  }
  return it->second;
}

void* P(int i) {
  return reinterpret_cast<void*>(0x1000 + 16 * static_cast<uintptr_t>(i));
}

// Adjacency lists with a depth-first search before each insertion.
class DfsGraph {
 public:
  explicit DfsGraph(int nodes) : out_(nodes), mark_(nodes, 0) {}

  // Nodes the checks popped so far: the work a search-based method has to
  // beat.
  int64_t visited() const { return visited_; }

  bool InsertEdge(int x, int y) {
    if (x == y) return false;
    std::vector<int>& succ = out_[x];
    if (std::find(succ.begin(), succ.end(), y) != succ.end()) return true;
    if (Reaches(y, x)) return false;
    succ.push_back(y);
    return true;
  }

 private:
  bool Reaches(int from, int to) {
    epoch_++;
    stack_.clear();
    stack_.push_back(from);
    mark_[from] = epoch_;
    while (!stack_.empty()) {
      const int n = stack_.back();
      stack_.pop_back();
      visited_++;
      if (n == to) return true;
      for (int w : out_[n]) {
        if (mark_[w] != epoch_) {
          mark_[w] = epoch_;
          stack_.push_back(w);
        }
      }
    }
    return false;
  }

  std::vector<std::vector<int>> out_;
  std::vector<uint32_t> mark_;
  int64_t visited_ = 0;
  uint32_t epoch_ = 0;
  std::vector<int> stack_;
};

// GraphCycles behind the same shape as DfsGraph: nodes named 0 .. n-1.
class OlvtGraph {
 public:
  explicit OlvtGraph(int nodes) {
    for (int i = 0; i < nodes; i++) ids_.push_back(graph_.GetId(P(i)));
  }
  bool InsertEdge(int x, int y) { return graph_.InsertEdge(ids_[x], ids_[y]); }
  int64_t visited() const { return -1; }  // not observable from outside

 private:
  GraphCycles graph_;
  std::vector<GraphId> ids_;
};

// Times the insertion of every edge of the script into a fresh graph.
template <typename Graph>
void BM_InsertEdges(benchmark::State& state) {
  const Script& s = GetScript(state);
  int64_t accepted = 0;
  int64_t visited = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto g = std::make_unique<Graph>(s.nodes);
    accepted = 0;
    state.ResumeTiming();
    for (const auto& [x, y] : s.edges) accepted += g->InsertEdge(x, y);
    state.PauseTiming();
    visited = g->visited();
    g.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<int64_t>(s.edges.size()));
  state.counters["accepted"] = static_cast<double>(accepted);
  if (visited >= 0) {
    state.counters["visited_per_edge"] =
        static_cast<double>(visited) / static_cast<double>(s.edges.size());
  }
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int oriented : {0, 1}) {
    for (int edges : {10000, 100000}) {
      for (int divisor : {1, 10}) b->Args({edges, divisor, oriented});
    }
  }
  b->ArgNames({"edges", "divisor", "dag"});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK_TEMPLATE(BM_InsertEdges, OlvtGraph)->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_InsertEdges, DfsGraph)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
