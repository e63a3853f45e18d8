// Walking a Cord B-tree edge by edge: the navigator's climb to the next
// edge, its skips and its reads of sub-trees, and the reader that the
// Cord's chunk iterator builds on them.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "olvt/base/internal/scope_guard.h"
#include "olvt/strings/internal/cord_internal.h"
#include "olvt/strings/internal/cord_rep_btree.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace cord_internal {

CordRep* CordRepBtreeNavigator::NextUp() {
  int height = 0;
  size_t index;
  CordRepBtree* node;
  do {
    if (++height > height_) return nullptr;
    node = node_[height];
    index = index_[height] + 1u;
  } while (index == node->end());
  index_[height] = static_cast<uint8_t>(index);
  do {
    node = node->Edge(index)->btree();
    node_[--height] = node;
    index = node->begin();
    index_[height] = static_cast<uint8_t>(index);
  } while (height > 0);
  return node->Edge(index);
}

CordRepBtreeNavigator::Position CordRepBtreeNavigator::Skip(size_t n) {
  int height = 0;
  size_t index = index_[0];
  CordRepBtree* node = node_[0];
  CordRep* edge = node->Edge(index);

  // Skip whole edges, climbing when a node's edges are used up.
  while (n >= edge->length) {
    n -= edge->length;
    while (++index == node->end()) {
      if (++height > height_) return {nullptr, n};
      node = node_[height];
      index = index_[height];
    }
    edge = node->Edge(index);
  }

  // Descend to the leaf, skipping whole edges at each level.
  while (height > 0) {
    index_[height] = static_cast<uint8_t>(index);
    node = edge->btree();
    node_[--height] = node;
    index = node->begin();
    edge = node->Edge(index);
    while (n >= edge->length) {
      n -= edge->length;
      edge = node->Edge(++index);
    }
  }
  index_[0] = static_cast<uint8_t>(index);
  return {edge, n};
}

CordRepBtreeNavigator::ReadResult CordRepBtreeNavigator::Read(
    size_t edge_offset, size_t n) {
  int height = 0;
  size_t length = edge_offset + n;
  size_t index = index_[0];
  CordRepBtree* node = node_[0];
  CordRep* edge = node->Edge(index);
  assert(edge_offset < edge->length);

  if (length < edge->length) {
    return {CordRepSubstring::SubstringOf(edge, edge_offset, n), length};
  }

  // A throw frees what was built (through its top) and puts the
  // navigator back where it stood.
  const CordRepBtreeNavigator saved = *this;
  CordRepBtree* top = nullptr;
  base_internal::UndoUnlessCommitted restore([&] {
    *this = saved;
    CordRep::Unref(top);
  });
  // The result is built bottom up: `subtree` is the node being filled at
  // the current level, wrapped in a new parent whenever the read climbs
  // with bytes still to go.
  {
    CordRep* const first = CordRepSubstring::SubstringOf(
        edge, edge_offset, edge->length - edge_offset);
    base_internal::UndoUnlessCommitted drop_first(
        [first] { CordRep::Unref(first); });
    top = CordRepBtree::New(first);
    drop_first.Commit();
  }
  CordRepBtree* subtree = top;
  do {
    length -= edge->length;
    while (++index == node->end()) {
      index_[height] = static_cast<uint8_t>(index);
      if (++height > height_) {
        restore.Commit();
        if (length == 0) return {subtree, 0};
        CordRep::Unref(subtree);
        return {nullptr, length};
      }
      if (length != 0) top = subtree = CordRepBtree::New(subtree);
      node = node_[height];
      index = index_[height];
    }
    edge = node->Edge(index);
    if (length >= edge->length) {
      subtree->length += edge->length;
      subtree->edges_[subtree->end()] = CordRep::Ref(edge);
      subtree->set_end(subtree->end() + 1);
    }
  } while (length >= edge->length);
  CordRepBtree* const tree = subtree;
  subtree->length += length;

  // Descend to the leaf holding the read's end, adding a node at each
  // level for the bytes still to go and the whole edges that fit.
  while (height > 0) {
    index_[height] = static_cast<uint8_t>(index);
    node = edge->btree();
    node_[--height] = node;
    index = node->begin();
    edge = node->Edge(index);
    if (length != 0) {
      CordRepBtree* const right = CordRepBtree::NewNode(height);
      right->length = length;
      subtree->edges_[subtree->end()] = right;
      subtree->set_end(subtree->end() + 1);
      subtree = right;
      while (length >= edge->length) {
        subtree->edges_[subtree->end()] = CordRep::Ref(edge);
        subtree->set_end(subtree->end() + 1);
        length -= edge->length;
        edge = node->Edge(++index);
      }
    }
  }
  if (length != 0) {
    subtree->edges_[subtree->end()] =
        CordRepSubstring::SubstringOf(edge, 0, length);
    subtree->set_end(subtree->end() + 1);
  }
  index_[0] = static_cast<uint8_t>(index);
  restore.Commit();
  return {tree, length};
}

std::string_view CordRepBtreeReader::Read(size_t n, size_t chunk_size,
                                          CordRep*& tree) {
  assert(chunk_size <= navigator_.Current()->length);
  CordRep* edge = chunk_size > 0 ? navigator_.Current() : navigator_.Next();
  const size_t offset = chunk_size > 0 ? edge->length - chunk_size : 0;
  const ReadResult result = navigator_.Read(offset, n);
  tree = result.tree;
  if (n < chunk_size) {
    return CordRepBtree::EdgeData(edge).substr(result.n);
  }
  const size_t consumed = n - chunk_size - result.n;
  if (consumed >= remaining_) {
    remaining_ = 0;
    return {};
  }
  edge = navigator_.Current();
  remaining_ -= consumed + edge->length;
  return CordRepBtree::EdgeData(edge).substr(result.n);
}

}  // namespace cord_internal
OLVT_NAMESPACE_END
}  // namespace olvt
