// Test support: Cord nodes made by hand, for tests of the node kinds and of
// the B-tree that build trees edge by edge.
//
//   CordRep* flat = MakeTestFlat("hello");          // refcount 1
//   CordRep* sub = MakeTestSubstring(flat, 1, 3);   // takes flat's reference
//   CordRep* ext = MakeTestExternal("world");       // owns a copy of its bytes
//
// The substring maker writes the node directly (no unwrapping, no sharing
// shortcuts), so tests can also build shapes the library itself avoids.

#ifndef OLVT_STRINGS_TESTING_CORD_REP_MAKERS_H_
#define OLVT_STRINGS_TESTING_CORD_REP_MAKERS_H_

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "olvt/base/config.h"
#include "olvt/strings/internal/cord_internal.h"
#include "olvt/strings/internal/cord_rep_flat.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace cord_internal {

// A flat holding `text`, with room for `extra` more bytes.
inline CordRepFlat* MakeTestFlat(std::string_view text, size_t extra = 0) {
  CordRepFlat* flat = CordRepFlat::New(text.size() + extra);
  std::memcpy(flat->Data(), text.data(), text.size());
  flat->length = text.size();
  return flat;
}

// A substring node over `child`, taking the caller's reference to it.
inline CordRepSubstring* MakeTestSubstring(CordRep* child, size_t start,
                                           size_t n) {
  CordRepSubstring* sub = new CordRepSubstring;
  sub->length = n;
  sub->tag = SUBSTRING;
  sub->start = start;
  sub->child = child;
  return sub;
}

// An external node that owns a copy of its bytes.
struct TestExternal : CordRepExternal {
  std::string bytes;
};

inline void ReleaseTestExternal(CordRepExternal* rep) {
  delete static_cast<TestExternal*>(rep);
}

inline CordRepExternal* MakeTestExternal(std::string_view text) {
  TestExternal* rep = new TestExternal;
  rep->bytes = std::string(text);
  rep->length = text.size();
  rep->tag = EXTERNAL;
  rep->base = rep->bytes.data();
  rep->releaser_invoker = ReleaseTestExternal;
  return rep;
}

}  // namespace cord_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_STRINGS_TESTING_CORD_REP_MAKERS_H_
