// Hashing of values for hash tables and in-process fingerprints.
//
// olvt::Hash<T> is a drop-in for std::hash<T> that also covers pairs,
// tuples, vectors, optionals and any type that defines OlvtHashValue; a type
// becomes hashable by folding its members into the state it is given:
//
//   struct Point {
//     int x, y;
//     template <typename H>
//     friend H OlvtHashValue(H h, const Point& p) {
//       return H::combine(std::move(h), p.x, p.y);
//     }
//   };
//   size_t a = olvt::Hash<Point>{}(Point{1, 2});
//   size_t b = olvt::HashOf(std::string_view("main.cc"), 42);
//
// Inside OlvtHashValue, `H::combine(std::move(h), values...)` folds values
// in order and `H::combine_contiguous(std::move(h), data, size)` folds an
// array of elements (integer arrays as one range of bytes). Strings fold
// their bytes only; integers fold their value zero-extended from their own
// width; pointers fold their address; text goes in as std::string or
// std::string_view (C arrays, string literals among them, do not hash).
//
// Hash values are not stable: hashing outside tables starts from an address
// that the loader randomises, so values differ between processes (and are
// never worth storing) but agree between the libraries of one process.

#ifndef OLVT_HASH_HASH_H_
#define OLVT_HASH_HASH_H_

#include <cstddef>
#include <tuple>

#include "olvt/base/config.h"
#include "olvt/hash/internal/hash.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

// The hash functor over T.
template <typename T>
using Hash = hash_internal::Hash<T>;

// The hash of the values taken together, as Hash of a tuple of them:
// HashOf(a, b) folds a, then b.
template <typename... Ts>
size_t HashOf(const Ts&... values) {
  return Hash<std::tuple<const Ts&...>>{}(std::tie(values...));
}

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_HASH_HASH_H_
