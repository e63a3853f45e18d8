// Conversions between fixed UTC offsets and their zone names and
// abbreviations.

#include "olvt/time/internal/chrn/time_zone_fixed.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace time_internal {
namespace chrn {
namespace {

// The prefix of every fixed-offset zone name.
constexpr char kFixedZonePrefix[] = "Fixed/UTC";
constexpr std::size_t kFixedZonePrefixLen = sizeof(kFixedZonePrefix) - 1;

// The prefix followed by <sign>hh:mm:ss.
constexpr std::size_t kFixedZoneNameLen = kFixedZonePrefixLen + 9;

// The largest offset a fixed zone may have either way: one day.
constexpr std::int64_t kMaxFixedOffset = 24 * 60 * 60;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of two decimal digits at p, or -1. The test is a range test:
// a search of "0123456789" would also find the terminating NUL.
int Parse02d(const char* p) {
  if (!IsDigit(p[0]) || !IsDigit(p[1])) return -1;
  return (p[0] - '0') * 10 + (p[1] - '0');
}

void Append02d(std::string* out, std::int64_t v) {
  out->push_back(static_cast<char>('0' + v / 10));
  out->push_back(static_cast<char>('0' + v % 10));
}

}  // namespace

bool FixedOffsetFromName(const std::string& name, seconds* offset) {
  if (name == "UTC" || name == "UTC0") {
    *offset = seconds::zero();
    return true;
  }
  if (name.size() != kFixedZoneNameLen) return false;
  if (!std::equal(kFixedZonePrefix, kFixedZonePrefix + kFixedZonePrefixLen,
                  name.begin())) {
    return false;
  }
  const char* const np = name.data() + kFixedZonePrefixLen;
  if (np[0] != '+' && np[0] != '-') return false;
  if (np[3] != ':' || np[6] != ':') return false;
  const int hours = Parse02d(np + 1);
  const int mins = Parse02d(np + 4);
  const int secs = Parse02d(np + 7);
  if (hours < 0 || mins < 0 || secs < 0) return false;
  const std::int64_t total = (hours * 60 + mins) * 60 + secs;
  if (total > kMaxFixedOffset) return false;
  *offset = seconds(np[0] == '-' ? -total : total);
  return true;
}

std::string FixedOffsetToName(const seconds& offset) {
  if (offset == seconds::zero()) return "UTC";
  if (offset < seconds(-kMaxFixedOffset) || offset > seconds(kMaxFixedOffset)) {
    return "UTC";
  }
  std::int64_t total = offset.count();
  char sign = '+';
  if (total < 0) {
    sign = '-';
    total = -total;
  }
  std::string name = kFixedZonePrefix;
  name.push_back(sign);
  Append02d(&name, total / 3600);
  name.push_back(':');
  Append02d(&name, total / 60 % 60);
  name.push_back(':');
  Append02d(&name, total % 60);
  return name;
}

std::string FixedOffsetToAbbr(const seconds& offset) {
  std::string abbr = FixedOffsetToName(offset);
  if (abbr.size() != kFixedZoneNameLen) return abbr;
  abbr.erase(0, kFixedZonePrefixLen);  // +99:99:99
  abbr.erase(6, 1);                    // +99:9999
  abbr.erase(3, 1);                    // +999999
  if (abbr[5] == '0' && abbr[6] == '0') {
    abbr.erase(5, 2);  // +9999
    if (abbr[3] == '0' && abbr[4] == '0') {
      abbr.erase(3, 2);  // +99
    }
  }
  return abbr;
}

}  // namespace chrn
}  // namespace time_internal
OLVT_NAMESPACE_END
}  // namespace olvt
