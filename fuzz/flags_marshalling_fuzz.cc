// Fuzzes the flag value parsers: the first byte picks the value type, the
// rest is the text. Whenever a parse succeeds, the rendered value must
// parse back to the same value (bit for bit for floating values, NaN as
// NaN), and rendering must be stable.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "olvt/base/log_severity.h"
#include "olvt/flags/marshalling.h"
#include "olvt/numeric/int128.h"

namespace {

using olvt::flags_internal::InvokeParseFlag;
using olvt::flags_internal::InvokeUnparseFlag;

template <typename T>
bool Same(const T& a, const T& b) {
  if constexpr (std::is_floating_point<T>::value) {
    if (std::isnan(a)) return std::isnan(b);
    return std::memcmp(&a, &b, sizeof(T)) == 0;
  } else {
    return a == b;
  }
}

template <typename T>
void RoundTrip(std::string_view text) {
  T value{};
  std::string error;
  if (!InvokeParseFlag(text, &value, &error)) return;
  std::string rendered = InvokeUnparseFlag(value);
  T back{};
  if (!InvokeParseFlag(rendered, &back, &error)) std::abort();
  if (!Same(value, back)) std::abort();
  if (InvokeUnparseFlag(back) != rendered) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 16) {
    case 0:
      RoundTrip<bool>(text);
      break;
    case 1:
      RoundTrip<short>(text);
      break;
    case 2:
      RoundTrip<unsigned short>(text);
      break;
    case 3:
      RoundTrip<int>(text);
      break;
    case 4:
      RoundTrip<unsigned int>(text);
      break;
    case 5:
      RoundTrip<long>(text);
      break;
    case 6:
      RoundTrip<unsigned long>(text);
      break;
    case 7:
      RoundTrip<long long>(text);
      break;
    case 8:
      RoundTrip<unsigned long long>(text);
      break;
    case 9:
      RoundTrip<olvt::int128>(text);
      break;
    case 10:
      RoundTrip<olvt::uint128>(text);
      break;
    case 11:
      RoundTrip<float>(text);
      break;
    case 12:
      RoundTrip<double>(text);
      break;
    case 13:
      RoundTrip<std::string>(text);
      break;
    case 14:
      RoundTrip<std::vector<std::string>>(text);
      break;
    case 15:
      RoundTrip<olvt::LogSeverity>(text);
      break;
  }
  return 0;
}
