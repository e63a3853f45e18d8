// Stream output of the engine's civil times and weekdays. Each operator
// builds its text in a private stream and writes it to the target in one
// insertion, so the target's width and fill apply to the whole text.

#include "olvt/time/internal/chrn/civil_time_detail.h"

#include <iomanip>
#include <ostream>
#include <sstream>
#include <string>

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {
namespace detail {
namespace {

// Each function writes its grain's form after the coarser grain's form.
void WriteYear(std::ostream& os, year_t y) { os << y; }
void WriteMonth(std::ostream& os, const civil_second& cs) {
  WriteYear(os, cs.year());
  os << '-' << std::setfill('0') << std::setw(2) << cs.month();
}
void WriteDay(std::ostream& os, const civil_second& cs) {
  WriteMonth(os, cs);
  os << '-' << std::setfill('0') << std::setw(2) << cs.day();
}
void WriteHour(std::ostream& os, const civil_second& cs) {
  WriteDay(os, cs);
  os << 'T' << std::setfill('0') << std::setw(2) << cs.hour();
}
void WriteMinute(std::ostream& os, const civil_second& cs) {
  WriteHour(os, cs);
  os << ':' << std::setfill('0') << std::setw(2) << cs.minute();
}
void WriteSecond(std::ostream& os, const civil_second& cs) {
  WriteMinute(os, cs);
  os << ':' << std::setfill('0') << std::setw(2) << cs.second();
}

template <typename Writer, typename Value>
std::ostream& WriteWhole(std::ostream& os, Writer writer, const Value& v) {
  std::stringstream ss;
  writer(ss, v);
  return os << ss.str();
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const civil_year& y) {
  return WriteWhole(os, WriteYear, y.year());
}
std::ostream& operator<<(std::ostream& os, const civil_month& m) {
  return WriteWhole(os, WriteMonth, civil_second(m));
}
std::ostream& operator<<(std::ostream& os, const civil_day& d) {
  return WriteWhole(os, WriteDay, civil_second(d));
}
std::ostream& operator<<(std::ostream& os, const civil_hour& h) {
  return WriteWhole(os, WriteHour, civil_second(h));
}
std::ostream& operator<<(std::ostream& os, const civil_minute& m) {
  return WriteWhole(os, WriteMinute, civil_second(m));
}
std::ostream& operator<<(std::ostream& os, const civil_second& s) {
  return WriteWhole(os, WriteSecond, s);
}

std::ostream& operator<<(std::ostream& os, weekday wd) {
  switch (wd) {
    case weekday::monday:
      return os << "Monday";
    case weekday::tuesday:
      return os << "Tuesday";
    case weekday::wednesday:
      return os << "Wednesday";
    case weekday::thursday:
      return os << "Thursday";
    case weekday::friday:
      return os << "Friday";
    case weekday::saturday:
      return os << "Saturday";
    case weekday::sunday:
      return os << "Sunday";
  }
  return os;  // other values write nothing
}

}  // namespace detail
}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt
