// Fuzzes ParseDuration with arbitrary text and FormatDuration with
// arbitrary Durations. Checks: acceptance and value agree with a plain
// 128-bit reading of the grammar; a rejected text leaves the output alone;
// every accepted or formatted Duration survives a text round trip exactly.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "olvt/time/time.h"

namespace {

using int128 = __int128;
using olvt::Duration;

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
// 2^63 seconds in ticks: the magnitude where Durations stop.
constexpr int128 kLimitTicks = (int128{1} << 63) * 4000000000;

void Check(bool ok) {
  if (!ok) std::abort();
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The grammar read plainly: sign, "0" or "inf", else terms of a number
// (integer digits, optional '.', fraction digits, at least one digit; the
// integer at most INT64_MAX; fraction digits beyond 18 ignored) and a
// unit. The value is accumulated in ticks; false when the text is refused.
bool Reference(std::string_view s, bool* infinite, int128* ticks) {
  int sign = 1;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    sign = s[0] == '-' ? -1 : 1;
    s.remove_prefix(1);
  }
  *infinite = false;
  *ticks = 0;
  if (s.empty()) return false;
  if (s == "0") return true;
  if (s == "inf") {
    *infinite = true;
    *ticks = sign;
    return true;
  }
  int128 total = 0;
  size_t i = 0;
  while (i < s.size()) {
    int128 whole = 0;
    size_t digits = 0;
    for (; i < s.size() && IsDigit(s[i]); ++i, ++digits) {
      whole = whole * 10 + (s[i] - '0');
      if (whole > kInt64Max) return false;
    }
    int128 frac = 0;
    int128 scale = 1;
    size_t frac_digits = 0;
    if (i < s.size() && s[i] == '.') {
      for (++i; i < s.size() && IsDigit(s[i]); ++i) {
        if (frac_digits < 18) {
          frac = frac * 10 + (s[i] - '0');
          scale *= 10;
          ++frac_digits;
        }
      }
    }
    if (digits == 0 && frac_digits == 0) return false;
    int128 unit;
    std::string_view rest = s.substr(i);
    if (rest.substr(0, 2) == "ns") {
      unit = 4, i += 2;
    } else if (rest.substr(0, 2) == "us") {
      unit = 4000, i += 2;
    } else if (rest.substr(0, 2) == "ms") {
      unit = 4000000, i += 2;
    } else if (!rest.empty() && rest[0] == 's') {
      unit = 4000000000, i += 1;
    } else if (!rest.empty() && rest[0] == 'm') {
      unit = int128{60} * 4000000000, i += 1;
    } else if (!rest.empty() && rest[0] == 'h') {
      unit = int128{3600} * 4000000000, i += 1;
    } else {
      return false;
    }
    if (total <= kLimitTicks) total += whole * unit + frac * unit / scale;
  }
  *ticks = sign * total;
  return true;
}

// The Duration the reference value saturates to.
Duration FromTicks(bool infinite, int128 ticks) {
  if (infinite || ticks >= kLimitTicks) {
    return ticks > 0 ? olvt::InfiniteDuration() : -olvt::InfiniteDuration();
  }
  if (ticks < -kLimitTicks) return -olvt::InfiniteDuration();
  int128 sec = ticks / 4000000000;
  int128 rem = ticks % 4000000000;
  if (rem < 0) {
    sec -= 1;
    rem += 4000000000;
  }
  return olvt::time_internal::MakeDuration(static_cast<int64_t>(sec),
                                           static_cast<uint32_t>(rem));
}

void CheckRoundTrip(Duration d) {
  const std::string text = olvt::FormatDuration(d);
  Check(!text.empty());
  Duration back;
  Check(olvt::ParseDuration(text, &back));
  Check(back == d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Duration sentinel = olvt::Seconds(12345) + olvt::Nanoseconds(0.25);
  Duration d = sentinel;
  const bool parsed = olvt::ParseDuration(text, &d);
  bool infinite;
  int128 ticks;
  const bool expected = Reference(text, &infinite, &ticks);
  Check(parsed == expected);
  if (!parsed) {
    Check(d == sentinel);
  } else {
    Check(d == FromTicks(infinite, ticks));
    CheckRoundTrip(d);
  }

  // The first 12 bytes as a Duration's fields, infinities included.
  if (size >= 12) {
    int64_t hi;
    uint32_t lo;
    std::memcpy(&hi, data, sizeof(hi));
    std::memcpy(&lo, data + sizeof(hi), sizeof(lo));
    if (lo == olvt::time_internal::kInfiniteTicks) {
      CheckRoundTrip(hi < 0 ? -olvt::InfiniteDuration()
                            : olvt::InfiniteDuration());
    } else {
      CheckRoundTrip(olvt::time_internal::MakeDuration(hi, lo % 4000000000u));
    }
  }
  return 0;
}
