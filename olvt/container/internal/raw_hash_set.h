// The typed hash table: the header template behind every map and set of
// the library. An instance owns one CommonFields, inlines lookups and the
// fast insert path, and reaches the out-of-line core (raw_hash_set_core.h)
// through one constant PolicyFunctions record of its own.
//
//   olvt::container_internal::FlatHashMap<std::string, int, StringHash,
//                                         StringEq> ids;
//   ids.try_emplace("main", 1);
//   auto it = ids.find(std::string_view("main"));  // no std::string built
//
// Tables are not synchronised: their owners lock around them.

#ifndef OLVT_CONTAINER_INTERNAL_RAW_HASH_SET_H_
#define OLVT_CONTAINER_INTERNAL_RAW_HASH_SET_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "olvt/base/attributes.h"
#include "olvt/base/config.h"
#include "olvt/base/internal/scope_guard.h"
#include "olvt/container/internal/common_fields.h"
#include "olvt/container/internal/policy_functions.h"
#include "olvt/container/internal/raw_hash_set_core.h"
#include "olvt/functional/function_ref.h"
#include "olvt/hash/internal/hash.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace container_internal {

// ---------------------------------------------------------------------
// Seeded hashing of keys. A table starts every hash from its own seed: a
// hasher that takes (key, seed) is called so; olvt's own Hash folds the
// key into the seed; any other hasher's result is folded into it.

template <typename T>
struct IsOlvtHash : std::false_type {};
template <typename T>
struct IsOlvtHash<hash_internal::Hash<T>> : std::true_type {};

template <typename H, typename K>
size_t HashWithSeed(const H& hasher, const K& key, size_t seed) {
  if constexpr (std::is_invocable_r<size_t, const H&, const K&,
                                    size_t>::value) {
    return hasher(key, seed);
  } else if constexpr (IsOlvtHash<H>::value) {
    return hash_internal::MixingHashState::hash_with_seed(key, seed);
  } else {
    return static_cast<size_t>(
        hash_internal::MultiplyFold(seed ^ static_cast<uint64_t>(hasher(key)),
                                    hash_internal::kFoldMultiplier));
  }
}

// Transparent hashing and equality of strings: a std::string, a
// std::string_view and a C string with the same bytes hash alike.
struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view v, size_t seed) const noexcept {
    return static_cast<size_t>(hash_internal::CombineContiguousImpl(
        seed, reinterpret_cast<const unsigned char*>(v.data()), v.size(),
        std::integral_constant<int, sizeof(size_t)>{}));
  }
  size_t operator()(std::string_view v) const noexcept {
    return (*this)(v, hash_internal::MixingHashState::Seed());
  }
};

struct StringEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    return a.size() == b.size() &&
           (a.size() == 0 || std::memcmp(a.data(), b.data(), a.size()) == 0);
  }
};

// Whether hashing a key may throw. Olvet's own hash never does; other
// hashers are taken at their noexcept word. The tables of a hash that may
// throw hash every element before moving any when they grow.
template <typename H, typename K>
constexpr bool HashMayThrow() {
  if constexpr (IsOlvtHash<H>::value) {
    return false;
  } else if constexpr (std::is_invocable_r<size_t, const H&, const K&,
                                           size_t>::value) {
    return !std::is_nothrow_invocable<const H&, const K&, size_t>::value;
  } else {
    return !std::is_nothrow_invocable<const H&, const K&>::value;
  }
}

// The hash of the new key for a seed: what the core receives to place it.
template <typename Hasher, typename K>
struct HashKey {
  const Hasher& hasher;
  const K& key;
  size_t operator()(size_t seed) const {
    return HashWithSeed(hasher, key, seed);
  }
};

// Compares a probe key with the key of a slot.
template <typename K, typename Eq>
struct EqualElement {
  const K& key;
  const Eq& eq;
  template <typename K2>
  bool operator()(const K2& slot_key) const {
    return eq(slot_key, key);
  }
};

// ---------------------------------------------------------------------
// Slot callbacks of the policy records.

template <typename Hasher, typename Key, typename Policy>
size_t TypeErasedApplyToSlotFn(const void* hasher, void* slot, size_t seed) {
  return HashWithSeed(
      *static_cast<const Hasher*>(hasher),
      Policy::key(static_cast<typename Policy::slot_type*>(slot)), seed);
}

// Moves count slots of N bytes by copying their bytes.
template <size_t N>
void TransferNRelocatable(void*, void* destination, void* source,
                          size_t count) {
  std::memcpy(destination, source, N * count);
}

inline void* AllocateBackingArray(void*, size_t bytes) {
  return ::operator new ((bytes + 7) & ~size_t{7});
}

// Frees with the exact size of the allocation (sized delete).
inline void DeallocateBackingArray(void*, size_t capacity, ctrl_t* control,
                                   size_t slot_size, size_t slot_alignment,
                                   bool sampled) {
  char* start = reinterpret_cast<char*>(control) - 8 - (sampled ? 1 : 0);
  const size_t ctrl_bytes =
      (capacity < 2 ? 0 : capacity + 8) + 8 + (sampled ? 1 : 0);
  const size_t offset =
      (ctrl_bytes + slot_alignment - 1) & ~(slot_alignment - 1);
  const size_t size = (offset + capacity * slot_size + 7) & ~size_t{7};
#ifdef __cpp_sized_deallocation
  ::operator delete(start, size);
#else
  // Compilers without sized deallocation (clang before 19 by default).
  (void)size;
  ::operator delete(start);
#endif
}

// ---------------------------------------------------------------------
// The flat map policy: the key/value pair stored in the slot.

template <typename K, typename V>
struct FlatHashMapPolicy {
  using key_type = K;
  using mapped_type = V;
  using value_type = std::pair<const K, V>;
  using slot_type = value_type;

  // Slots whose bytes may be moved as they are.
  static constexpr bool kRelocatable = std::is_trivially_copyable<K>::value &&
                                       std::is_trivially_copyable<V>::value;

  static const K& key(const slot_type* slot) { return slot->first; }

  template <typename... Args>
  static void construct(slot_type* slot, Args&&... args) {
    ::new (static_cast<void*>(slot)) value_type(std::forward<Args>(args)...);
  }
  static void destroy(slot_type* slot) { slot->~value_type(); }

  // Moves one element into raw memory and ends the source; the moved-from
  // key owns nothing, so nothing is freed twice. The cast writes only the
  // key of an element built in a slot or the staging buffer and destroyed
  // next, as std::map's node handles may (node_type::key(), which the
  // standard libraries implement by this cast).
  static void transfer(slot_type* destination, slot_type* source) {
    if constexpr (kRelocatable) {
      std::memcpy(static_cast<void*>(destination), static_cast<void*>(source),
                  sizeof(slot_type));
    } else {
      ::new (static_cast<void*>(destination)) value_type(
          std::move(const_cast<K&>(source->first)), std::move(source->second));
      source->~value_type();
    }
  }
};

// ---------------------------------------------------------------------
// The table.

// Hashers and equalities that accept any key type (is_transparent).
template <typename T, typename = void>
struct IsTransparent : std::false_type {};
template <typename T>
struct IsTransparent<T, std::void_t<typename T::is_transparent>>
    : std::true_type {};

template <bool kTransparent>
struct KeyArg {
  template <typename K, typename KeyType>
  using type = K;
};
template <>
struct KeyArg<false> {
  template <typename K, typename KeyType>
  using type = KeyType;
};

template <typename Policy, typename Hash, typename Eq, typename Alloc>
class raw_hash_set {
 public:
  using key_type = typename Policy::key_type;
  using value_type = typename Policy::value_type;
  using slot_type = typename Policy::slot_type;
  using size_type = size_t;
  using difference_type = ptrdiff_t;
  using hasher = Hash;
  using key_equal = Eq;
  using allocator_type = Alloc;
  using reference = value_type&;
  using const_reference = const value_type&;

  // The first element lives inline when its slot fits the 16 bytes of
  // CommonFields and can be moved as bytes.
  static constexpr bool kSooEnabled = sizeof(slot_type) <= 16 &&
                                      alignof(slot_type) <= 8 &&
                                      Policy::kRelocatable;
  static constexpr size_t kSooCapacity = kSooEnabled ? 1 : 0;

 private:
  // The key type of lookups: any type for transparent hasher and equality,
  // else key_type. Written as an alias that substitutes to K directly, so
  // that K is deduced from the argument.
  template <typename K>
  using key_arg =
      typename KeyArg<IsTransparent<Hash>::value &&
                      IsTransparent<Eq>::value>::template type<K, key_type>;

 public:
  template <bool kConst>
  class iter {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = typename raw_hash_set::value_type;
    using reference =
        std::conditional_t<kConst, const value_type&, value_type&>;
    using pointer = std::conditional_t<kConst, const value_type*, value_type*>;
    using difference_type = ptrdiff_t;

    iter() = default;
    template <bool kOther, typename = std::enable_if_t<kConst && !kOther>>
    iter(const iter<kOther>& o)  // NOLINT(runtime/explicit)
        : ctrl_(o.ctrl_), slot_(o.slot_) {}

    reference operator*() const { return *slot_; }
    pointer operator->() const { return slot_; }
    iter& operator++() {
      ++ctrl_;
      ++slot_;
      SkipEmptyOrDeleted();
      return *this;
    }
    iter operator++(int) {
      iter t = *this;
      ++*this;
      return t;
    }
    friend bool operator==(const iter& a, const iter& b) {
      return a.ctrl_ == b.ctrl_;
    }
    friend bool operator!=(const iter& a, const iter& b) { return !(a == b); }

    const ctrl_t* control() const { return ctrl_; }
    slot_type* slot() const { return slot_; }

   private:
    friend class raw_hash_set;
    template <bool>
    friend class iter;
    iter(const ctrl_t* ctrl, slot_type* slot) : ctrl_(ctrl), slot_(slot) {}

    // Iteration ends at the sentinel, which becomes the end iterator
    // (null, null).
    void SkipEmptyOrDeleted() {
      while (IsEmptyOrDeleted(*ctrl_)) {
        ++ctrl_;
        ++slot_;
      }
      if (*ctrl_ == kSentinel) {
        ctrl_ = nullptr;
        slot_ = nullptr;
      }
    }

    const ctrl_t* ctrl_ = nullptr;
    slot_type* slot_ = nullptr;
  };
  using iterator = iter<false>;
  using const_iterator = iter<true>;

  raw_hash_set() : common_(kSooCapacity) {}
  explicit raw_hash_set(size_t bucket_count) : raw_hash_set() {
    if (bucket_count > kSooCapacity) {
      ReserveEmptyNonAllocatedTableToFitBucketCount(common_, policy(),
                                                    bucket_count);
    }
  }
  template <typename InputIt>
  raw_hash_set(InputIt first, InputIt last, size_t bucket_count = 0)
      : raw_hash_set() {
    if (bucket_count == 0 && first != last) {
      if constexpr (std::is_base_of<std::forward_iterator_tag,
                                    typename std::iterator_traits<
                                        InputIt>::iterator_category>::value) {
        bucket_count =
            CapacityForSize(static_cast<size_t>(std::distance(first, last)));
      }
    }
    // Only above the inline capacity: a one-slot array would be
    // overwritten by the inline insert.
    if (bucket_count > kSooCapacity) {
      ReserveEmptyNonAllocatedTableToFitBucketCount(common_, policy(),
                                                    bucket_count);
    }
    insert(first, last);
  }
  raw_hash_set(std::initializer_list<value_type> init, size_t bucket_count = 0)
      : raw_hash_set(init.begin(), init.end(), bucket_count) {}

  raw_hash_set(const raw_hash_set& other) : raw_hash_set() {
    if (other.empty()) return;
    Copy(common_, policy(), other.common_, [](void* dst, const void* src) {
      Policy::construct(static_cast<slot_type*>(dst),
                        *static_cast<const slot_type*>(src));
    });
  }
  raw_hash_set(raw_hash_set&& other) noexcept : common_(other.common_) {
    other.common_ = CommonFields(kSooCapacity);
  }
  raw_hash_set& operator=(const raw_hash_set& other) {
    if (this != &other) {
      raw_hash_set tmp(other);
      swap(tmp);
    }
    return *this;
  }
  raw_hash_set& operator=(raw_hash_set&& other) noexcept {
    if (this != &other) {
      DestroyAndDeallocate();
      common_ = other.common_;
      other.common_ = CommonFields(kSooCapacity);
    }
    return *this;
  }
  ~raw_hash_set() { DestroyAndDeallocate(); }

