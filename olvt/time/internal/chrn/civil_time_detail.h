// Always-normalised civil times (a Gregorian date and clock reading with no
// zone) for any 64-bit year, at six grains, with their arithmetic.
//
// A civil time of grain T holds year..second and keeps the fields finer
// than T at their minimum. Construction normalises any out-of-range fields
// by carrying into the next field, so every value is a valid instant:
//
//   using chrn::civil_day;
//   civil_day d(2016, 2, 30);              // 2016-03-01
//   d += 365;                              // 2017-03-01
//   long days = d - civil_day(2017, 1, 1); // 59
//   chrn::detail::weekday w = chrn::get_weekday(d);  // wednesday
//
// The normalisation never overflows for any 64-bit year: carries of whole
// 400-year cycles are taken out first and the rest works on a small year
// offset.

#ifndef OLVT_TIME_INTERNAL_CHRN_CIVIL_TIME_DETAIL_H_
#define OLVT_TIME_INTERNAL_CHRN_CIVIL_TIME_DETAIL_H_

#include <cstdint>
#include <limits>
#include <ostream>
#include <type_traits>

#include "olvt/base/attributes.h"
#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {
namespace detail {

// Years span all of int64; a difference or a step count is also int64.
using year_t = std::int64_t;
using diff_t = std::int64_t;

// The smaller fields, always normalised to their calendar ranges.
using month_t = std::int8_t;   // [1:12]
using day_t = std::int8_t;     // [1:31]
using hour_t = std::int8_t;    // [0:23]
using minute_t = std::int8_t;  // [0:59]
using second_t = std::int8_t;  // [0:59]

// Normalised civil-time fields: year, month, day, hour, minute, second.
struct fields {
  constexpr fields(year_t y, month_t mo, day_t d, hour_t hh, minute_t mm,
                   second_t ss) noexcept
      : year(y), month(mo), day(d), hour(hh), minute(mm), second(ss) {}
  year_t year;
  month_t month;
  day_t day;
  hour_t hour;
  minute_t minute;
  second_t second;
};

// Grain tags, finest to coarsest. kGrain orders them (a larger value is a
// finer grain); a tag type derived from one of these has its grain.
struct second_tag {
  static constexpr int kGrain = 5;
};
struct minute_tag {
  static constexpr int kGrain = 4;
};
struct hour_tag {
  static constexpr int kGrain = 3;
};
struct day_tag {
  static constexpr int kGrain = 2;
};
struct month_tag {
  static constexpr int kGrain = 1;
};
struct year_tag {
  static constexpr int kGrain = 0;
};

////////////////////////////////////////////////////////////////////////

// Field normalisation (the carries of the civil_time constructors).
namespace impl {

// Signed arithmetic that wraps modulo 2^64 instead of overflowing, for the
// year sums of the extreme years (the results of steps beyond the int64
// years wrap, as differences of far-apart values do).
constexpr std::int64_t wrap_add(std::int64_t a, std::int64_t b) noexcept {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) +
                                   static_cast<std::uint64_t>(b));
}
constexpr std::int64_t wrap_sub(std::int64_t a, std::int64_t b) noexcept {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) -
                                   static_cast<std::uint64_t>(b));
}
constexpr std::int64_t wrap_mul(std::int64_t a, std::int64_t b) noexcept {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) *
                                   static_cast<std::uint64_t>(b));
}

// Days in one 400-year Gregorian cycle.
constexpr diff_t kDaysPer400Years = 146097;

constexpr bool is_leap_year(year_t y) noexcept {
  return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

// The position, 0..399, within the 400-year cycle of the March-based year
// that contains month m of year y.
constexpr int year_index(year_t y, month_t m) noexcept {
  const int yi = static_cast<int>((y + (m > 2)) % 400);
  return yi < 0 ? yi + 400 : yi;
}

// Days in the 100 March-based years starting at cycle position yi.
constexpr int days_per_century(int yi) noexcept {
  return 36524 + (yi == 0 || yi > 300);
}

// Days in the 4 March-based years starting at cycle position yi.
constexpr int days_per_4years(int yi) noexcept {
  return 1460 + (yi == 0 || yi > 300 || (yi - 1) % 100 < 96);
}

// Days in the March-based year that starts in month m of year y.
constexpr int days_per_year(year_t y, month_t m) noexcept {
  return is_leap_year(y + (m > 2)) ? 366 : 365;
}

// days_per_month without its table, which a compiler may rebuild on the
// stack at every call: 31 days for the odd months up to July and the even
// ones from August, 30 for the others, and February apart.
constexpr int days_in_month(year_t y, int m) noexcept {
  return m == 2 ? 28 + is_leap_year(y) : 30 + ((m ^ (m >> 3)) & 1);
}

constexpr int days_per_month(year_t y, month_t m) noexcept {
  // Days of each month of a common year (index 0 unused).
  constexpr int kDaysPerMonth[1 + 12] = {-1, 31, 28, 31, 30, 31, 30,
                                         31, 31, 30, 31, 30, 31};
  return kDaysPerMonth[m] + (m == 2 && is_leap_year(y));
}

// Normalises day d (plus cd carried days) of month m (already in range) of
// year y plus cy carried years. All carries go into ey, a year offset kept
// small by starting from y's place in the 400-year cycle, and reach y only
// once at the end: an intermediate year beyond int64 would otherwise wrap,
// and 2^64 years are no whole number of cycles.
constexpr fields n_day(year_t y, diff_t cy, month_t m, diff_t d, diff_t cd,
                       hour_t hh, minute_t mm, second_t ss) noexcept {
  year_t ey = y % 400;
  const year_t oey = ey;
  ey += cy;
  ey += (cd / kDaysPer400Years) * 400;
  cd %= kDaysPer400Years;
  if (cd < 0) {
    cd += kDaysPer400Years;
    ey -= 400;
  }
  ey += (d / kDaysPer400Years) * 400;
  d = d % kDaysPer400Years + cd;
  if (d > 0) {
    if (d > kDaysPer400Years) {
      ey += 400;
      d -= kDaysPer400Years;
    }
  } else {
    if (d > -365) {
      // We often hit the previous year when stepping a civil time backwards,
      // so special case it to avoid counting up by 100/4/1-year chunks.
      ey -= 1;
      d += days_per_year(ey, m);
    } else {
      ey -= 400;
      d += kDaysPer400Years;
    }
  }
  if (d > 365) {
    int yi = year_index(ey, m);
    for (;;) {
      const int n = days_per_century(yi);
      if (d <= n) break;
      d -= n;
      ey += 100;
      yi += 100;
      if (yi >= 400) yi -= 400;
    }
    for (;;) {
      const int n = days_per_4years(yi);
      if (d <= n) break;
      d -= n;
      ey += 4;
      yi += 4;
      if (yi >= 400) yi -= 400;
    }
    for (;;) {
      const int n = days_per_year(ey, m);
      if (d <= n) break;
      d -= n;
      ++ey;
    }
  }
  if (d > 28) {
    for (int n = days_per_month(ey, m); d > n; n = days_per_month(ey, m)) {
      d -= n;
      if (++m > 12) {
        ++ey;
        m = 1;
      }
    }
  }
  return fields(wrap_add(y, ey - oey), m, static_cast<day_t>(d), hh, mm, ss);
}

// Normalises month m of year y plus cy carried years, then the day; the
// month's carry joins cy and so the day's carry, never y itself.
constexpr fields n_mon(year_t y, diff_t cy, diff_t m, diff_t d, diff_t cd,
                       hour_t hh, minute_t mm, second_t ss) noexcept {
  if (m != 12) {
    cy += m / 12;
    m %= 12;
    if (m <= 0) {
      cy -= 1;
      m += 12;
    }
  }
  return n_day(y, cy, static_cast<month_t>(m), d, cd, hh, mm, ss);
}

// Normalises minutes mm (plus ch carried hours) and the hour, then the
// month and day.
constexpr fields n_min(year_t y, diff_t m, diff_t d, diff_t hh, diff_t ch,
                       diff_t mm, second_t ss) noexcept {
  ch += mm / 60;
  mm %= 60;
  if (mm < 0) {
    ch -= 1;
    mm += 60;
  }
  diff_t cd = hh / 24 + ch / 24;
  hh = hh % 24 + ch % 24;
  cd += hh / 24;
  hh %= 24;
  if (hh < 0) {
    cd -= 1;
    hh += 24;
  }
  return n_mon(y, 0, m, d, cd, static_cast<hour_t>(hh),
               static_cast<minute_t>(mm), ss);
}

// Normalises all six fields by carrying each into the next; fields that
// are all in range, with a day of at most 28, return at once.
// Out of line: the fast test of n_sec stays small where it is inlined.
OLVT_ATTRIBUTE_NOINLINE constexpr fields n_sec_carry(year_t y, diff_t m,
                                                     diff_t d, diff_t hh,
                                                     diff_t mm,
                                                     diff_t ss) noexcept {
  if (0 <= ss && ss < 60) {
    const second_t nss = static_cast<second_t>(ss);
    if (0 <= mm && mm < 60) {
      const minute_t nmm = static_cast<minute_t>(mm);
      if (0 <= hh && hh < 24) {
        const hour_t nhh = static_cast<hour_t>(hh);
        if (1 <= d && d <= 28 && 1 <= m && m <= 12) {
          return fields(y, static_cast<month_t>(m), static_cast<day_t>(d), nhh,
                        nmm, nss);
        }
        return n_mon(y, 0, m, d, 0, nhh, nmm, nss);
      }
      diff_t cd = hh / 24;
      hh %= 24;
      if (hh < 0) {
        cd -= 1;
        hh += 24;
      }
      return n_mon(y, 0, m, d, cd, static_cast<hour_t>(hh), nmm, nss);
    }
    diff_t ch = mm / 60;
    mm %= 60;
    if (mm < 0) {
      ch -= 1;
      mm += 60;
    }
    return n_min(y, m, d, hh, ch, mm, nss);
  }
  diff_t cm = ss / 60;
  ss %= 60;
  if (ss < 0) {
    cm -= 1;
    ss += 60;
  }
  return n_min(y, m, d, hh, mm / 60 + cm / 60, mm % 60 + cm % 60,
               static_cast<second_t>(ss));
}

// Normalises all six fields. Fields that already name a date and a time
// of day (days 29 to 31 included, where the carries would walk the month
// and change nothing) are taken as they are, in a test small enough to
// inline; everything else goes through the carries.
constexpr fields n_sec(year_t y, diff_t m, diff_t d, diff_t hh, diff_t mm,
                       diff_t ss) noexcept {
  if (0 <= ss && ss < 60 && 0 <= mm && mm < 60 && 0 <= hh && hh < 24 &&
      1 <= m && m <= 12 && 1 <= d &&
      (d <= 28 || d <= days_in_month(y, static_cast<int>(m)))) {
    return fields(y, static_cast<month_t>(m), static_cast<day_t>(d),
                  static_cast<hour_t>(hh), static_cast<minute_t>(mm),
                  static_cast<second_t>(ss));
  }
  return n_sec_carry(y, m, d, hh, mm, ss);
}

// Days from 1970-01-01 to the given date of a year of small magnitude
// (the days-from-civil algorithm over a March-based year).
constexpr diff_t ymd_ord(year_t y, month_t m, day_t d) noexcept {
  const diff_t eyear = (m <= 2) ? y - 1 : y;
  const diff_t era = (eyear >= 0 ? eyear : eyear - 399) / 400;
  const diff_t yoe = eyear - era * 400;
  const diff_t doy1 = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d;
  const diff_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy1;
  return era * kDaysPer400Years + doe - 719469;
}

// Days from (y2, m2, d2) to (y1, m1, d1) for any years: whole 400-year
// cycles are counted apart from the ordinals of the years' offsets, so no
// intermediate value overflows while the result fits.
constexpr diff_t day_difference(year_t y1, month_t m1, day_t d1, year_t y2,
                                month_t m2, day_t d2) noexcept {
  const year_t off1 = y1 % 400;
  const year_t off2 = y2 % 400;
  diff_t cycles = wrap_sub(y1 - off1, y2 - off2);
  diff_t delta = ymd_ord(off1, m1, d1) - ymd_ord(off2, m2, d2);
  if (cycles > 0 && delta < 0) {
    delta += 2 * kDaysPer400Years;
    cycles -= 2 * 400;
  } else if (cycles < 0 && delta > 0) {
    delta -= 2 * kDaysPer400Years;
    cycles += 2 * 400;
  }
  return wrap_add(wrap_mul(cycles / 400, kDaysPer400Years), delta);
}

}  // namespace impl

