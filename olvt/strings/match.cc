// Case-insensitive matching and the longest common prefix and suffix, the
// prefix compared a word at a time.

#include "olvt/strings/match.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "olvt/strings/ascii.h"
#include "olvt/strings/internal/memutil.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

uint64_t LoadWord(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof(word));
  return word;
}

// Equal leading bytes of two words loaded from memory: on a little-endian
// machine the first byte in memory is the lowest, so the count is the
// trailing zero bits of the difference divided by 8.
size_t EqualLeadingBytes(uint64_t x, uint64_t y) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
                "the word comparison assumes little-endian loads");
  return static_cast<size_t>(__builtin_ctzll(x ^ y)) / 8;
}

}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         strings_internal::memcasecmp(a.data(), b.data(), a.size()) == 0;
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         EqualsIgnoreCase(text.substr(text.size() - suffix.size()), suffix);
}

bool StrContainsIgnoreCase(std::string_view haystack, std::string_view needle) {
  while (haystack.size() >= needle.size()) {
    if (StartsWithIgnoreCase(haystack, needle)) return true;
    haystack.remove_prefix(1);
  }
  return false;
}

bool StrContainsIgnoreCase(std::string_view haystack, char needle) {
  const char upper = ascii_toupper(static_cast<unsigned char>(needle));
  const char lower = ascii_tolower(static_cast<unsigned char>(needle));
  if (upper == lower) return StrContains(haystack, needle);
  const char both[] = {lower, upper};
  return haystack.find_first_of(std::string_view(both, 2)) !=
         std::string_view::npos;
}

std::string_view FindLongestCommonPrefix(std::string_view a,
                                         std::string_view b) {
  const size_t limit = std::min(a.size(), b.size());
  const char* const pa = a.data();
  const char* const pb = b.data();
  size_t count = 0;
  if (limit >= 8) {
    for (; count + 8 <= limit; count += 8) {
      const uint64_t x = LoadWord(pa + count);
      const uint64_t y = LoadWord(pb + count);
      if (x != y) return a.substr(0, count + EqualLeadingBytes(x, y));
    }
    // The last word may overlap bytes already known to be equal.
    if (count < limit) {
      const size_t last = limit - 8;
      const uint64_t x = LoadWord(pa + last);
      const uint64_t y = LoadWord(pb + last);
      if (x != y) return a.substr(0, last + EqualLeadingBytes(x, y));
    }
    return a.substr(0, limit);
  }
  // Short inputs: two bytes at a time, then a final single byte.
  for (; count + 2 <= limit; count += 2) {
    uint16_t x, y;
    std::memcpy(&x, pa + count, 2);
    std::memcpy(&y, pb + count, 2);
    if (x != y) {
      return a.substr(0, count + (pa[count] == pb[count] ? 1 : 0));
    }
  }
  if (count < limit && pa[count] == pb[count]) ++count;
  return a.substr(0, count);
}

std::string_view FindLongestCommonSuffix(std::string_view a,
                                         std::string_view b) {
  if (a.empty() || b.empty()) return a.substr(a.size());
  const size_t limit = std::min(a.size(), b.size());
  size_t count = 0;
  while (count < limit && a[a.size() - 1 - count] == b[b.size() - 1 - count]) {
    ++count;
  }
  return a.substr(a.size() - count);
}

OLVT_NAMESPACE_END
}  // namespace olvt
