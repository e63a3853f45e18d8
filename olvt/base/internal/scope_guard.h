// The one undo guard: runs a callable at scope exit unless the work it
// guards was committed. A step that allocates or builds first and commits
// last holds one across the steps that may throw, so that a throw undoes
// what was done so far and the normal path keeps it.
//
//   char* block = Allocate(n);
//   base_internal::UndoUnlessCommitted undo([&] { Free(block); });
//   Fill(block);  // may throw: the block goes
//   undo.Commit();
//
// A guard that holds typed state of its own (an element range being built,
// an owned reference handed on) is a small class instead; this one serves
// the guards that only name a step to undo.

#ifndef OLVT_BASE_INTERNAL_SCOPE_GUARD_H_
#define OLVT_BASE_INTERNAL_SCOPE_GUARD_H_

#include <type_traits>
#include <utility>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {

// The undo step must not throw: it runs while an exception unwinds.
template <typename F>
class UndoUnlessCommitted {
 public:
  explicit UndoUnlessCommitted(F undo) noexcept(
      std::is_nothrow_move_constructible<F>::value)
      : undo_(std::move(undo)) {}
  ~UndoUnlessCommitted() {
    if (!committed_) undo_();
  }
  UndoUnlessCommitted(const UndoUnlessCommitted&) = delete;
  UndoUnlessCommitted& operator=(const UndoUnlessCommitted&) = delete;

  // Keeps the work: the undo step no longer runs.
  void Commit() noexcept { committed_ = true; }

 private:
  F undo_;
  bool committed_ = false;
};

}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_BASE_INTERNAL_SCOPE_GUARD_H_