  iterator begin() {
    if (empty()) return end();
    if (capacity() <= 1) return iterator(kSooControl, slot0());
    iterator it(common_.control(), slots());
    it.SkipEmptyOrDeleted();
    return it;
  }
  iterator end() { return iterator(); }
  const_iterator begin() const {
    return const_cast<raw_hash_set*>(this)->begin();
  }
  const_iterator end() const { return const_iterator(); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }

  bool empty() const { return common_.empty(); }
  size_t size() const { return common_.size(); }
  size_t capacity() const { return common_.capacity(); }
  size_t max_size() const { return MaxTableSize(sizeof(slot_type)); }
  size_t bucket_count() const { return capacity(); }

  void clear() {
    const size_t cap = capacity();
    if (cap == 0) return;
    if (cap == 1) {
      // The element is destroyed before the size drops (a string key must
      // not leak).
      if (!empty()) {
        Policy::destroy(slot0());
        common_.decrement_size();
      }
      return;
    }
    DestroyElements();
    ClearBackingArray(common_, policy(), &common_, cap < 128, kSooEnabled);
  }

  template <typename K = key_type>
  iterator find(const key_arg<K>& key) {
    if (capacity() <= 1) {
      if (!empty() && eq_ref()(Policy::key(slot0()), key)) {
        return iterator(kSooControl, slot0());
      }
      return end();
    }
    const size_t h = HashWithSeed(hash_ref(), key, common_.seed());
    const ctrl_t tag = H2(h);
    const ctrl_t* ctrl = common_.control();
    ProbeSeq seq(h, capacity());
    while (true) {
      Group g(ctrl + seq.offset());
      for (uint32_t i : g.Match(tag)) {
        const size_t index = seq.offset(i);
        if (eq_ref()(Policy::key(slots() + index), key)) {
          return iterator(ctrl + index, slots() + index);
        }
      }
      if (g.MaskEmpty()) return end();
      seq.next();
    }
  }
  template <typename K = key_type>
  const_iterator find(const key_arg<K>& key) const {
    return const_cast<raw_hash_set*>(this)->find(key);
  }
  template <typename K = key_type>
  bool contains(const key_arg<K>& key) const {
    return find(key) != end();
  }
  template <typename K = key_type>
  size_t count(const key_arg<K>& key) const {
    return contains(key) ? 1 : 0;
  }

  std::pair<iterator, bool> insert(const value_type& v) {
    return EmplaceWithKey(Policy::key(&v), v);
  }
  std::pair<iterator, bool> insert(value_type&& v) {
    return EmplaceWithKey(Policy::key(&v), std::move(v));
  }
  template <typename InputIt>
  void insert(InputIt first, InputIt last) {
    for (; first != last; ++first) insert(*first);
  }
  void insert(std::initializer_list<value_type> init) {
    insert(init.begin(), init.end());
  }

  // Builds the element from args, then inserts it unless its key is
  // present.
  template <typename... Args>
  std::pair<iterator, bool> emplace(Args&&... args) {
    value_type v(std::forward<Args>(args)...);
    return insert(std::move(v));
  }

  // Inserts key -> mapped(args...) unless the key is present. The key and
  // the arguments may refer into this table (m[m.find(k)->second], a view
  // of an element's key): where claiming the slot would move the elements,
  // the element is built first, while they still hold (InsertStaged).
  template <typename K = key_type, typename... Args>
  std::pair<iterator, bool> try_emplace(const key_arg<K>& key, Args&&... args) {
    auto build = [&](slot_type* slot) {
      Policy::construct(slot, std::piecewise_construct,
                        std::forward_as_tuple(key),
                        std::forward_as_tuple(std::forward<Args>(args)...));
    };
    const Prepared res = find_or_prepare_insert</*kStopBeforeMove=*/true>(key);
    if (res.outcome == Outcome::kFound) return {res.it, false};
    if (OLVT_PREDICT_FALSE(res.outcome == Outcome::kStopped)) {
      return InsertStaged(build);
    }
    base_internal::UndoUnlessCommitted unclaim([&] { Unclaim(res.it.ctrl_); });
    common_.RunWithReentrancyGuard([&] { build(res.it.slot_); });
    unclaim.Commit();
    return {res.it, true};
  }
  template <typename K = key_type>
  auto& operator[](const key_arg<K>& key) {
    return try_emplace(key).first->second;
  }

