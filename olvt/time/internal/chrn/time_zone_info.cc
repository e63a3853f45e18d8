// Loading of compiled zone data (TZif, RFC 8536) with its validation, the
// expansion of the footer's POSIX rule into explicit transitions, the
// built-in UTC and fixed-offset zones, and the lookups over the resulting
// transition table.

#include "olvt/time/internal/chrn/time_zone_info.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "olvt/time/internal/chrn/time_zone_fixed.h"
#include "olvt/time/internal/chrn/time_zone_posix.h"
#include "olvt/time/internal/chrn/zone_info_file_sources.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {

namespace {

// Seconds in one 400-year Gregorian cycle (146097 days), after which the
// calendar and every POSIX rule repeat.
constexpr std::int_fast64_t kSecsPer400Years = 146097LL * 86400;

// The shift in 400-year cycles from which kSecsPer400Years times the shift
// no longer fits in int64.
constexpr std::int_fast64_t kMaxCycleShift =
    std::numeric_limits<std::int_fast64_t>::max() / kSecsPer400Years + 1;

// The time of the sentinel transition put in front of data whose first
// transition is not before 1970: far enough back for any calendar use,
// near enough that differences from it to any int64 time below 2^62 fit.
constexpr std::int_fast64_t kSentinelTime = -(std::int_fast64_t{1} << 59);

// The last 32-bit time; data that ends before 1970 gets a transition here
// so that one transition is always at or after 0.
constexpr std::int_fast64_t kLastTime32 = 2147483647;

// A rule is expanded from a last transition within these bounds only (a
// quarter of the int64 range either way, about 7e10 years), so that its
// 402 years and every shift back by 400 years stay in range.
constexpr std::int_fast64_t kMinExtensionStart =
    (std::numeric_limits<std::int_fast64_t>::min)() / 4;
constexpr std::int_fast64_t kMaxExtensionStart =
    (std::numeric_limits<std::int_fast64_t>::max)() / 4;

// Offsets of local time types must stay within a day of UTC.
constexpr std::int_fast64_t kSecsPerDay = 86400;

// A daylight rule expands into this many years, from the year of the last
// stored transition: 400 for the repeat of the cycle and 2 to cover rule
// points that fall in a neighbouring year.
constexpr int kExtendedYears = 402;

// The transitions of a zone are indexed for BreakTime by buckets of equal
// length in time, about one bucket per transition, each holding the first
// transition after its start; a lookup steps through at most kBucketScan
// transitions from there before it falls back to a binary search. Zones
// beyond kMaxIndexedTransitions (no real one comes near) are searched.
constexpr int kBucketScan = 4;
constexpr std::size_t kMaxIndexedTransitions = std::size_t{1} << 24;

// At most 256 types: a type index is one byte.
constexpr std::size_t kMaxTypes = 256;

// The redundant transitions of the built-in zones, 1 January 2015 to 2025
// UTC: they only make lookups near the present cheap.
constexpr std::int_fast64_t kBuiltinTransitions[] = {
    1420070400, 1451606400, 1483228800, 1514764800, 1546300800, 1577836800,
    1609459200, 1640995200, 1672531200, 1704067200, 1735689600,
};

// Sources of unknown length are read in chunks that start at this size and
// then double, so the buffer never outgrows twice what the source gave.
constexpr std::size_t kFirstReadChunk = 4096;

// TZif header: "TZif", a version byte, 15 unused bytes and six big-endian
// signed 32-bit counts.
constexpr std::size_t kHeaderSize = 44;
constexpr char kMagic[] = "TZif";
constexpr std::size_t kMagicSize = 4;
constexpr std::size_t kVersionAt = 4;
constexpr std::size_t kCountsAt = 20;

const civil_second kUnixEpoch(1970, 1, 1, 0, 0, 0);

std::int_fast32_t Decode32(const unsigned char* cp) {
  std::uint_fast32_t v = 0;
  for (int i = 0; i != 4; ++i) v = (v << 8) | cp[i];
  const std::int_fast32_t s32max = 0x7fffffff;
  if (v <= static_cast<std::uint_fast32_t>(s32max)) {
    return static_cast<std::int_fast32_t>(v);
  }
  return static_cast<std::int_fast32_t>(v - s32max - 1) - s32max - 1;
}

std::int_fast64_t Decode64(const unsigned char* cp) {
  std::uint_fast64_t v = 0;
  for (int i = 0; i != 8; ++i) v = (v << 8) | cp[i];
  const std::int_fast64_t s64max = 0x7fffffffffffffff;
  if (v <= static_cast<std::uint_fast64_t>(s64max)) {
    return static_cast<std::int_fast64_t>(v);
  }
  return static_cast<std::int_fast64_t>(v - s64max - 1) - s64max - 1;
}

// Instants within this distance of the epoch break down through
// CivilFromLocalSeconds; the rest through civil-time addition.
constexpr std::int_fast64_t kFastBreakRange = std::int_fast64_t{1} << 61;

// The civil second of a count of local seconds since 1970-01-01 00:00:00,
// by the days-to-civil algorithm over 400-year eras of March-based years
// (H. Hinnant, "chrono-Compatible Low-Level Date Algorithms"): a fixed
// number of divisions where adding the count to a civil time would carry
// it through the months one by one. |s| < 2^62.
//
// Counts within kNeriSchneiderRange of a point 82 eras before 0000-03-01
// (years about -32800 to 2,900,000) take the Euclidean affine form of the
// same computation (C. Neri and L. Schneider, "Euclidean affine functions
// and their application to calendar algorithms", 2022): unsigned, with
// multiplications and shifts in place of the era divisions.
constexpr std::uint_fast64_t kNeriSchneiderEras = 82;
// Days from 1970-01-01 back to the start of the shifted eras.
constexpr std::uint_fast64_t kNeriSchneiderDays =
    719468 + 146097 * kNeriSchneiderEras;
constexpr std::int_fast64_t kNeriSchneiderYears = 400 * kNeriSchneiderEras;
// Shifted day counts below 2^30 keep 4 * days + 3 within 32 bits.
constexpr std::uint_fast64_t kNeriSchneiderRange =
    (std::uint_fast64_t{1} << 30) * 86400;

civil_second CivilFromLocalSeconds(std::int_fast64_t s) {
  // Negative counts wrap to large ones and fail the range test.
  const std::uint_fast64_t u =
      static_cast<std::uint_fast64_t>(s) + kNeriSchneiderDays * 86400;
  if (u < kNeriSchneiderRange) {
    const std::uint_fast64_t shifted_days = u / 86400;
    const std::uint32_t secs =
        static_cast<std::uint32_t>(u - shifted_days * 86400);
    const std::uint32_t n = static_cast<std::uint32_t>(shifted_days);
    // The century and the day within it.
    const std::uint32_t n1 = 4 * n + 3;
    const std::uint32_t century = n1 / 146097;
    const std::uint32_t nc = n1 % 146097 / 4;
    // The year within the century and the day within the year.
    const std::uint64_t p2 = std::uint64_t{2939745} * (4 * nc + 3);
    const std::uint32_t z = static_cast<std::uint32_t>(p2 >> 32);
    const std::uint32_t ny = static_cast<std::uint32_t>(p2) / 2939745 / 4;
    // March 3 .. February 14, and the day of the month.
    const std::uint32_t n3 = 2141 * ny + 197913;
    const std::uint32_t m = n3 >> 16;
    const std::uint32_t d = (n3 & 0xffff) / 2141 + 1;
    const bool next_year = ny >= 306;  // January or February
    const std::int_fast64_t year =
        static_cast<std::int_fast64_t>(100 * century + z) -
        kNeriSchneiderYears + (next_year ? 1 : 0);
    return civil_second(year, next_year ? m - 12 : m, d, secs / 3600,
                        secs / 60 % 60, secs % 60);
  }
  std::int_fast64_t days = s / 86400;
  std::int_fast64_t sod = s % 86400;
  if (sod < 0) {
    sod += 86400;
    --days;
  }
  const std::int_fast64_t z = days + 719468;  // days since 0000-03-01
  const std::int_fast64_t era = (z >= 0 ? z : z - 146096) / 146097;
  // Within an era every quantity is small: unsigned 32-bit arithmetic,
  // whose divisions by constants are the cheapest.
  const std::uint32_t doe =
      static_cast<std::uint32_t>(z - era * 146097);  // [0, 146096]
  const std::uint32_t yoe =
      (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const std::uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::uint32_t mp = (5 * doy + 2) / 153;  // March 0 .. Feb 11
  const std::uint32_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::uint32_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int_fast64_t year = era * 400 + yoe + (month <= 2 ? 1 : 0);
  const std::uint32_t secs = static_cast<std::uint32_t>(sod);
  return civil_second(year, month, day, secs / 3600, secs / 60 % 60, secs % 60);
}

time_point<seconds> FromUnixSeconds(std::int_fast64_t t) {
  return time_point<seconds>(seconds(t));
}

std::int_fast64_t ToUnixSeconds(const time_point<seconds>& tp) {
  return tp.time_since_epoch().count();
}

// The civil second shifted by a number of years, keeping the other fields.
civil_second YearShift(const civil_second& cs, year_t year) {
  return civil_second(year, cs.month(), cs.day(), cs.hour(), cs.minute(),
                      cs.second());
}

bool SubOverflows(std::int_fast64_t a, std::int_fast64_t b) {
  std::int_fast64_t d;
  return __builtin_sub_overflow(a, b, &d);
}

time_zone::civil_mapping MakeUnique(const time_point<seconds>& tp) {
  time_zone::civil_mapping cl;
  cl.kind = time_zone::mapping_kind::unique;
  cl.before = cl.transition = cl.after = tp;
  return cl;
}

time_zone::civil_mapping MakeUnique(std::int_fast64_t unix_time) {
  return MakeUnique(FromUnixSeconds(unix_time));
}

time_zone::civil_mapping MakeSkipped(const Transition& tr,
                                     const civil_second& cs) {
  time_zone::civil_mapping cl;
  cl.kind = time_zone::mapping_kind::skipped;
  cl.before = FromUnixSeconds(tr.when - 1 + (cs - tr.civil_before));
  cl.transition = FromUnixSeconds(tr.when);
  cl.after = FromUnixSeconds(tr.when - (tr.civil - cs));
  return cl;
}

time_zone::civil_mapping MakeRepeated(const Transition& tr,
                                      const civil_second& cs) {
  time_zone::civil_mapping cl;
  cl.kind = time_zone::mapping_kind::repeated;
  cl.before = FromUnixSeconds(tr.when - 1 - (tr.civil_before - cs));
  cl.transition = FromUnixSeconds(tr.when);
  cl.after = FromUnixSeconds(tr.when + (cs - tr.civil));
  return cl;
}

// The maximum bytes a source can still give: what is left of a file or
// of a bundle entry, or unlimited for sources of unknown size.
std::size_t BytesLeft(const ZoneInfoSource* zip) {
  if (const auto* fzip = dynamic_cast<const FileZoneInfoSource*>(zip)) {
    return fzip->BytesLeft();
  }
  return FileZoneInfoSource::kUnlimited;
}

// Reads exactly n bytes into *out, growing it as the data arrives rather
// than by the length claimed up front.
bool ReadExactly(ZoneInfoSource* zip, std::size_t n,
                 std::vector<unsigned char>* out) {
  out->clear();
  std::size_t chunk = std::min(n, kFirstReadChunk);
  while (out->size() != n) {
    const std::size_t have = out->size();
    const std::size_t want = std::min(n - have, std::max(chunk, have));
    out->reserve(have + want);
    out->resize(have + want);
    if (zip->ReadBytes(out->data() + have, want) != want) return false;
    chunk = want;
  }
  return true;
}

}  // namespace

// The counts of one TZif header, validated as non-negative.
struct TimeZoneInfo::Header {
  std::size_t timecnt;     // transitions
  std::size_t typecnt;     // local time types
  std::size_t charcnt;     // abbreviation bytes
  std::size_t leapcnt;     // leap-second records
  std::size_t ttisstdcnt;  // standard/wall indicators
  std::size_t ttisutcnt;   // UT/local indicators

  // Reads and checks one 44-byte header; *version is its version byte.
  bool Read(ZoneInfoSource* zip, char* version) {
    unsigned char buf[kHeaderSize];
    if (zip->ReadBytes(buf, sizeof(buf)) != sizeof(buf)) return false;
    if (std::memcmp(buf, kMagic, kMagicSize) != 0) return false;
    *version = static_cast<char>(buf[kVersionAt]);
    std::int_fast32_t v[6];
    for (int i = 0; i != 6; ++i) {
      v[i] = Decode32(buf + kCountsAt + 4 * i);
      if (v[i] < 0) return false;
    }
    ttisutcnt = static_cast<std::size_t>(v[0]);
    ttisstdcnt = static_cast<std::size_t>(v[1]);
    leapcnt = static_cast<std::size_t>(v[2]);
    timecnt = static_cast<std::size_t>(v[3]);
    typecnt = static_cast<std::size_t>(v[4]);
    charcnt = static_cast<std::size_t>(v[5]);
    return true;
  }

  // The length of the data block for times of the given width. The counts
  // are below 2^31, so the sum fits in 64 bits.
  std::size_t DataLength(std::size_t time_len) const {
    return (time_len + 1) * timecnt + 6 * typecnt + charcnt +
           (time_len + 4) * leapcnt + ttisstdcnt + ttisutcnt;
  }
};

std::unique_ptr<TimeZoneInfo> TimeZoneInfo::Make(const std::string& name) {
  std::unique_ptr<TimeZoneInfo> tz(new TimeZoneInfo);
  if (!tz->Load(name)) tz.reset();
  return tz;
}

std::unique_ptr<TimeZoneInfo> TimeZoneInfo::UTC() {
  std::unique_ptr<TimeZoneInfo> tz(new TimeZoneInfo);
  tz->ResetToBuiltinUTC(seconds::zero());
  return tz;
}

TimeZoneInfo::~TimeZoneInfo() = default;

bool TimeZoneInfo::Load(const std::string& name) {
  seconds offset = seconds::zero();
  if (FixedOffsetFromName(name, &offset)) return ResetToBuiltinUTC(offset);
  std::unique_ptr<ZoneInfoSource> zip =
      chrn_extension::zone_info_source_factory(name, FallbackZoneInfoSource);
  return zip != nullptr && Load(zip.get());
}

bool TimeZoneInfo::ResetToBuiltinUTC(const seconds& offset) {
  TransitionType tt;
  tt.offset = static_cast<std::int_least32_t>(offset.count());
  tt.dst = false;
  tt.abbr_pos = 0;
  types_.assign(1, tt);
  default_type_ = 0;

  trans_.clear();
  trans_.reserve(1 +
                 sizeof(kBuiltinTransitions) / sizeof(kBuiltinTransitions[0]));
  Transition tr;
  tr.type = 0;
  tr.when = kSentinelTime;
  trans_.push_back(tr);
  for (std::int_fast64_t when : kBuiltinTransitions) {
    tr.when = when;
    trans_.push_back(tr);
  }

  abbr_text_ = FixedOffsetToAbbr(offset);
  abbr_text_.push_back('\0');
  tail_rule_.clear();
  is_extended_ = false;
  final_year_ = 0;
  ComputeCivilTimes();  // offsets within a day keep the civil times apart
  return true;
}

bool TimeZoneInfo::Load(ZoneInfoSource* zip) {
  Header hdr;
  std::size_t time_len = 0;
  if (!ReadHeaders(zip, &hdr, &time_len)) return false;
  std::vector<unsigned char> block;
  if (!ReadDataBlock(zip, hdr, time_len, &block)) return false;
  const unsigned char* bp = block.data();
  bool seen_type_0 = false;
  if (!ReadTransitions(hdr, time_len, &bp, &seen_type_0)) return false;
  if (!ReadTypes(hdr, &bp)) return false;
  ChooseDefaultType(hdr, seen_type_0);
  ReadAbbreviations(hdr, bp);
  // Leap-second records are absent; the indicators are not needed.

  tail_rule_.clear();
  if (time_len == 8 && !ReadFooter(zip)) return false;

  if (data_version_.empty()) data_version_ = zip->Version();

  AddSentinelTransition();
  if (!ExtendTransitions()) return false;
  AddLastTime32Transition();

  // Lookups take differences of an instant from the transition before it;
  // they must fit in 64 bits (always so for real data).
  for (std::size_t i = 1; i < trans_.size(); ++i) {
    if (SubOverflows(trans_[i].when, trans_[i - 1].when)) return false;
  }

  if (!ComputeCivilTimes()) return false;

  trans_.shrink_to_fit();
  when_.shrink_to_fit();
  bucket_.shrink_to_fit();
  types_.shrink_to_fit();
  abbr_text_.shrink_to_fit();
  return true;
}

bool TimeZoneInfo::ReadHeaders(ZoneInfoSource* zip, Header* hdr,
                               std::size_t* time_len) {
  char version = 0;
  if (!hdr->Read(zip, &version)) return false;
  *time_len = 4;
  if (version != '\0') {
    // Skip the 32-bit data for the 64-bit block that follows it.
    if (zip->SkipBytes(hdr->DataLength(*time_len)) != 0) return false;
    char version2 = 0;
    if (!hdr->Read(zip, &version2) || version2 == '\0') return false;
    *time_len = 8;
  }

  if (hdr->typecnt == 0 || hdr->typecnt > kMaxTypes) return false;
  if (hdr->leapcnt != 0) return false;  // leap-second data is not supported
  if (hdr->ttisstdcnt != 0 && hdr->ttisstdcnt != hdr->typecnt) return false;
  if (hdr->ttisutcnt != 0 && hdr->ttisutcnt != hdr->typecnt) return false;
  return true;
}

bool TimeZoneInfo::ReadDataBlock(ZoneInfoSource* zip, const Header& hdr,
                                 std::size_t time_len,
                                 std::vector<unsigned char>* block) {
  // The counts are untrusted: the block must fit in what the source still
  // has before any room is made for it.
  const std::size_t len = hdr.DataLength(time_len);
  if (len > BytesLeft(zip)) return false;
  return ReadExactly(zip, len, block);
}

bool TimeZoneInfo::ReadTransitions(const Header& hdr, std::size_t time_len,
                                   const unsigned char** bpp,
                                   bool* seen_type_0) {
  const unsigned char* bp = *bpp;
  // Transition times, strictly increasing.
  trans_.clear();
  trans_.reserve(hdr.timecnt + 2);
  for (std::size_t i = 0; i != hdr.timecnt; ++i) {
    Transition tr;
    tr.when = (time_len == 4) ? Decode32(bp) : Decode64(bp);
    bp += time_len;
    if (i != 0 && tr.when <= trans_.back().when) return false;
    trans_.push_back(tr);
  }

  // Transition type indices.
  *seen_type_0 = false;
  for (Transition& tr : trans_) {
    if (*bp >= hdr.typecnt) return false;
    if (*bp == 0) *seen_type_0 = true;
    tr.type = *bp++;
  }
  *bpp = bp;
  return true;
}

bool TimeZoneInfo::ReadTypes(const Header& hdr, const unsigned char** bpp) {
  const unsigned char* bp = *bpp;
  types_.clear();
  types_.reserve(hdr.typecnt + 2);
  for (std::size_t i = 0; i != hdr.typecnt; ++i) {
    TransitionType tt;
    const std::int_fast32_t offset = Decode32(bp);
    if (offset <= -kSecsPerDay || offset >= kSecsPerDay) return false;
    tt.offset = static_cast<std::int_least32_t>(offset);
    tt.dst = bp[4] != 0;
    if (bp[5] >= hdr.charcnt) return false;
    tt.abbr_pos = bp[5];
    bp += 6;
    types_.push_back(tt);
  }
  *bpp = bp;
  return true;
}

// The type before the first transition: type 0 unless transitions use it,
// and then the first standard type found from the first transition's type
// (RFC 8536 section 3.2's advice for version 1 data).
void TimeZoneInfo::ChooseDefaultType(const Header& hdr, bool seen_type_0) {
  default_type_ = 0;
  if (!seen_type_0 || hdr.timecnt == 0) return;
  std::size_t index = 0;
  if (types_[0].dst) {
    index = trans_[0].type;
    while (index != 0 && types_[index].dst) --index;
  }
  while (index != hdr.typecnt && types_[index].dst) ++index;
  if (index != hdr.typecnt) {
    default_type_ = static_cast<std::uint_least8_t>(index);
  }
}

// Abbreviations, each to end in a NUL: a last one that lacks it gets it,
// so that the abbreviations appended for the rule stay apart.
void TimeZoneInfo::ReadAbbreviations(const Header& hdr,
                                     const unsigned char* bp) {
  abbr_text_.assign(reinterpret_cast<const char*>(bp), hdr.charcnt);
  if (abbr_text_.empty() || abbr_text_.back() != '\0') {
    abbr_text_.push_back('\0');
  }
  abbr_text_.reserve(abbr_text_.size() + 10);
}

// The footer of version 2 and later data: "\n" rule "\n".
bool TimeZoneInfo::ReadFooter(ZoneInfoSource* zip) {
  char c = 0;
  if (zip->ReadBytes(&c, 1) != 1 || c != '\n') return false;
  for (;;) {
    if (zip->ReadBytes(&c, 1) != 1) return false;
    if (c == '\n') return true;
    tail_rule_.push_back(c);
  }
}

void TimeZoneInfo::AddSentinelTransition() {
  if (!trans_.empty() && trans_.front().when < 0) return;
  Transition tr;
  tr.when = kSentinelTime;
  tr.type = default_type_;
  trans_.insert(trans_.begin(), tr);
}

// A zone that ends in fixed time holds its last type from 2^31-1 on. An
// expanded zone needs no such end: beyond its transitions it repeats in
// 400-year cycles, and a transition of the last type after them would
// stop the cycle for the years up to it.
void TimeZoneInfo::AddLastTime32Transition() {
  if (is_extended_ || trans_.back().when >= 0) return;
  Transition tr;
  tr.when = kLastTime32;
  tr.type = trans_.back().type;
  trans_.push_back(tr);
}

bool TimeZoneInfo::ComputeCivilTimes() {
  std::size_t prev_type = default_type_;
  for (std::size_t i = 0; i != trans_.size(); ++i) {
    Transition& tr = trans_[i];
    tr.civil_before = LocalTime(tr.when, types_[prev_type]).civil - 1;
    prev_type = tr.type;
    tr.civil = LocalTime(tr.when, types_[prev_type]).civil;
    // Offset changes must not cross: local times stay in order. Nor may a
    // transition come within the span that the one before it repeats (its
    // civil times on either side must lie past that span), or a civil
    // time would occur three times, or once but look skipped, and the
    // lookups of civil times could not say so. Real zones change offset
    // months apart; only crafted data is refused here.
    if (i != 0) {
      const Transition& prev = trans_[i - 1];
      if (tr.civil <= prev.civil || tr.civil <= prev.civil_before ||
          tr.civil_before < prev.civil_before) {
        return false;
      }
    }
  }
  for (TransitionType& tt : types_) {
    tt.civil_latest =
        LocalTime((std::numeric_limits<std::int_fast64_t>::max)(), tt).civil;
    tt.civil_earliest =
        LocalTime((std::numeric_limits<std::int_fast64_t>::min)(), tt).civil;
  }
  IndexTransitions();
  return true;
}

void TimeZoneInfo::IndexTransitions() {
  const std::size_t n = trans_.size();
  when_.resize(n);
  for (std::size_t i = 0; i != n; ++i) when_[i] = trans_[i].when;
  bucket_.clear();
  // The sentinel lies far from the data: the buckets start after it.
  const std::size_t first = (n != 0 && when_[0] <= kSentinelTime) ? 1 : 0;
  std::int_fast64_t span = 0;
  if (n < first + 2 || n > kMaxIndexedTransitions ||
      __builtin_sub_overflow(when_[n - 1], when_[first], &span)) {
    return;  // searched without an index
  }
  int shift = 0;
  while ((static_cast<std::uint_fast64_t>(span) >> shift) >= n) ++shift;
  const std::size_t buckets =
      static_cast<std::size_t>(static_cast<std::uint_fast64_t>(span) >> shift) +
      1;
  bucket_.resize(buckets);
  bucket_origin_ = when_[first];
  bucket_shift_ = shift;
  std::size_t i = first;
  for (std::size_t b = 0; b != buckets; ++b) {
    // Within the span: b << shift is at most span.
    const std::int_fast64_t start =
        bucket_origin_ + static_cast<std::int_fast64_t>(b << shift);
    while (i != n && when_[i] <= start) ++i;
    bucket_[b] = static_cast<std::uint32_t>(i);
  }
}

std::size_t TimeZoneInfo::TransitionAfter(std::int_fast64_t unix_time) const {
  const std::int_least64_t* const when = when_.data();
  const std::size_t n = when_.size();
  std::size_t i = 0;
  if (!bucket_.empty() && unix_time >= bucket_origin_) {
    i = bucket_[(static_cast<std::uint_fast64_t>(unix_time) -
                 static_cast<std::uint_fast64_t>(bucket_origin_)) >>
                bucket_shift_];
    // A bucket holds one transition on average; data that crowds many
    // into one is searched.
    for (int k = 0; k != kBucketScan; ++k, ++i) {
      if (unix_time < when[i]) return i;
    }
  }
  return static_cast<std::size_t>(
      std::upper_bound(when + i, when + n, unix_time) - when);
}

bool TimeZoneInfo::GetTransitionType(std::int_fast32_t utc_offset, bool is_dst,
                                     const std::string& abbr,
                                     std::uint_least8_t* index) {
  std::size_t type_index = 0;
  std::size_t abbr_index = abbr_text_.size();
  for (; type_index != types_.size(); ++type_index) {
    const TransitionType& tt = types_[type_index];
    if (abbr == &abbr_text_[tt.abbr_pos]) abbr_index = tt.abbr_pos;
    if (tt.offset == utc_offset && tt.dst == is_dst &&
        abbr_index == tt.abbr_pos) {
      break;  // reuse this type
    }
  }
  if (type_index > 255 || abbr_index > 255) return false;
  if (type_index == types_.size()) {
    TransitionType tt;
    tt.offset = static_cast<std::int_least32_t>(utc_offset);
    tt.dst = is_dst;
    if (abbr_index == abbr_text_.size()) {
      abbr_text_.append(abbr);
      abbr_text_.push_back('\0');
    }
    tt.abbr_pos = static_cast<std::uint_least8_t>(abbr_index);
    types_.push_back(tt);
  }
  *index = static_cast<std::uint_least8_t>(type_index);
  return true;
}

bool TimeZoneInfo::EquivTransitions(std::uint_fast8_t tt1_index,
                                    std::uint_fast8_t tt2_index) const {
  if (tt1_index == tt2_index) return true;
  const TransitionType& tt1 = types_[tt1_index];
  const TransitionType& tt2 = types_[tt2_index];
  return tt1.offset == tt2.offset && tt1.dst == tt2.dst &&
         tt1.abbr_pos == tt2.abbr_pos;
}

bool TimeZoneInfo::ExtendTransitions() {
  is_extended_ = false;
  if (tail_rule_.empty()) return true;  // the last transition holds for ever

  PosixTimeZone posix;
  if (!ParsePosixSpec(tail_rule_, &posix)) return false;

  // The rule offsets must be representable as type offsets.
  if (posix.standard_offset <= -kSecsPerDay ||
      posix.standard_offset >= kSecsPerDay) {
    return false;
  }
  std::uint_least8_t std_ti;
  if (!GetTransitionType(static_cast<std::int_fast32_t>(posix.standard_offset),
                         false, posix.standard_abbr, &std_ti)) {
    return false;
  }

  if (posix.daylight_abbr.empty()) {
    // Standard time only: the data must already end in it.
    return EquivTransitions(trans_.back().type, std_ti);
  }

  if (posix.daylight_offset <= -kSecsPerDay ||
      posix.daylight_offset >= kSecsPerDay) {
    return false;
  }
  std::uint_least8_t dst_ti;
  if (!GetTransitionType(static_cast<std::int_fast32_t>(posix.daylight_offset),
                         true, posix.daylight_abbr, &dst_ti)) {
    return false;
  }

  // A daylight rule without its two dates gives no transitions: the data
  // alone decides.
  if (!posix.daylight_start.HasDate() || !posix.daylight_end.HasDate()) {
    return true;
  }

  // Daylight time all year ("XXX3EDT4,0/0,J365/25").
  if (posix.daylight_start.form == PosixRulePoint::Form::kZeroBased &&
      posix.daylight_start.day == 0 && posix.daylight_start.time_of_day == 0 &&
      posix.daylight_end.form == PosixRulePoint::Form::kJulian &&
      posix.daylight_end.day == 365 &&
      posix.daylight_end.time_of_day + posix.standard_offset -
              posix.daylight_offset ==
          kSecsPerDay) {
    return EquivTransitions(trans_.back().type, dst_ti);
  }

  trans_.reserve(trans_.size() + 2 * kExtendedYears);
  is_extended_ = true;

  const Transition last = trans_.back();
  const std::int_fast64_t last_time = last.when;
  // 402 years from the last transition must stay far inside int64
  // seconds, and 400-year shifts back from beyond them too; real data is
  // within a few thousand years of 1970.
  if (last_time < kMinExtensionStart || last_time > kMaxExtensionStart) {
    return false;
  }
  const time_zone::instant_fields last_local =
      LocalTime(last_time, types_[last.type]);
  final_year_ = last_local.civil.year();
  bool leap = detail::impl::is_leap_year(final_year_);
  const civil_second jan1(final_year_, 1, 1, 0, 0, 0);
  std::int_fast64_t jan1_time = jan1 - kUnixEpoch;
  int jan1_weekday = ToPosixWeekday(get_weekday(jan1));

  Transition dst_tr;
  dst_tr.type = dst_ti;
  Transition std_tr;
  std_tr.type = std_ti;
  const year_t limit = final_year_ + kExtendedYears - 1;
  for (;; ++final_year_) {
    dst_tr.when =
        jan1_time +
        TransitionOffsetInYear(leap, jan1_weekday, posix.daylight_start) -
        posix.standard_offset;
    std_tr.when =
        jan1_time +
        TransitionOffsetInYear(leap, jan1_weekday, posix.daylight_end) -
        posix.daylight_offset;
    // The earlier first; on a tie the standard one.
    const Transition* a = &std_tr;
    const Transition* b = &dst_tr;
    if (dst_tr.when < std_tr.when) std::swap(a, b);
    if (last_time < b->when) {
      if (last_time < a->when) trans_.push_back(*a);
      trans_.push_back(*b);
    }
    if (final_year_ == limit) break;
    const int days = leap ? 366 : 365;
    jan1_time += days * kSecsPerDay;
    jan1_weekday = (jan1_weekday + days) % 7;
    leap = !leap && detail::impl::is_leap_year(final_year_ + 1);
  }
  return true;
}

time_zone::instant_fields TimeZoneInfo::LocalTime(
    std::int_fast64_t unix_time, const TransitionType& tt) const {
  if (-kFastBreakRange < unix_time && unix_time < kFastBreakRange) {
    return {CivilFromLocalSeconds(unix_time + tt.offset), tt.offset, tt.dst,
            &abbr_text_[tt.abbr_pos]};
  }
  // Two additions: the sum of the time and the offset may not fit.
  return {(kUnixEpoch + unix_time) + tt.offset, tt.offset, tt.dst,
          &abbr_text_[tt.abbr_pos]};
}

// Inline: BreakTime goes through it on every lookup, and only the far
// branch is large.
inline time_zone::instant_fields TimeZoneInfo::LocalTime(
    std::int_fast64_t unix_time, const Transition& tr) const {
  const TransitionType& tt = types_[tr.type];
  if (-kFastBreakRange < unix_time && unix_time < kFastBreakRange) {
    return LocalTime(unix_time, tt);
  }
  // Far out: from the transition's civil time, which keeps the sum of the
  // instant and the offset out of int64.
  return {tr.civil + (unix_time - tr.when), tt.offset, tt.dst,
          &abbr_text_[tt.abbr_pos]};
}

time_zone::civil_mapping TimeZoneInfo::TimeLocal(const civil_second& cs,
                                                 year_t c4_shift) const {
  time_zone::civil_mapping cl = MakeTime(cs);
  if (c4_shift >= kMaxCycleShift) {
    cl.before = cl.transition = cl.after = time_point<seconds>::max();
    return cl;
  }
  const std::int_fast64_t offset = c4_shift * kSecsPer400Years;
  const std::int_fast64_t limit =
      (std::numeric_limits<std::int_fast64_t>::max)() - offset;
  for (time_point<seconds>* tp : {&cl.before, &cl.transition, &cl.after}) {
    const std::int_fast64_t t = ToUnixSeconds(*tp);
    *tp =
        (t > limit) ? time_point<seconds>::max() : FromUnixSeconds(t + offset);
  }
  return cl;
}

time_zone::instant_fields TimeZoneInfo::BreakTime(
    const time_point<seconds>& tp) const {
  const std::int_fast64_t unix_time = ToUnixSeconds(tp);
  const std::size_t timecnt = trans_.size();
  const Transition* begin = trans_.data();

  if (unix_time < begin[0].when) {
    return LocalTime(unix_time, types_[default_type_]);
  }
  if (unix_time >= begin[timecnt - 1].when) {
    const Transition& last = begin[timecnt - 1];
    if (!is_extended_) return LocalTime(unix_time, last);
    // Beyond the expanded years: the same instant whole 400-year cycles
    // earlier has the same local time, 400 years per cycle earlier.
    // Unsigned: the distance from an early last transition may exceed
    // int64.
    const std::uint_fast64_t diff = static_cast<std::uint_fast64_t>(unix_time) -
                                    static_cast<std::uint_fast64_t>(last.when);
    const std::int_fast64_t shift =
        static_cast<std::int_fast64_t>(diff / kSecsPer400Years) + 1;
    const std::int_fast64_t rest =
        static_cast<std::int_fast64_t>(diff % kSecsPer400Years);
    time_zone::instant_fields al =
        BreakTime(FromUnixSeconds(last.when - kSecsPer400Years + rest));
    al.civil = YearShift(al.civil, al.civil.year() + shift * 400);
    return al;
  }

  const std::size_t hint = break_hint_.load(std::memory_order_relaxed);
  if (0 < hint && hint < timecnt && begin[hint - 1].when <= unix_time &&
      unix_time < begin[hint].when) {
    return LocalTime(unix_time, begin[hint - 1]);
  }
  const std::size_t i = TransitionAfter(unix_time);
  break_hint_.store(i, std::memory_order_relaxed);
  return LocalTime(unix_time, begin[i - 1]);
}

time_zone::civil_mapping TimeZoneInfo::MakeTime(const civil_second& cs) const {
  const std::size_t timecnt = trans_.size();
  const Transition* begin = trans_.data();
  const Transition* end = begin + timecnt;

  const Transition* tr = nullptr;
  if (cs < begin[0].civil) {
    tr = begin;
  } else if (cs >= end[-1].civil) {
    tr = end;
  } else {
    const std::size_t hint = make_hint_.load(std::memory_order_relaxed);
    if (0 < hint && hint < timecnt && begin[hint - 1].civil <= cs &&
        cs < begin[hint].civil) {
      tr = begin + hint;
    } else {
      tr = std::upper_bound(begin, end, cs,
                            [](const civil_second& c, const Transition& x) {
                              return c < x.civil;
                            });
      make_hint_.store(static_cast<std::size_t>(tr - begin),
                       std::memory_order_relaxed);
    }
  }

  if (tr == begin) {
    if (tr->civil_before >= cs) {
      // Before the first transition, under the default type.
      const TransitionType& tt = types_[default_type_];
      if (cs < tt.civil_earliest) return MakeUnique(time_point<seconds>::min());
      return MakeUnique(cs - (kUnixEpoch + tt.offset));
    }
    return MakeSkipped(*tr, cs);
  }

  if (tr == end) {
    const Transition& last = end[-1];
    if (cs > last.civil_before) {
      if (is_extended_ && cs.year() > final_year_) {
        // Whole 400-year cycles back into the expanded years; computed
        // unsigned, as the distance may exceed int64.
        const std::uint_fast64_t d =
            static_cast<std::uint_fast64_t>(cs.year()) -
            static_cast<std::uint_fast64_t>(final_year_) - 1;
        const year_t shift = static_cast<year_t>(d / 400) + 1;
        const year_t year = final_year_ - 399 + static_cast<year_t>(d % 400);
        return TimeLocal(YearShift(cs, year), shift);
      }
      const TransitionType& tt = types_[last.type];
      if (cs > tt.civil_latest) return MakeUnique(time_point<seconds>::max());
      return MakeUnique(last.when + (cs - last.civil));
    }
    return MakeRepeated(last, cs);
  }

  if (tr->civil_before < cs) return MakeSkipped(*tr, cs);
  if (cs <= tr[-1].civil_before) return MakeRepeated(tr[-1], cs);
  return MakeUnique(tr[-1].when + (cs - tr[-1].civil));
}

bool TimeZoneInfo::NextTransition(const time_point<seconds>& tp,
                                  time_zone::civil_transition* trans) const {
  if (trans_.empty()) return false;
  const Transition* begin = trans_.data();
  const Transition* end = begin + trans_.size();
  if (begin->when <= kSentinelTime) ++begin;  // never reported
  const std::int_fast64_t unix_time = ToUnixSeconds(tp);
  const Transition* tr = std::upper_bound(
      begin, end, unix_time,
      [](std::int_fast64_t t, const Transition& x) { return t < x.when; });
  for (; tr != end; ++tr) {
    const std::uint_fast8_t prev_type =
        (tr == begin) ? default_type_ : tr[-1].type;
    if (!EquivTransitions(prev_type, tr->type)) break;
  }
  if (tr == end) return false;
  trans->old_civil = tr->civil_before + 1;
  trans->new_civil = tr->civil;
  return true;
}

bool TimeZoneInfo::PrevTransition(const time_point<seconds>& tp,
                                  time_zone::civil_transition* trans) const {
  if (trans_.empty()) return false;
  const Transition* begin = trans_.data();
  const Transition* end = begin + trans_.size();
  if (begin->when <= kSentinelTime) ++begin;  // never reported
  if (begin == end) return false;
  const std::int_fast64_t unix_time = ToUnixSeconds(tp);
  const Transition* tr = std::lower_bound(
      begin, end, unix_time,
      [](const Transition& x, std::int_fast64_t t) { return x.when < t; });
  for (; tr != begin; --tr) {
    const std::uint_fast8_t prev_type =
        (tr - 1 == begin) ? default_type_ : tr[-2].type;
    if (!EquivTransitions(prev_type, tr[-1].type)) break;
  }
  if (tr == begin) return false;
  trans->old_civil = tr[-1].civil_before + 1;
  trans->new_civil = tr[-1].civil;
  return true;
}

std::string TimeZoneInfo::Version() const { return data_version_; }

std::string TimeZoneInfo::Description() const {
  std::string s = "#trans=";
  s += std::to_string(trans_.size());
  s += " #types=";
  s += std::to_string(types_.size());
  s += " spec='";
  s += tail_rule_;
  s += "'";
  return s;
}

}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt
