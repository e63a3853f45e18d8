// Fuzzes the civil-time text parsers: exact parsing of each grain, and
// lenient parsing into each grain. A value that parses formats back to
// text that parses to the same value; lenient parsing accepts whatever
// exact parsing of the same grain accepts, with the same result.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "olvt/time/civil_time.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

template <typename Civil>
void CheckGrain(std::string_view s) {
  Civil exact;
  const bool ok = olvt::ParseCivilTime(s, &exact);
  Civil lenient;
  const bool lenient_ok = olvt::ParseLenientCivilTime(s, &lenient);
  if (!ok) return;
  Check(lenient_ok && lenient == exact);
  Civil back;
  Check(olvt::ParseCivilTime(olvt::FormatCivilTime(exact), &back));
  Check(back == exact);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view s(reinterpret_cast<const char*>(data), size);
  CheckGrain<olvt::CivilSecond>(s);
  CheckGrain<olvt::CivilMinute>(s);
  CheckGrain<olvt::CivilHour>(s);
  CheckGrain<olvt::CivilDay>(s);
  CheckGrain<olvt::CivilMonth>(s);
  CheckGrain<olvt::CivilYear>(s);
  return 0;
}