  void erase(const_iterator it) { erase(iterator(it.ctrl_, it.slot_)); }
  void erase(iterator it) {
    Policy::destroy(it.slot_);
    EraseMeta(it.ctrl_);
  }
  template <typename K = key_type>
  size_t erase(const key_arg<K>& key) {
    auto it = find(key);
    if (it == end()) return 0;
    erase(it);
    return 1;
  }

  void reserve(size_t n) {
    if (n == 0) return;
    ReserveTableToFitNewSize(common_, policy(), n);
  }
  // rehash(0) moves the elements into the smallest array that holds them,
  // under a new seed; rehash(n) never shrinks.
  void rehash(size_t n) { Rehash(common_, policy(), n); }

  void swap(raw_hash_set& other) noexcept { std::swap(common_, other.common_); }

  hasher hash_function() const { return hasher(); }
  key_equal key_eq() const { return key_equal(); }

  // The type-erased view, for the core's tests and the sampler.
  CommonFields& common() { return common_; }
  const CommonFields& common() const { return common_; }

  static const PolicyFunctions& GetPolicyFunctions() {
    static constexpr PolicyFunctions value = {
        static_cast<uint32_t>(sizeof(key_type)),
        static_cast<uint32_t>(sizeof(value_type)),
        static_cast<uint32_t>(sizeof(slot_type)),
        static_cast<uint16_t>(alignof(slot_type)),
        static_cast<uint8_t>(kSooCapacity),
        1,
        &GetRefForEmptyClass,
        &TypeErasedApplyToSlotFn<Hash, key_type, Policy>,
        TransferFn(),
        &GetRefForEmptyClass,
        &AllocateBackingArray,
        &DeallocateBackingArray,
        // A hash that may throw gets no doubling callback: the core then
        // hashes every element before it moves any.
        HashMayThrow<Hash, key_type>()
            ? nullptr
            : &transfer_unprobed_elements_to_next_capacity_fn,
    };
    static_assert(alignof(slot_type) <= 8,
                  "the backing array is aligned to 8 bytes");
    return value;
  }

 private:
  static const PolicyFunctions& policy() { return GetPolicyFunctions(); }
  static const Hash& hash_ref() {
    static const Hash h{};
    return h;
  }
  static const Eq& eq_ref() {
    static const Eq e{};
    return e;
  }

  slot_type* slots() const {
    return static_cast<slot_type*>(common_.slot_array());
  }
  // The element of a one-slot table: inline or in the one-slot array.
  slot_type* slot0() {
    if constexpr (kSooEnabled) {
      return static_cast<slot_type*>(common_.soo_data());
    } else {
      return slots();
    }
  }

  static void transfer_n_slots_fn(void*, void* destination, void* source,
                                  size_t count) {
    auto* d = static_cast<slot_type*>(destination);
    auto* s = static_cast<slot_type*>(source);
    for (size_t i = 0; i < count; ++i) Policy::transfer(d + i, s + i);
  }
  static constexpr auto TransferFn() {
    using Fn = void (*)(void*, void*, void*, size_t);
    if constexpr (Policy::kRelocatable) {
      return static_cast<Fn>(&TransferNRelocatable<sizeof(slot_type)>);
    } else {
      return static_cast<Fn>(&transfer_n_slots_fn);
    }
  }

  // Growth to 2c + 1: walks the old groups, initialising the matching new
  // groups first; places every element that needs no probe and hands the
  // others to the encoder.
  static void transfer_unprobed_elements_to_next_capacity_fn(
      CommonFields& common, const ctrl_t* old_ctrl, void* old_slots,
      void* storage, ProbedItemEncoder encode) {
    const size_t new_capacity = common.capacity();
    const size_t old_capacity = new_capacity >> 1;
    ctrl_t* new_ctrl = common.control();
    auto* new_slots = static_cast<slot_type*>(common.slot_array());
    auto* olds = static_cast<slot_type*>(old_slots);
    const size_t seed = common.seed();
    for (size_t i = 0; i < old_capacity; i += kGroupWidth) {
      const Group g(old_ctrl + i);
      std::memset(new_ctrl + i, kEmpty, kGroupWidth);
      std::memset(new_ctrl + i + old_capacity + 1, kEmpty, kGroupWidth);
      for (uint32_t k : g.MaskFull()) {
        const size_t j = i + k;
        const size_t h = HashWithSeed(hash_ref(), Policy::key(olds + j), seed);
        const size_t n = TryFindNewIndexWithoutProbing<void>(
            h, j, old_capacity, new_ctrl, new_capacity);
        if (n == ~size_t{0}) {
          encode(storage, static_cast<uint8_t>(H2(h)), j, h);
        } else {
          new_ctrl[n] = H2(h);
          Policy::transfer(new_slots + n, olds + j);
        }
      }
    }
  }

  static constexpr size_t SooCopyWidth() {
    constexpr size_t s = sizeof(slot_type);
    return s <= 1 ? 1 : s <= 4 ? 4 : s <= 8 ? 8 : 16;
  }

  // What a lookup for insertion did: found the key, claimed a slot for it,
  // or stopped before a claim that would move the elements (growth, the
  // in-place purge of tombstones) and claimed nothing.
  enum class Outcome : uint8_t { kFound, kClaimed, kStopped };
  struct Prepared {
    iterator it;  // the element found, the slot claimed, or end()
    Outcome outcome;
  };

  // A lookup for insertion: the element with the key, or the slot claimed
  // for it. Asked to stop before a claim that moves the elements, it
  // claims nothing there and returns the end iterator and kStopped.
  template <bool kStopBeforeMove, typename K>
  Prepared find_or_prepare_insert(const K& key) {
    const size_t cap = capacity();
    if (cap > 1) return find_or_prepare_insert_large<kStopBeforeMove>(key);
    HashKey<Hash, K> hash_key{hash_ref(), key};
    if constexpr (!kSooEnabled) {
      if (!empty()) {
        if (eq_ref()(Policy::key(slot0()), key)) {
          return {iterator(kSooControl, slot0()), Outcome::kFound};
        }
        // The one element moves into a new array of three.
        if constexpr (kStopBeforeMove) return {end(), Outcome::kStopped};
      }
      auto r = PrepareInsertSmallNonSoo(
          common_, policy(), olvt::FunctionRef<size_t(size_t)>(hash_key));
      return {iterator(r.first, static_cast<slot_type*>(r.second)),
              Outcome::kClaimed};
    } else {
      if (empty()) {
        common_.set_size_word(kSooSizeOne);
        return {iterator(kSooControl, slot0()), Outcome::kClaimed};
      }
      if (eq_ref()(Policy::key(slot0()), key)) {
        return {iterator(kSooControl, slot0()), Outcome::kFound};
      }
      // The inline element moves into a new array of three.
      if constexpr (kStopBeforeMove) {
        return {end(), Outcome::kStopped};
      } else {
        const size_t offset =
            GrowSooTableToNextCapacityAndPrepareInsert<SooCopyWidth(), true>(
                common_, policy(), olvt::FunctionRef<size_t(size_t)>(hash_key),
                false);
        return {iterator(common_.control() + offset, slots() + offset),
                Outcome::kClaimed};
      }
    }
  }

  template <bool kStopBeforeMove, typename K>
  Prepared find_or_prepare_insert_large(const K& key) {
    const size_t h = HashWithSeed(hash_ref(), key, common_.seed());
    const ctrl_t tag = H2(h);
    const ctrl_t* ctrl = common_.control();
    ProbeSeq seq(h, capacity());
    while (true) {
      Group g(ctrl + seq.offset());
      for (uint32_t i : g.Match(tag)) {
        const size_t index = seq.offset(i);
        if (eq_ref()(Policy::key(slots() + index), key)) {
          return {iterator(ctrl + index, slots() + index), Outcome::kFound};
        }
      }
      if (BitMask empty = g.MaskEmpty()) {
        // With no growth left the claim grows the table or purges its
        // tombstones in place; either moves the elements.
        if constexpr (kStopBeforeMove) {
          if (common_.growth_left() == 0) return {end(), Outcome::kStopped};
        }
        const size_t index = PrepareInsertLarge(
            common_, policy(), h,
            FindInfo{seq.offset(empty.LowestBitSet()), seq.index()});
        return {iterator(common_.control() + index, slots() + index),
                Outcome::kClaimed};
      }
      seq.next();
    }
  }

