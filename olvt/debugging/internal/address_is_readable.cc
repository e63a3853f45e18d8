// The readability probe of this build, which answers yes for every address.

#include "olvt/debugging/internal/address_is_readable.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace debugging_internal {

bool AddressIsReadable(const void* /*addr*/) { return true; }

}  // namespace debugging_internal
OLVT_NAMESPACE_END
}  // namespace olvt
