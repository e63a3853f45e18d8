// An ordered map on the B-tree of btree.h, with the std::map operations
// that the library needs: insertion without replacement, lookup, bounds
// and ordered iteration (no erase).
//
//   olvt::container_internal::btree_map<uint64_t, uint64_t> starts;
//   starts.insert({0x400000, 1});
//   auto it = starts.upper_bound(address);
//   if (it != starts.begin() && (--it)->first <= address) id = it->second;

#ifndef OLVT_CONTAINER_INTERNAL_BTREE_MAP_H_
#define OLVT_CONTAINER_INTERNAL_BTREE_MAP_H_

#include <functional>
#include <memory>
#include <tuple>
#include <utility>

#include "olvt/base/config.h"
#include "olvt/container/internal/btree.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace container_internal {

// The target node size of the maps: four cache lines per leaf.
inline constexpr int kBtreeTargetNodeSize = 256;

template <typename Key, typename Value, typename Compare = std::less<Key>,
          typename Alloc = std::allocator<std::pair<const Key, Value>>>
class btree_map {
  using tree_type = btree<map_params<Key, Value, Compare, Alloc,
                                     kBtreeTargetNodeSize, /*IsMulti=*/false>>;

 public:
  using key_type = Key;
  using mapped_type = Value;
  using value_type = typename tree_type::value_type;
  using size_type = typename tree_type::size_type;
  using key_compare = Compare;
  using allocator_type = Alloc;
  using iterator = typename tree_type::iterator;
  using const_iterator = typename tree_type::const_iterator;

  btree_map() = default;
  explicit btree_map(const Compare& comp, const Alloc& alloc = Alloc())
      : tree_(comp, alloc) {}

  iterator begin() { return tree_.begin(); }
  const_iterator begin() const { return tree_.begin(); }
  iterator end() { return tree_.end(); }
  const_iterator end() const { return tree_.end(); }
  size_type size() const { return tree_.size(); }
  bool empty() const { return tree_.empty(); }
  void clear() { tree_.clear(); }
  void swap(btree_map& other) noexcept { tree_.swap(other.tree_); }

  // Inserts `v` unless its key is present; an existing value is kept.
  std::pair<iterator, bool> insert(const value_type& v) {
    return tree_.insert_unique(v.first, v);
  }
  std::pair<iterator, bool> insert(value_type&& v) {
    const Key key = v.first;
    return tree_.insert_unique(key, std::move(v));
  }
  template <typename... Args>
  std::pair<iterator, bool> try_emplace(const Key& key, Args&&... args) {
    return tree_.insert_unique(
        key, std::piecewise_construct, std::forward_as_tuple(key),
        std::forward_as_tuple(std::forward<Args>(args)...));
  }
  Value& operator[](const Key& key) { return try_emplace(key).first->second; }

  iterator find(const Key& key) { return tree_.find(key); }
  const_iterator find(const Key& key) const { return tree_.find(key); }
  bool contains(const Key& key) const { return find(key) != end(); }
  size_type count(const Key& key) const { return contains(key) ? 1 : 0; }
  iterator lower_bound(const Key& key) { return tree_.lower_bound(key); }
  const_iterator lower_bound(const Key& key) const {
    return tree_.lower_bound(key);
  }
  iterator upper_bound(const Key& key) { return tree_.upper_bound(key); }
  const_iterator upper_bound(const Key& key) const {
    return tree_.upper_bound(key);
  }

  // The tree itself, for checks of its structure.
  const tree_type& tree() const { return tree_; }

 private:
  tree_type tree_;
};

}  // namespace container_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_CONTAINER_INTERNAL_BTREE_MAP_H_
