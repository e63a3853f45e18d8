// The saved-state interface's out-of-line destructor (its key function).

#include "olvt/flags/internal/commandlineflag.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace flags_internal {

FlagStateInterface::~FlagStateInterface() = default;

}  // namespace flags_internal
OLVT_NAMESPACE_END
}  // namespace olvt