////////////////////////////////////////////////////////////////////////

// Aligns f to a grain: the fields finer than the grain take their minimum.
constexpr fields align(second_tag, fields f) noexcept { return f; }
constexpr fields align(minute_tag, fields f) noexcept {
  return fields{f.year, f.month, f.day, f.hour, f.minute, 0};
}
constexpr fields align(hour_tag, fields f) noexcept {
  return fields{f.year, f.month, f.day, f.hour, 0, 0};
}
constexpr fields align(day_tag, fields f) noexcept {
  return fields{f.year, f.month, f.day, 0, 0, 0};
}
constexpr fields align(month_tag, fields f) noexcept {
  return fields{f.year, f.month, 1, 0, 0, 0};
}
constexpr fields align(year_tag, fields f) noexcept {
  return fields{f.year, 1, 1, 0, 0, 0};
}

// Adds n units of a grain to f.
constexpr fields step(second_tag, fields f, diff_t n) noexcept {
  return impl::n_sec(f.year, f.month, f.day, f.hour, f.minute + n / 60,
                     f.second + n % 60);
}
constexpr fields step(minute_tag, fields f, diff_t n) noexcept {
  return impl::n_min(f.year, f.month, f.day, f.hour + n / 60, 0,
                     f.minute + n % 60, f.second);
}
constexpr fields step(hour_tag, fields f, diff_t n) noexcept {
  return impl::n_min(f.year, f.month, f.day + n / 24, f.hour + n % 24, 0,
                     f.minute, f.second);
}
constexpr fields step(day_tag, fields f, diff_t n) noexcept {
  return impl::n_day(f.year, 0, f.month, f.day, n, f.hour, f.minute, f.second);
}
constexpr fields step(month_tag, fields f, diff_t n) noexcept {
  return impl::n_mon(f.year, n / 12, f.month + n % 12, f.day, 0, f.hour,
                     f.minute, f.second);
}
constexpr fields step(year_tag, fields f, diff_t n) noexcept {
  return fields(impl::wrap_add(f.year, n), f.month, f.day, f.hour, f.minute,
                f.second);
}

// The count of grain units from f2 to f1 (wrapping when it does not fit).
constexpr diff_t difference(year_tag, fields f1, fields f2) noexcept {
  return impl::wrap_sub(f1.year, f2.year);
}
constexpr diff_t difference(month_tag, fields f1, fields f2) noexcept {
  return impl::wrap_add(
      impl::wrap_mul(difference(year_tag{}, f1, f2), 12),
      static_cast<diff_t>(f1.month) - static_cast<diff_t>(f2.month));
}
constexpr diff_t difference(day_tag, fields f1, fields f2) noexcept {
  return impl::day_difference(f1.year, f1.month, f1.day, f2.year, f2.month,
                              f2.day);
}
constexpr diff_t difference(hour_tag, fields f1, fields f2) noexcept {
  return impl::wrap_add(
      impl::wrap_mul(difference(day_tag{}, f1, f2), 24),
      static_cast<diff_t>(f1.hour) - static_cast<diff_t>(f2.hour));
}
constexpr diff_t difference(minute_tag, fields f1, fields f2) noexcept {
  return impl::wrap_add(
      impl::wrap_mul(difference(hour_tag{}, f1, f2), 60),
      static_cast<diff_t>(f1.minute) - static_cast<diff_t>(f2.minute));
}
constexpr diff_t difference(second_tag, fields f1, fields f2) noexcept {
  return impl::wrap_add(
      impl::wrap_mul(difference(minute_tag{}, f1, f2), 60),
      static_cast<diff_t>(f1.second) - static_cast<diff_t>(f2.second));
}

////////////////////////////////////////////////////////////////////////

// A civil time of grain T (one of the tags above, or a type derived from
// one). Converting to a finer grain is implicit; to a coarser grain, which
// drops fields, explicit.
template <typename T>
class civil_time {
 public:
  explicit constexpr civil_time(year_t y, diff_t m = 1, diff_t d = 1,
                                diff_t hh = 0, diff_t mm = 0,
                                diff_t ss = 0) noexcept
      : civil_time(impl::n_sec(y, m, d, hh, mm, ss)) {}

  constexpr civil_time() noexcept : f_{1970, 1, 1, 0, 0, 0} {}
  civil_time(const civil_time&) = default;
  civil_time& operator=(const civil_time&) = default;

  template <typename U,
            typename std::enable_if<(U::kGrain <= T::kGrain), int>::type = 0>
  constexpr civil_time(const civil_time<U>& ct) noexcept  // NOLINT
      : civil_time(ct.as_fields()) {}
  template <typename U,
            typename std::enable_if<(U::kGrain > T::kGrain), int>::type = 0>
  explicit constexpr civil_time(const civil_time<U>& ct) noexcept
      : civil_time(ct.as_fields()) {}

  constexpr year_t year() const noexcept { return f_.year; }
  constexpr int month() const noexcept { return f_.month; }
  constexpr int day() const noexcept { return f_.day; }
  constexpr int hour() const noexcept { return f_.hour; }
  constexpr int minute() const noexcept { return f_.minute; }
  constexpr int second() const noexcept { return f_.second; }

  // The normalised fields.
  constexpr fields as_fields() const noexcept { return f_; }

  // Adds or subtracts n units of the grain.
  constexpr civil_time& operator+=(diff_t n) noexcept {
    f_ = step(T{}, f_, n);
    return *this;
  }
  constexpr civil_time& operator-=(diff_t n) noexcept {
    if (n != (std::numeric_limits<diff_t>::min)()) {
      f_ = step(T{}, f_, -n);
    } else {
      f_ = step(T{}, step(T{}, f_, -(n + 1)), 1);
    }
    return *this;
  }
  constexpr civil_time& operator++() noexcept { return *this += 1; }
  constexpr civil_time operator++(int) noexcept {
    const civil_time a = *this;
    ++*this;
    return a;
  }
  constexpr civil_time& operator--() noexcept { return *this -= 1; }
  constexpr civil_time operator--(int) noexcept {
    const civil_time a = *this;
    --*this;
    return a;
  }

 private:
  explicit constexpr civil_time(fields f) noexcept : f_(align(T{}, f)) {}

  fields f_;
};

// Binary arithmetic is one template for every grain (rather than friends of
// each civil_time), so values of two tag families that share a grain never
// meet two equally good candidates.
template <typename T>
constexpr civil_time<T> operator+(civil_time<T> a, diff_t n) noexcept {
  return a += n;
}
template <typename T>
constexpr civil_time<T> operator+(diff_t n, civil_time<T> a) noexcept {
  return a += n;
}
template <typename T>
constexpr civil_time<T> operator-(civil_time<T> a, diff_t n) noexcept {
  return a -= n;
}
// The count of T units from b to a.
template <typename T1, typename T2,
          typename std::enable_if<T1::kGrain == T2::kGrain, int>::type = 0>
constexpr diff_t operator-(civil_time<T1> a, civil_time<T2> b) noexcept {
  return difference(T1{}, a.as_fields(), b.as_fields());
}

// Comparisons look at all six fields, so civil times of different grains
// compare as the instants they start at.
template <typename T1, typename T2>
constexpr bool operator<(const civil_time<T1>& lhs,
                         const civil_time<T2>& rhs) noexcept {
  return (
      lhs.year() < rhs.year() ||
      (lhs.year() == rhs.year() &&
       (lhs.month() < rhs.month() ||
        (lhs.month() == rhs.month() &&
         (lhs.day() < rhs.day() || (lhs.day() == rhs.day() &&
                                    (lhs.hour() < rhs.hour() ||
                                     (lhs.hour() == rhs.hour() &&
                                      (lhs.minute() < rhs.minute() ||
                                       (lhs.minute() == rhs.minute() &&
                                        (lhs.second() < rhs.second())))))))))));
}
template <typename T1, typename T2>
constexpr bool operator<=(const civil_time<T1>& lhs,
                          const civil_time<T2>& rhs) noexcept {
  return !(rhs < lhs);
}
template <typename T1, typename T2>
constexpr bool operator>=(const civil_time<T1>& lhs,
                          const civil_time<T2>& rhs) noexcept {
  return !(lhs < rhs);
}
template <typename T1, typename T2>
constexpr bool operator>(const civil_time<T1>& lhs,
                         const civil_time<T2>& rhs) noexcept {
  return rhs < lhs;
}
template <typename T1, typename T2>
constexpr bool operator==(const civil_time<T1>& lhs,
                          const civil_time<T2>& rhs) noexcept {
  return lhs.year() == rhs.year() && lhs.month() == rhs.month() &&
         lhs.day() == rhs.day() && lhs.hour() == rhs.hour() &&
         lhs.minute() == rhs.minute() && lhs.second() == rhs.second();
}
template <typename T1, typename T2>
constexpr bool operator!=(const civil_time<T1>& lhs,
                          const civil_time<T2>& rhs) noexcept {
  return !(lhs == rhs);
}

using civil_year = civil_time<year_tag>;
using civil_month = civil_time<month_tag>;
using civil_day = civil_time<day_tag>;
using civil_hour = civil_time<hour_tag>;
using civil_minute = civil_time<minute_tag>;
using civil_second = civil_time<second_tag>;

////////////////////////////////////////////////////////////////////////

enum class weekday {
  monday,
  tuesday,
  wednesday,
  thursday,
  friday,
  saturday,
  sunday,
};

// The weekday of a date (any grain converts to a civil second).
constexpr weekday get_weekday(const civil_second& cs) noexcept {
  // Indexed by (count mod 7) + 6: the count is 0 on a Sunday.
  constexpr weekday kWeekdayByMonOff[13] = {
      weekday::monday,    weekday::tuesday,  weekday::wednesday,
      weekday::thursday,  weekday::friday,   weekday::saturday,
      weekday::sunday,    weekday::monday,   weekday::tuesday,
      weekday::wednesday, weekday::thursday, weekday::friday,
      weekday::saturday,
  };
  // The weekday of the first day of each month, relative to 1 March.
  constexpr int kWeekdayOffsets[1 + 12] = {
      -1, 0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4,
  };
  // 2400 + year % 400 is a positive year with the same weekdays.
  year_t wd = 2400 + (cs.year() % 400) - (cs.month() < 3);
  wd += wd / 4 - wd / 100 + wd / 400;
  wd += kWeekdayOffsets[cs.month()] + cs.day();
  return kWeekdayByMonOff[wd % 7 + 6];
}

// The first day strictly after cd that falls on wd (1 to 7 days later).
template <typename T,
          typename std::enable_if<T::kGrain == day_tag::kGrain, int>::type = 0>
constexpr civil_time<T> next_weekday(civil_time<T> cd, weekday wd) noexcept {
  const int from = static_cast<int>(get_weekday(cd));
  const int ahead = (static_cast<int>(wd) - from + 7) % 7;
  return cd + (ahead == 0 ? 7 : ahead);
}

// The last day strictly before cd that falls on wd (1 to 7 days earlier).
template <typename T,
          typename std::enable_if<T::kGrain == day_tag::kGrain, int>::type = 0>
constexpr civil_time<T> prev_weekday(civil_time<T> cd, weekday wd) noexcept {
  const int from = static_cast<int>(get_weekday(cd));
  const int back = (from - static_cast<int>(wd) + 7) % 7;
  return cd - (back == 0 ? 7 : back);
}

// Stream output, built whole before it is written: 2024, 2024-03,
// 2024-03-10, 2024-03-10T02, 2024-03-10T02:30, 2024-03-10T02:30:00; a
// weekday prints its English name ("Monday").
std::ostream& operator<<(std::ostream& os, const civil_year& y);
std::ostream& operator<<(std::ostream& os, const civil_month& m);
std::ostream& operator<<(std::ostream& os, const civil_day& d);
std::ostream& operator<<(std::ostream& os, const civil_hour& h);
std::ostream& operator<<(std::ostream& os, const civil_minute& m);
std::ostream& operator<<(std::ostream& os, const civil_second& s);
std::ostream& operator<<(std::ostream& os, weekday wd);

}  // namespace detail
}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_TIME_INTERNAL_CHRN_CIVIL_TIME_DETAIL_H_
