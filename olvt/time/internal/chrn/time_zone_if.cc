// The zone implementation interface: the factory that picks the concrete
// kind for a name, and the out-of-line destructor that anchors its virtual
// table in this library.

#include "olvt/time/internal/chrn/time_zone_if.h"

#include <memory>
#include <string>

#include "olvt/time/internal/chrn/time_zone_info.h"
#include "olvt/time/internal/chrn/time_zone_libc.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {

namespace {

constexpr char kLibCPrefix[] = "libc:";
constexpr std::size_t kLibCPrefixLen = sizeof(kLibCPrefix) - 1;

}  // namespace

std::unique_ptr<TimeZoneIf> TimeZoneIf::UTC() { return TimeZoneInfo::UTC(); }

std::unique_ptr<TimeZoneIf> TimeZoneIf::Make(const std::string& name) {
  if (name.compare(0, kLibCPrefixLen, kLibCPrefix) == 0) {
    return TimeZoneLibC::Make(name.substr(kLibCPrefixLen));
  }
  return TimeZoneInfo::Make(name);
}

TimeZoneIf::~TimeZoneIf() = default;

}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt
