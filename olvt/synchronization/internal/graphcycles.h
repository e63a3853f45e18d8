// GraphCycles: a directed graph over arbitrary pointers (locks, say) that
// refuses every edge that would close a cycle.
//
//   GraphCycles g;
//   GraphId a = g.GetId(&mu_a), b = g.GetId(&mu_b);
//   g.InsertEdge(a, b);              // true: a is acquired before b
//   if (!g.InsertEdge(b, a)) { ... } // false: b -> a would close a cycle
//   GraphId path[10]; int n = g.FindPath(a, b, 10, path);  // 2: a, b
//
// The graph keeps a topological order of its nodes up to date on every
// insertion (the dynamic topological sort of Pearce and Kelly): an edge
// that agrees with the order costs one hash-set insertion, and any other
// searches and renumbers only the nodes whose ranks lie between its two
// ends. Every node can also carry a stack trace taken by a capture function
// the caller passes. All memory comes from one process-wide arena of
// LowLevelAlloc, so the graph may be used where malloc may not.
//
// A GraphCycles is not thread-safe: its owner serialises every call. Only
// the creation of the shared arena is synchronised.

#ifndef OLVT_SYNCHRONIZATION_INTERNAL_GRAPHCYCLES_H_
#define OLVT_SYNCHRONIZATION_INTERNAL_GRAPHCYCLES_H_

#include <cstdint>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace synchronization_internal {

// A handle of one node: (node version << 32) | node index. It becomes
// stale when its node is removed, because removal changes the version. The
// all-zero handle never names a node (versions start at 1).
struct GraphId {
  uint64_t handle;

  bool operator==(const GraphId& other) const { return handle == other.handle; }
  bool operator!=(const GraphId& other) const { return handle != other.handle; }
};

// A handle that no graph ever gives out.
inline GraphId InvalidGraphId() { return GraphId{0}; }

class GraphCycles {
 public:
  // The number of frames kept per node by UpdateStackTrace.
  static constexpr int kMaxStackDepth = 40;

  GraphCycles();
  ~GraphCycles();

  GraphCycles(const GraphCycles&) = delete;
  GraphCycles& operator=(const GraphCycles&) = delete;

  // The node of `ptr`, created if it has none.
  GraphId GetId(void* ptr);

  // Removes the node of `ptr` and all its edges; nothing happens when `ptr`
  // has no node. Handles of the removed node become stale.
  void RemoveNode(void* ptr);

  // The node's pointer, or null when `id` names no node.
  void* Ptr(GraphId id);

  // Whether `id` names a node of this graph.
  bool HasNode(GraphId id);

  // Whether the edge x -> y is present.
  bool HasEdge(GraphId x, GraphId y) const;

  // Removes the edge x -> y if present.
  void RemoveEdge(GraphId x, GraphId y);

  // Adds the edge x -> y unless it would close a cycle (y reaches x, or x
  // and y are the same node): then returns false and changes nothing. A
  // handle that names no node is ignored (the result is true).
  bool InsertEdge(GraphId x, GraphId y);

  // The number of nodes on a path from x to y, both ends counted, or 0 when
  // there is none. The first min(max_path_len, result) handles of the path
  // are written to path[]; the result may exceed max_path_len.
  int FindPath(GraphId x, GraphId y, int max_path_len, GraphId path[]) const;

  // Whether a path leads from x to y (a node reaches itself).
  bool IsReachable(GraphId x, GraphId y) const;

  // When the node's stored priority is lower than `priority`, replaces its
  // stack trace by get_stack_trace(frames, kMaxStackDepth) (which returns
  // the number of frames it wrote) and stores `priority`.
  void UpdateStackTrace(GraphId id, int priority,
                        int (*get_stack_trace)(void**, int));

  // Sets *ptr to the node's frames and returns their number; for a handle
  // that names no node sets *ptr to null and returns 0.
  int GetStackTrace(GraphId id, void*** ptr);

  // Checks the graph's invariants; a violation is fatal. Returns true.
  bool CheckInvariants() const;

  // For tests: grows the node table to n entries with empty (null) ones.
  void TestOnlyAddNodes(uint32_t n);

  struct Rep;

 private:
  Rep* rep_;
};

}  // namespace synchronization_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_SYNCHRONIZATION_INTERNAL_GRAPHCYCLES_H_
