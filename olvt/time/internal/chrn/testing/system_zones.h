// Test support: the names of the zones installed on this system, for tests
// that compare every zone with an outside oracle.
//
//   for (const std::string& name :
//        olvt::time_internal::chrn::testing::SystemZoneNames(
//            "/usr/share/zoneinfo", /*with_copies=*/false)) {
//     ...
//   }

#ifndef OLVT_TIME_INTERNAL_CHRN_TESTING_SYSTEM_ZONES_H_
#define OLVT_TIME_INTERNAL_CHRN_TESTING_SYSTEM_ZONES_H_

#include <string>
#include <vector>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {
namespace testing {

// Every TZif file below `dir`, as names relative to it, in directory order
// (empty where `dir` is absent). Without `with_copies`, the top-level
// posix/ and right/ folders (copies of the zones, and the leap-second
// variants) are left out.
std::vector<std::string> SystemZoneNames(const std::string& dir,
                                         bool with_copies);

// The names of `names` (relative to `dir`) that reach a zone file no
// earlier name reached: tzdata installs many zones as links to others, and
// a comparison that depends only on a file's contents need see each file
// once.
std::vector<std::string> DistinctZoneFiles(
    const std::string& dir, const std::vector<std::string>& names);

}  // namespace testing
}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_TIME_INTERNAL_CHRN_TESTING_SYSTEM_ZONES_H_
