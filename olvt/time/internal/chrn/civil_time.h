// The engine's civil-time names: the six civil types, weekday and the
// weekday functions, brought from the detail namespace into chrn.
//
//   namespace chrn = olvt::time_internal::chrn;
//   chrn::civil_second cs(2024, 3, 10, 2, 30, 0);
//   chrn::civil_day next_sunday =
//       chrn::next_weekday(chrn::civil_day(cs), chrn::weekday::sunday);
//   std::cout << cs << ' ' << chrn::get_weekday(cs);  // ... Sunday

#ifndef OLVT_TIME_INTERNAL_CHRN_CIVIL_TIME_H_
#define OLVT_TIME_INTERNAL_CHRN_CIVIL_TIME_H_

#include "olvt/base/config.h"
#include "olvt/time/internal/chrn/civil_time_detail.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {

template <typename T>
using civil_time = detail::civil_time<T>;

using civil_year = detail::civil_year;
using civil_month = detail::civil_month;
using civil_day = detail::civil_day;
using civil_hour = detail::civil_hour;
using civil_minute = detail::civil_minute;
using civil_second = detail::civil_second;

using detail::diff_t;
using detail::year_t;

using detail::get_weekday;
using detail::next_weekday;
using detail::prev_weekday;
using detail::weekday;

}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_TIME_INTERNAL_CHRN_CIVIL_TIME_H_
