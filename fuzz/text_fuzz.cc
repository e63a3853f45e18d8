// Fuzzes the parsers of outside text in olvt_strings: C unescaping, base64
// decoding and the integer parsers. The first byte picks the parser; the
// rest is its input. Properties: escape round trips, decoded sizes within
// bounds and empty on failure, in-place equals out-of-place, and agreement
// with strtoll/strtoull (read as C17 defines them) and FastIntToBuffer.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "olvt/strings/ascii.h"
#include "olvt/strings/escaping.h"
#include "olvt/strings/numbers.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void FuzzUnescape(std::string_view in) {
  std::string out;
  std::string error;
  const bool ok = olvt::CUnescape(in, &out, &error);
  Check(out.size() <= in.size());
  if (!ok) {
    Check(!error.empty());
  } else {
    for (const std::string& escaped :
         {olvt::CEscape(out), olvt::CHexEscape(out), olvt::Utf8SafeCEscape(out),
          olvt::Utf8SafeCHexEscape(out)}) {
      std::string back;
      Check(olvt::CUnescape(escaped, &back, nullptr));
      Check(back == out);
    }
  }
  std::string in_place(in);
  const bool ok2 = olvt::CUnescape(in_place, &in_place, nullptr);
  Check(ok2 == ok);
  if (ok) Check(in_place == out);
  // Escaping the raw input always reads back.
  std::string back;
  Check(olvt::CUnescape(olvt::CHexEscape(in), &back, nullptr));
  Check(back == in);
}

void FuzzBase64(std::string_view in, bool web_safe) {
  const auto decode =
      web_safe ? olvt::WebSafeBase64Unescape
               : static_cast<bool (*)(std::string_view, std::string*)>(
                     olvt::Base64Unescape);
  const auto encode =
      web_safe
          ? static_cast<std::string (*)(std::string_view)>(
                olvt::WebSafeBase64Escape)
          : static_cast<std::string (*)(std::string_view)>(olvt::Base64Escape);
  std::string out = "x";
  if (decode(in, &out)) {
    Check(out.size() <= in.size() / 4 * 3 + 2);
    std::string again;
    Check(decode(encode(out), &again));
    Check(again == out);
  } else {
    Check(out.empty());
  }
  std::string raw;
  Check(decode(encode(in), &raw));
  Check(raw == in);
  std::string bytes;
  Check(olvt::HexStringToBytes(olvt::BytesToHexString(in), &bytes));
  Check(bytes == in);
}

// Whether `text` is an optional sign, then "0b" or "0B" and a binary digit.
bool HasBinaryPrefix(const std::string& text) {
  const size_t at = text[0] == '+' || text[0] == '-' ? 1 : 0;
  return text.size() >= at + 3 && text[at] == '0' &&
         (text[at + 1] == 'b' || text[at + 1] == 'B') &&
         (text[at + 2] == '0' || text[at + 2] == '1');
}

void FuzzIntegers(std::string_view in, int base) {
  if (in.find('\0') != std::string_view::npos) return;
  int64_t v = 0;
  const bool ok = olvt::numbers_internal::safe_strto64_base(in, &v, base);
  uint64_t u = 0;
  const bool uok = olvt::numbers_internal::safe_strtou64_base(in, &u, base);
  int32_t v32 = 0;
  const bool ok32 = olvt::numbers_internal::safe_strto32_base(in, &v32, base);
  // Oracle: strtoll on the trimmed text, fully consumed, errno 0.
  const std::string trimmed(olvt::StripAsciiWhitespace(in));
  if (!trimmed.empty() && base != 1 && base <= 36) {
    // From glibc 2.38, strtoll under _GNU_SOURCE (which g++ and clang++
    // define) follows C23 and reads a "0b" prefix in bases 0 and 2; the
    // parser, like C17's strtoll, reads "0b1" in base 0 as octal and in base
    // 2 as a 0 before a digit too large, and rejects it either way.
    const bool binary_prefix =
        (base == 0 || base == 2) && HasBinaryPrefix(trimmed);
    char* end;
    errno = 0;
    const long long ll = std::strtoll(trimmed.c_str(), &end, base);
    const bool ll_ok =
        end == trimmed.c_str() + trimmed.size() && errno == 0 &&
        !olvt::ascii_isspace(static_cast<unsigned char>(trimmed[0])) &&
        !binary_prefix;
    // strtoll reads "0x" prefixes in base 16 and 0 like the parser does.
    Check(ok == ll_ok);
    if (ok) Check(v == ll);
    Check(ok32 == (ll_ok && ll >= INT32_MIN && ll <= INT32_MAX));
    if (trimmed[0] != '-') {
      errno = 0;
      const unsigned long long ull = std::strtoull(trimmed.c_str(), &end, base);
      const bool ull_ok =
          end == trimmed.c_str() + trimmed.size() && errno == 0 &&
          !olvt::ascii_isspace(static_cast<unsigned char>(trimmed[0])) &&
          !binary_prefix;
      Check(uok == ull_ok);
      if (uok) Check(u == ull);
    } else {
      Check(!uok);
    }
  }
  // Printed digits read back.
  if (ok) {
    char buf[olvt::numbers_internal::kFastToBufferSize];
    char* end = olvt::numbers_internal::FastIntToBuffer(v, buf);
    int64_t back;
    Check(olvt::numbers_internal::safe_strto64_base(
        std::string_view(buf, static_cast<size_t>(end - buf)), &back, 10));
    Check(back == v);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  const uint8_t mode = data[0];
  switch (mode % 4) {
    case 0:
      FuzzUnescape(in);
      break;
    case 1:
      FuzzBase64(in, (mode >> 2) & 1);
      break;
    default: {
      // Bases 0 and 2 to 36 (and 1 and 37, which must fail).
      const int base = (mode >> 2) % 38;
      FuzzIntegers(in, base);
      break;
    }
  }
  return 0;
}