  // Inserts a whole value: the slot is claimed first, even where that
  // moves the elements, and the value built in it. A value that lives in
  // this table is an element, whose key is present, so nothing it refers
  // to has moved when it is read.
  template <typename K, typename V>
  std::pair<iterator, bool> EmplaceWithKey(const K& key, V&& v) {
    const Prepared res = find_or_prepare_insert</*kStopBeforeMove=*/false>(key);
    if (res.outcome == Outcome::kFound) return {res.it, false};
    base_internal::UndoUnlessCommitted unclaim([&] { Unclaim(res.it.ctrl_); });
    common_.RunWithReentrancyGuard(
        [&] { Policy::construct(res.it.slot_, std::forward<V>(v)); });
    unclaim.Commit();
    return {res.it, true};
  }

  // Gives back a claimed slot that holds no element: building the element
  // in it threw, or moving a staged element into it did. Only the
  // bookkeeping of the claim is undone, as an erase would, and the table
  // holds what it held. The inserts call it from their undo guards; out of
  // line, since only a throw reaches it.
  OLVT_ATTRIBUTE_NOINLINE void Unclaim(const ctrl_t* ctrl) { EraseMeta(ctrl); }
  void EraseMeta(const ctrl_t* ctrl) {
    if (capacity() <= 1) {
      EraseMetaOnlySmall(common_, kSooEnabled, sizeof(slot_type));
    } else {
      EraseMetaOnlyLarge(common_, ctrl, sizeof(slot_type));
    }
  }

  // The insert whose claim moves the elements: the element is built first,
  // in local storage, while arguments that refer into the table still
  // hold; then the slot is claimed by the same lookup with the built key,
  // and the element moved in. Out of line: this is the path of growth.
  template <typename Build>
  OLVT_ATTRIBUTE_NOINLINE std::pair<iterator, bool> InsertStaged(
      const Build& build) {
    alignas(slot_type) unsigned char storage[sizeof(slot_type)];
    slot_type* staged = reinterpret_cast<slot_type*>(storage);
    common_.RunWithReentrancyGuard([&] { build(staged); });
    // Until the transfer, the staged element is ours to destroy.
    base_internal::UndoUnlessCommitted destroy_staged(
        [&] { Policy::destroy(staged); });
    const key_type& key = Policy::key(staged);
    iterator it = find_or_prepare_insert</*kStopBeforeMove=*/false>(key).it;
    // A move that throws leaves the staged element to destroy and the
    // claimed slot empty.
    base_internal::UndoUnlessCommitted unclaim([&] { Unclaim(it.ctrl_); });
    Policy::transfer(it.slot_, staged);
    unclaim.Commit();
    destroy_staged.Commit();
    return {it, true};
  }

  void DestroyElements() {
    if constexpr (!std::is_trivially_destructible<value_type>::value) {
      if (capacity() > 1 && !empty()) {
        IterateOverFullSlots(common_, sizeof(slot_type),
                             [](const ctrl_t*, void* slot) {
                               Policy::destroy(static_cast<slot_type*>(slot));
                             });
      }
    }
  }

  void DestroyAndDeallocate() {
    const size_t cap = capacity();
    if (cap == 0) return;
    if (cap == 1) {
      if (!empty()) Policy::destroy(slot0());
      if (!kSooEnabled) {
        DeallocateBackingArray(&common_, 1, common_.control(),
                               sizeof(slot_type), alignof(slot_type), false);
      }
      return;
    }
    DestroyElements();
    DeallocateBackingArray(&common_, cap, common_.control(), sizeof(slot_type),
                           alignof(slot_type), common_.sampled());
  }

  CommonFields common_;
};

// The flat map of the library: the key/value pair in the slot.
template <typename K, typename V, typename Hash = hash_internal::Hash<K>,
          typename Eq = std::equal_to<K>>
using FlatHashMap = raw_hash_set<FlatHashMapPolicy<K, V>, Hash, Eq,
                                 std::allocator<std::pair<const K, V>>>;

}  // namespace container_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_CONTAINER_INTERNAL_RAW_HASH_SET_H_
