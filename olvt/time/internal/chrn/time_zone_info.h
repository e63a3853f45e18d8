// The zone implementation built from compiled zone data: a TZif file (RFC
// 8536) and the POSIX TZ rule of its footer, which is expanded into 402
// years of explicit transitions when the zone is loaded, so that lookups
// only search a sorted table (and shift by 400-year cycles beyond it).
//
//   std::unique_ptr<chrn::TimeZoneInfo> tz =
//       chrn::TimeZoneInfo::Make("America/New_York");
//   if (tz) {
//     chrn::time_zone::instant_fields f = tz->BreakTime(tp);
//     chrn::time_zone::civil_mapping m = tz->MakeTime(f.civil);
//   }

#ifndef OLVT_TIME_INTERNAL_CHRN_TIME_ZONE_INFO_H_
#define OLVT_TIME_INTERNAL_CHRN_TIME_ZONE_INFO_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "olvt/base/config.h"
#include "olvt/time/internal/chrn/civil_time.h"
#include "olvt/time/internal/chrn/time_zone.h"
#include "olvt/time/internal/chrn/time_zone_if.h"
#include "olvt/time/internal/chrn/zone_info_source.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {

// One offset change.
struct Transition {
  std::int_least64_t when = 0;  // Unix seconds
  std::uint_least8_t type = 0;  // index into the zone's types
  civil_second civil;           // the instant under the new type
  civil_second civil_before;    // one second earlier under the old type
};

// One local time type.
struct TransitionType {
  std::int_least32_t offset = 0;  // seconds east of UTC
  civil_second civil_latest;      // the largest time point under this type
  civil_second civil_earliest;    // the smallest time point under this type
  bool dst = false;
  std::uint_least8_t abbr_pos = 0;  // into the zone's abbreviation text
};

class TimeZoneInfo : public TimeZoneIf {
 public:
  // A zone loaded by Load(name); null when that fails.
  static std::unique_ptr<TimeZoneInfo> Make(const std::string& name);
  // The built-in UTC zone; never fails.
  static std::unique_ptr<TimeZoneInfo> UTC();

  ~TimeZoneInfo() override;

  time_zone::instant_fields BreakTime(
      const time_point<seconds>& tp) const override;
  time_zone::civil_mapping MakeTime(const civil_second& cs) const override;
  bool NextTransition(const time_point<seconds>& tp,
                      time_zone::civil_transition* trans) const override;
  bool PrevTransition(const time_point<seconds>& tp,
                      time_zone::civil_transition* trans) const override;
  std::string Version() const override;
  std::string Description() const override;

  // A fixed-offset name gives that offset's built-in zone; any other name
  // is read from the source that the zone-source factory hook returns.
  bool Load(const std::string& name);
  // Reads and validates TZif data; false leaves the object to be
  // discarded.
  bool Load(ZoneInfoSource* zip);
  // One type of the given offset and twelve redundant transitions; always
  // true.
  bool ResetToBuiltinUTC(const seconds& offset);

  // What a loaded zone holds, for tests and tools.
  const std::vector<Transition>& transitions() const { return trans_; }
  const std::vector<TransitionType>& types() const { return types_; }
  std::uint_least8_t default_type() const { return default_type_; }
  const std::string& abbreviations() const { return abbr_text_; }
  const std::string& tail_rule() const { return tail_rule_; }
  bool is_extended() const { return is_extended_; }
  std::int_least64_t final_year() const { return final_year_; }

  TimeZoneInfo() = default;

 private:
  struct Header;

  // The steps of Load(zip), in order. The readers of the data block take
  // the read position and advance it past what they consumed.
  // Reads the header (the second one of version 2 and later data) and
  // checks its counts; *time_len is the width of transition times.
  bool ReadHeaders(ZoneInfoSource* zip, Header* hdr, std::size_t* time_len);
  bool ReadDataBlock(ZoneInfoSource* zip, const Header& hdr,
                     std::size_t time_len, std::vector<unsigned char>* block);
  bool ReadTransitions(const Header& hdr, std::size_t time_len,
                       const unsigned char** bpp, bool* seen_type_0);
  bool ReadTypes(const Header& hdr, const unsigned char** bpp);
  void ChooseDefaultType(const Header& hdr, bool seen_type_0);
  void ReadAbbreviations(const Header& hdr, const unsigned char* bp);
  // Appends the footer's rule to tail_rule_.
  bool ReadFooter(ZoneInfoSource* zip);
  // A transition at -2^59 in front of data that has none before 1970.
  void AddSentinelTransition();
  // A transition at 2^31-1 behind data that ends before 1970.
  void AddLastTime32Transition();

  bool ExtendTransitions();
  bool GetTransitionType(std::int_fast32_t utc_offset, bool is_dst,
                         const std::string& abbr, std::uint_least8_t* index);
  bool EquivTransitions(std::uint_fast8_t tt1_index,
                        std::uint_fast8_t tt2_index) const;
  // Fills each transition's civil times and each type's civil limits;
  // false when the civil times of the transitions do not increase.
  bool ComputeCivilTimes();
  // Fills when_ and bucket_ from trans_.
  void IndexTransitions();
  // The index of the first transition after unix_time, given that the
  // first is not after it and the last is.
  std::size_t TransitionAfter(std::int_fast64_t unix_time) const;

  time_zone::instant_fields LocalTime(std::int_fast64_t unix_time,
                                      const TransitionType& tt) const;
  time_zone::instant_fields LocalTime(std::int_fast64_t unix_time,
                                      const Transition& tr) const;
  time_zone::civil_mapping TimeLocal(const civil_second& cs,
                                     year_t c4_shift) const;

  std::vector<Transition> trans_;
  // The times of trans_ on their own, for the search of BreakTime (eight
  // bytes a transition keep a zone's table in the first-level cache, where
  // the full records would not fit), and the index of buckets over them:
  // bucket b holds the first transition after bucket_origin_ + (b <<
  // bucket_shift_). Empty when the zone is searched without it.
  std::vector<std::int_least64_t> when_;
  std::vector<std::uint32_t> bucket_;
  std::int_least64_t bucket_origin_ = 0;
  int bucket_shift_ = 0;
  std::vector<TransitionType> types_;
  std::uint_least8_t default_type_ = 0;
  std::string abbr_text_;
  std::string data_version_;
  std::string tail_rule_;
  bool is_extended_ = false;
  year_t final_year_ = 0;

  // Positions of the last successful searches; relaxed, and checked
  // against the data before use, so a stale value only costs a search.
  mutable std::atomic<std::size_t> break_hint_{0};
  mutable std::atomic<std::size_t> make_hint_{0};
};

}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_TIME_INTERNAL_CHRN_TIME_ZONE_INFO_H_
