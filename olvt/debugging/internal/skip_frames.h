// The skip count of a capture made one frame further down: the caller's
// count and one more for the capturing function's own frame.

#ifndef OLVT_DEBUGGING_INTERNAL_SKIP_FRAMES_H_
#define OLVT_DEBUGGING_INTERNAL_SKIP_FRAMES_H_

#include <limits>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace debugging_internal {

// A count at the int limit stays there rather than wrapping: no stack has
// that many frames, so the same frames are skipped.
constexpr int SkipOneMore(int skip_frames) {
  return skip_frames < std::numeric_limits<int>::max() ? skip_frames + 1
                                                       : skip_frames;
}

}  // namespace debugging_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_DEBUGGING_INTERNAL_SKIP_FRAMES_H_
