// The C-library zone: breaks instants down with localtime_r or gmtime_r,
// and maps local civil times to instants with two mktime probes (standard
// and daylight) and, where they disagree, a bisection for the transition.

#include "olvt/time/internal/chrn/time_zone_libc.h"

#include <climits>
#include <cstdint>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "olvt/time/internal/chrn/time_zone_mutex.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {

namespace {

const civil_second kUnixEpoch(1970, 1, 1, 0, 0, 0);

// The civil seconds the results saturate to.
const civil_second kMinCivil((std::numeric_limits<year_t>::min)(), 1, 1, 0, 0,
                             0);
const civil_second kMaxCivil((std::numeric_limits<year_t>::max)(), 12, 31, 23,
                             59, 59);

// The abbreviation of a failed breakdown.
constexpr char kUnknownAbbr[] = "-00";
constexpr char kUTCAbbr[] = "UTC";

// The C library's tm_zone may point into storage it later overwrites (a
// TZ change can free it), while instant_fields promises text that lives as
// long as the zone. So every abbreviation is copied once into a set that
// is never freed, and results point at those copies. The set is guarded by
// the engine's one mutex: nothing holds it while a zone is looked up, so
// taking it here cannot deadlock. Set nodes never move, so the copies stay
// put when others are inserted.
const char* InternAbbr(const char* abbr) {
  static std::set<std::string>* const abbrs = new std::set<std::string>;
  std::lock_guard<std::mutex> lock(TimeZoneMutex());
  return abbrs->insert(abbr).first->c_str();
}

time_point<seconds> FromUnixSeconds(std::int_fast64_t t) {
  return time_point<seconds>(seconds(t));
}

time_zone::civil_mapping MakeUnique(const time_point<seconds>& tp) {
  time_zone::civil_mapping cl;
  cl.kind = time_zone::mapping_kind::unique;
  cl.before = cl.transition = cl.after = tp;
  return cl;
}

// One mktime probe of cs with the given daylight flag: false only when
// mktime reports -1 and -1 is not really the answer.
bool MakeProbe(const civil_second& cs, int is_dst, std::time_t* t,
               std::tm* out) {
  std::tm tm{};
  tm.tm_year = static_cast<int>(cs.year() - 1900);
  tm.tm_mon = cs.month() - 1;
  tm.tm_mday = cs.day();
  tm.tm_hour = cs.hour();
  tm.tm_min = cs.minute();
  tm.tm_sec = cs.second();
  tm.tm_isdst = is_dst;
  *t = std::mktime(&tm);
  if (*t == static_cast<std::time_t>(-1)) {
    // -1 is also the second before the epoch: accept it when it reads
    // back as the civil time asked for.
    std::tm back;
    if (localtime_r(t, &back) == nullptr ||
        back.tm_year + 1900LL != cs.year() || back.tm_mon + 1 != cs.month() ||
        back.tm_mday != cs.day() || back.tm_hour != cs.hour() ||
        back.tm_min != cs.minute() || back.tm_sec != cs.second()) {
      return false;
    }
  }
  *out = tm;
  return true;
}

// The first second of [lo + 1, hi] whose offset is target, given that hi
// has it and lo does not.
std::time_t FindTransition(std::time_t lo, std::time_t hi, long target) {
  std::tm tm;
  while (lo + 1 != hi) {
    const std::time_t mid = lo + (hi - lo) / 2;
    if (localtime_r(&mid, &tm) != nullptr) {
      if (tm.tm_gmtoff == target) {
        hi = mid;
      } else {
        lo = mid;
      }
      continue;
    }
    // The C library cannot say: walk up from lo instead.
    for (std::time_t t = lo + 1; t != hi; ++t) {
      if (localtime_r(&t, &tm) != nullptr && tm.tm_gmtoff == target) return t;
    }
    return hi;
  }
  return hi;
}

}  // namespace

std::unique_ptr<TimeZoneLibC> TimeZoneLibC::Make(const std::string& name) {
  return std::unique_ptr<TimeZoneLibC>(new TimeZoneLibC(name));
}

TimeZoneLibC::TimeZoneLibC(const std::string& name)
    : local_(name == "localtime") {}

TimeZoneLibC::~TimeZoneLibC() = default;

time_zone::instant_fields TimeZoneLibC::BreakTime(
    const time_point<seconds>& tp) const {
  time_zone::instant_fields al;
  al.offset = 0;
  al.dst = false;
  al.abbr = kUnknownAbbr;

  const std::time_t t = static_cast<std::time_t>(tp.time_since_epoch().count());
  std::tm tm;
  const std::tm* tmp = local_ ? localtime_r(&t, &tm) : gmtime_r(&t, &tm);
  if (tmp == nullptr) {
    al.civil = (t < 0) ? kMinCivil : kMaxCivil;
    return al;
  }
  al.civil = civil_second(tm.tm_year + year_t{1900}, tm.tm_mon + 1, tm.tm_mday,
                          tm.tm_hour, tm.tm_min, tm.tm_sec);
  al.offset = static_cast<int>(tm.tm_gmtoff);
  al.abbr = local_ ? InternAbbr(tm.tm_zone) : kUTCAbbr;
  al.dst = tm.tm_isdst > 0;
  return al;
}

time_zone::civil_mapping TimeZoneLibC::MakeTime(const civil_second& cs) const {
  if (!local_) {
    // The civil range of int64 seconds, computed once.
    static const civil_second min_tp_cs =
        kUnixEpoch + (std::numeric_limits<std::int_fast64_t>::min)();
    static const civil_second max_tp_cs =
        kUnixEpoch + (std::numeric_limits<std::int_fast64_t>::max)();
    if (cs < min_tp_cs) return MakeUnique(time_point<seconds>::min());
    if (cs > max_tp_cs) return MakeUnique(time_point<seconds>::max());
    return MakeUnique(FromUnixSeconds(cs - kUnixEpoch));
  }

  // struct tm holds the year less 1900 in an int.
  if (cs.year() < year_t{INT_MIN} + 1900) {
    return MakeUnique(time_point<seconds>::min());
  }
  if (cs.year() > year_t{INT_MAX} + 1900) {
    return MakeUnique(time_point<seconds>::max());
  }

  std::time_t t0, t1;
  std::tm tm0, tm1;
  if (!MakeProbe(cs, 0, &t0, &tm0) || !MakeProbe(cs, 1, &t1, &tm1)) {
    return MakeUnique(cs < kUnixEpoch ? time_point<seconds>::min()
                                      : time_point<seconds>::max());
  }
  if (tm0.tm_isdst == tm1.tm_isdst) {
    return MakeUnique(FromUnixSeconds(tm1.tm_isdst ? t1 : t0));
  }

  const std::time_t lo = t0 < t1 ? t0 : t1;
  const std::time_t hi = t0 < t1 ? t1 : t0;
  const long target = (hi == t0) ? tm0.tm_gmtoff : tm1.tm_gmtoff;
  time_zone::civil_mapping cl;
  cl.transition = FromUnixSeconds(FindTransition(lo, hi, target));
  if (tm0.tm_isdst) {
    // Read as standard time it lands in daylight time: a gap.
    cl.kind = time_zone::mapping_kind::skipped;
    cl.before = FromUnixSeconds(hi);
    cl.after = FromUnixSeconds(lo);
  } else {
    cl.kind = time_zone::mapping_kind::repeated;
    cl.before = FromUnixSeconds(lo);
    cl.after = FromUnixSeconds(hi);
  }
  return cl;
}

bool TimeZoneLibC::NextTransition(const time_point<seconds>&,
                                  time_zone::civil_transition*) const {
  return false;
}

bool TimeZoneLibC::PrevTransition(const time_point<seconds>&,
                                  time_zone::civil_transition*) const {
  return false;
}

std::string TimeZoneLibC::Version() const { return std::string(); }

std::string TimeZoneLibC::Description() const {
  return local_ ? "localtime" : "UTC";
}

}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt
