// Differential scripts for the typed tables: a byte stream chooses
// inserts, erases, finds, reserve, rehash, copies, moves, clears and
// iterations, applied to a table and to std::unordered_map alike, and the
// two are compared after every step. Shared by the seeded random tests and
// the fuzz target.
//
//   ByteSource src(data, size);
//   std::string err = RunTableScript<Table>(src, [](uint32_t i) { return i; });

#ifndef OLVT_CONTAINER_TESTING_TABLE_SCRIPT_H_
#define OLVT_CONTAINER_TESTING_TABLE_SCRIPT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace olvt_container_testing {

// Reads the script; past its end every read is 0.
class ByteSource {
 public:
  ByteSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool done() const { return pos_ >= size_; }
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint32_t U16() { return Byte() | (uint32_t{Byte()} << 8); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// The lookup key for a stored key: string keys are looked up through a
// std::string_view, the transparent path.
template <typename K>
auto LookupKey(const K& k) {
  if constexpr (std::is_same<K, std::string>::value) {
    return std::string_view(k);
  } else {
    return k;
  }
}

template <typename Table, typename Model>
std::string Compare(const Table& t, const Model& m) {
  if (t.size() != m.size()) {
    return "size " + std::to_string(t.size()) +
           " != " + std::to_string(m.size());
  }
  if (t.empty() != m.empty()) return "empty()";
  size_t seen = 0;
  for (const auto& kv : t) {
    ++seen;
    auto it = m.find(kv.first);
    if (it == m.end()) return "iteration met a key the model lacks";
    if (it->second != kv.second) return "value differs";
  }
  if (seen != m.size()) return "iteration count " + std::to_string(seen);
  for (const auto& kv : m) {
    auto it = t.find(LookupKey(kv.first));
    if (it == t.end()) return "model key not found";
    if (it->second != kv.second) return "found value differs";
  }
  return "";
}

// Runs the script; make_key turns a 16-bit number into a key. Returns ""
// or the first difference.
template <typename Table, typename MakeKey>
std::string RunTableScript(ByteSource& src, MakeKey make_key,
                           size_t max_steps = 4000) {
  using K = typename Table::key_type;
  std::unordered_map<K, uint64_t> model;
  Table t;
  uint64_t next_value = 1;
  for (size_t step = 0; step < max_steps && !src.done(); ++step) {
    const uint8_t op = src.Byte() % 16;
    const K key = make_key(src.U16());
    std::string err;
    switch (op) {
      case 0:
      case 1:
      case 2:
      case 3: {  // insert
        const uint64_t v = next_value++;
        const bool inserted = t.try_emplace(LookupKey(key), v).second;
        const bool model_inserted = model.emplace(key, v).second;
        if (inserted != model_inserted) return "insert result differs";
        break;
      }
      case 4:
      case 5: {  // erase
        if (t.erase(LookupKey(key)) != model.erase(key)) return "erase count";
        break;
      }
      case 6:
      case 7: {  // find
        auto it = t.find(LookupKey(key));
        auto mit = model.find(key);
        if ((it == t.end()) != (mit == model.end())) return "find differs";
        if (it != t.end() && it->second != mit->second) return "find value";
        break;
      }
      case 8:
        t.reserve(src.Byte() * 4u);
        break;
      case 9:
        t.rehash(src.Byte() % 4 == 0 ? 0 : src.Byte() * 2u);
        break;
      case 10: {  // copy both ways
        Table copy(t);
        if (!(err = Compare(copy, model)).empty()) return "copy: " + err;
        Table assigned;
        assigned.try_emplace(LookupKey(make_key(7)), 1);
        assigned = copy;
        if (!(err = Compare(assigned, model)).empty()) return "assign: " + err;
        t = assigned;
        break;
      }
      case 11: {  // move out and back
        Table moved(std::move(t));
        if (!t.empty()) return "moved-from table not empty";
        if (!(err = Compare(moved, model)).empty()) return "move: " + err;
        t = std::move(moved);
        break;
      }
      case 12:
        if (src.Byte() % 4 == 0) {
          t.clear();
          model.clear();
        }
        break;
      case 13: {  // bulk insert: reaches large capacities
        const uint32_t n = src.Byte() * 4u;
        const uint32_t base = src.U16();
        for (uint32_t i = 0; i < n; ++i) {
          const K k = make_key((base + i * 7) & 0xFFFF);
          const uint64_t v = next_value++;
          if (t.try_emplace(LookupKey(k), v).second !=
              model.emplace(k, v).second) {
            return "bulk insert differs";
          }
        }
        break;
      }
      case 14: {  // erase while iterating: every other element
        bool odd = false;
        for (auto it = t.begin(); it != t.end();) {
          auto next = it;
          ++next;
          if (odd) {
            model.erase(it->first);
            t.erase(it);
          }
          odd = !odd;
          it = next;
        }
        break;
      }
      default:
        if (!(err = Compare(t, model)).empty()) return err;
        break;
    }
    if (t.size() != model.size()) return "size after op " + std::to_string(op);
  }
  return Compare(t, model);
}

}  // namespace olvt_container_testing

#endif  // OLVT_CONTAINER_TESTING_TABLE_SCRIPT_H_
