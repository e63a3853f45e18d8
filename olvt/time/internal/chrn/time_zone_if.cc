// The out-of-line destructor of the zone implementation interface, which
// anchors its virtual table in this library.

#include "olvt/time/internal/chrn/time_zone_if.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {

TimeZoneIf::~TimeZoneIf() = default;

}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt
