// Fuzzes ParseTime and the zone engine's parser behind it. The input is a
// format, a newline and the text (without a newline, the text alone, read
// by RFC3339_full). Every failure carries one of the parser's three
// messages; a success formats back within a bound of the format's length;
// text read by RFC3339_full formats and parses back to the same Time; and
// the RFC 3339 formats, which ParseTime reads without the engine when it
// can, give the engine's answer: the same format behind a space (which the
// input's skipped leading whitespace matches) always goes through it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "olvt/time/time.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool IsParserMessage(const std::string& err) {
  return err == "Failed to parse input" ||
         err == "Illegal trailing data in input string" ||
         err == "Out-of-range field";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const std::size_t nl = all.find('\n');
  const std::string format = nl == std::string_view::npos
                                 ? olvt::RFC3339_full
                                 : std::string(all.substr(0, nl));
  const std::string_view input =
      nl == std::string_view::npos ? all : all.substr(nl + 1);
  const olvt::TimeZone utc = olvt::UTCTimeZone();

  olvt::Time t = olvt::UnixEpoch() + olvt::Nanoseconds(7);
  std::string err;
  const bool parsed = olvt::ParseTime(format, input, utc, &t, &err);
  if (format == olvt::RFC3339_full || format == olvt::RFC3339_sec) {
    olvt::Time engine_t = olvt::UnixEpoch() + olvt::Nanoseconds(7);
    std::string engine_err;
    Check(olvt::ParseTime(" " + format, input, utc, &engine_t, &engine_err) ==
          parsed);
    Check(engine_t == t);
    Check(parsed || engine_err == err);
  }
  if (!parsed) {
    Check(IsParserMessage(err));
    Check(t == olvt::UnixEpoch() + olvt::Nanoseconds(7));  // untouched
    return 0;
  }
  // A format renders at most a few dozen characters per conversion, and a
  // segment handed to strftime at most what its largest buffer holds: 16
  // times its length, or 4 KiB, doubled once past that (a width such as
  // "%1985e" pads to the width).
  const std::string text = olvt::FormatTime(format, t, utc);
  const std::size_t conversions =
      static_cast<std::size_t>(std::count(format.begin(), format.end(), '%'));
  Check(text.size() <= 32 * format.size() + 32 + 8192 * conversions);
  if (format == olvt::RFC3339_full) {
    // In UTC the offset is +00:00, so RFC 3339 text holds all of t.
    const std::string canonical = olvt::FormatTime(olvt::RFC3339_full, t, utc);
    olvt::Time back;
    Check(olvt::ParseTime(olvt::RFC3339_full, canonical, utc, &back, &err));
    Check(back == t);
  }
  return 0;
}
