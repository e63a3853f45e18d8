// Names and abbreviations of fixed-offset zones: "Fixed/UTC+05:30:00" and
// "+0530", within a day of UTC either way; "UTC" for offset zero.
//
//   chrn::seconds offset;
//   if (chrn::FixedOffsetFromName("Fixed/UTC-08:00:00", &offset)) {
//     // offset == -28800 s; FixedOffsetToName(offset) gives the name back,
//     // FixedOffsetToAbbr(offset) gives "-08".
//   }

#ifndef OLVT_TIME_INTERNAL_CHRN_TIME_ZONE_FIXED_H_
#define OLVT_TIME_INTERNAL_CHRN_TIME_ZONE_FIXED_H_

#include <string>

#include "olvt/base/config.h"
#include "olvt/time/internal/chrn/time_zone.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {

// "UTC", "UTC0" and "Fixed/UTC" followed by a sign and hh:mm:ss (each two
// decimal digits, 00 to 99) of at most 86400 seconds give true and the
// offset east of UTC ('-' is west); anything else gives false.
bool FixedOffsetFromName(const std::string& name, seconds* offset);

// "Fixed/UTC+hh:mm:ss" or "Fixed/UTC-hh:mm:ss"; "UTC" for offset zero and
// for offsets of more than a day either way.
std::string FixedOffsetToName(const seconds& offset);

// The name without "Fixed/UTC" and colons, and without trailing "00"
// seconds and then minutes: "+0530", "-08", "+010203"; "UTC" where the name
// is "UTC".
std::string FixedOffsetToAbbr(const seconds& offset);

}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_TIME_INTERNAL_CHRN_TIME_ZONE_FIXED_H_
