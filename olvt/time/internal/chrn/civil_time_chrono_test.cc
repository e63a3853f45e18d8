// Civil days against the calendar types of C++20 <chrono> (built as C++20
// for this one test): dates, day counts, weekdays and month steps over the
// whole range of std::chrono::year.

#include <chrono>
#include <cstdint>
#include <random>

#include "gtest/gtest.h"
#include "olvt/time/internal/chrn/civil_time.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {
namespace {

namespace sc = std::chrono;

// The day counts of -32767-01-01 and 32767-12-31.
const std::int64_t kFirstDay =
    sc::sys_days(sc::year(-32767) / 1 / 1).time_since_epoch().count();
// Both ends are inclusive in the distribution below, so a sampled day never leaves the range
// std::chrono::year can hold.
const std::int64_t kLastDay =
    sc::sys_days(sc::year(32767) / 12 / 31).time_since_epoch().count();

// Each sample is checked both ways: day count to date through the day step, then date back to
// count through the constructor and subtraction.
TEST(CivilTimeChrono, DaysAndWeekdaysMatchTheCalendarTypes) {
  std::mt19937_64 rng(20);
  std::uniform_int_distribution<std::int64_t> day(kFirstDay, kLastDay);
  const civil_day epoch(1970, 1, 1);
  for (int i = 0; i != 200000; ++i) {
    const std::int64_t n = day(rng);
    const sc::sys_days sd{sc::days(n)};
    const sc::year_month_day ymd(sd);
    // A negative n borrows a whole 400-year cycle. For n = -1 the carried days become 146096, the
    // day 146097, and the walk ends at 1969-12-31.
    const civil_day cd = epoch + n;
    ASSERT_EQ(cd.year(), static_cast<int>(ymd.year())) << n;
    // chrono's month converts explicitly to unsigned only, hence the second cast to match the int
    // from month().
    ASSERT_EQ(cd.month(), static_cast<int>(static_cast<unsigned>(ymd.month())));
    ASSERT_EQ(cd.day(), static_cast<int>(static_cast<unsigned>(ymd.day())));
    ASSERT_EQ(civil_day(static_cast<int>(ymd.year()),
                        static_cast<unsigned>(ymd.month()),
                        static_cast<unsigned>(ymd.day())) -
                  epoch,
              n);
    // ISO encoding: Monday 1 .. Sunday 7.
    ASSERT_EQ(static_cast<unsigned>(get_weekday(cd)) + 1,
              sc::weekday(sd).iso_encoding())
        << n;
  }
}

TEST(CivilTimeChrono, MonthStepsMatchYearMonthArithmetic) {
  std::mt19937_64 rng(21);
  // 20000 months are 1666 years and 8 months, so results stay within -31667 to 31667, inside
  // chrono's year range.
  std::uniform_int_distribution<int> year(-30000, 30000);
  std::uniform_int_distribution<int> month(1, 12);
  std::uniform_int_distribution<int> step(-20000, 20000);
  for (int i = 0; i != 100000; ++i) {
    const int y = year(rng);
    const int m = month(rng);
    const int k = step(rng);
    const sc::year_month ym =
        sc::year(y) / sc::month(static_cast<unsigned>(m)) + sc::months(k);
    // The step splits k into years and months: 2024-03 plus -20 gives month -5 one year back,
    // which normalises to 2022-07.
    const civil_month cm = civil_month(y, m) + k;
    ASSERT_EQ(cm.year(), static_cast<int>(ym.year()));
    ASSERT_EQ(cm.month(), static_cast<int>(static_cast<unsigned>(ym.month())));
    ASSERT_EQ(cm - civil_month(y, m), k);
  }
}

// The span covers eleven 400-year cycles, with negative years and both kinds of century year.
TEST(CivilTimeChrono, LastDaysOfMonthsMatch) {
  for (int y = -2000; y <= 2400; ++y) {
    for (unsigned m = 1; m <= 12; ++m) {
      const sc::year_month_day_last last{sc::year(y),
                                         sc::month_day_last(sc::month(m))};
      // December rolls into January of the next year, and converting a month to a day yields its
      // first.
      const civil_day next_first = civil_day(civil_month(y, m) + 1);
      const civil_day d = next_first - 1;
      ASSERT_EQ(d.day(), static_cast<int>(static_cast<unsigned>(last.day())))
          << y << "-" << m;
      // The day after the last normalises to the next month's first.
      ASSERT_EQ(civil_day(y, m, static_cast<unsigned>(last.day()) + 1),
                next_first)
          << y << "-" << m;
    }
  }
}

}  // namespace
}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt
