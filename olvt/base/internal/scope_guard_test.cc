// The undo guard: the step runs on a throw and on an early return, and not
// once the work is committed.

#include "olvt/base/internal/scope_guard.h"

#include <stdexcept>

#include "gtest/gtest.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {
namespace {

TEST(UndoUnlessCommitted, UndoesUnlessCommitted) {
  int undone = 0;
  {
    UndoUnlessCommitted undo([&] { ++undone; });
  }
  EXPECT_EQ(undone, 1);
  {
    UndoUnlessCommitted undo([&] { ++undone; });
    undo.Commit();
  }
  EXPECT_EQ(undone, 1);
}

TEST(UndoUnlessCommitted, UndoesWhenAStepThrows) {
  int undone = 0;
  auto step = [&] {
    UndoUnlessCommitted undo([&] { ++undone; });
    throw std::runtime_error("step");
    undo.Commit();
  };
  EXPECT_THROW(step(), std::runtime_error);
  EXPECT_EQ(undone, 1);
}

}  // namespace
}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt
