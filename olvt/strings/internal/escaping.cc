// Base64 encoding into caller buffers (RFC 4648) and the escaped length.

#include "olvt/strings/internal/escaping.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "olvt/base/internal/raw_logging.h"

namespace olvt {
// Turns bytes into base64 text in two steps: one function works out the output length, the other
// fills the caller's buffer and returns how many characters it wrote. Both must be given the same
// padding choice, or the buffer size will not match the output. No terminating NUL is written. An
// empty input returns 0 from the encoder, just as a buffer that is too small does.
OLVT_NAMESPACE_BEGIN
namespace strings_internal {

const char kBase64Chars[65] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kWebSafeBase64Chars[65] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

namespace {

// The file and line that the length-overflow report names.
constexpr char kEscapingFile[] = "olvt/strings/internal/escaping.cc";
constexpr int kLengthOverflowLine = 43;

// The largest input whose padded encoding fits size_t: ((2^64 - 2) / 4) * 3.
constexpr size_t kMaxSize = (~size_t{0} - 1) / 4 * 3;

}  // namespace

size_t CalculateBase64EscapedLenInternal(size_t input_len, bool do_padding) {
  if (input_len > kMaxSize) {
    raw_log_internal::internal_log_function(
        LogSeverity::kFatal, kEscapingFile, kLengthOverflowLine,
        "Check input_len <= kMaxSize failed: "
        "CalculateBase64EscapedLenInternal() overflow");
    // Ends the process even if the log call returns, so the multiplication below cannot wrap.
    std::abort();
  }
  size_t len = (input_len / 3) * 4;
  // A partial group takes one character more than its bytes, or a full four when padded: 4 bytes
  // give 4 + 2 = 6, or 4 + 4 = 8.
  switch (input_len % 3) {
    case 1:
      len += do_padding ? 4 : 2;
      break;
    case 2:
      len += do_padding ? 4 : 3;
      break;
    default:
      break;
  }
  return len;
}

size_t Base64EscapeInternal(const unsigned char* src, size_t szsrc, char* dest,
                            size_t szdest, const char* base64,
                            bool do_padding) {
  static constexpr char kPad64 = '=';
  // Covers the unpadded length only; the loop relies on it and checks no room itself.
  if (szsrc * 4 > szdest * 3) return 0;
  char* cur_dest = dest;
  const unsigned char* cur_src = src;
  char* const limit_dest = dest + szdest;
  const unsigned char* const limit_src = src + szsrc;

  // Whole groups of three bytes while more than three remain.
  while (limit_src - cur_src > 3) {
    const uint32_t in =
        (uint32_t{cur_src[0]} << 16) | (uint32_t{cur_src[1]} << 8) | cur_src[2];
    cur_dest[0] = base64[in >> 18];
    cur_dest[1] = base64[(in >> 12) & 0x3F];
    cur_dest[2] = base64[(in >> 6) & 0x3F];
    cur_dest[3] = base64[in & 0x3F];
    cur_dest += 4;
    cur_src += 3;
  }
  const size_t room = static_cast<size_t>(limit_dest - cur_dest);
  switch (limit_src - cur_src) {
    case 0:
      break;
    case 1: {
      if (room < 2) return 0;
      const uint32_t in = cur_src[0];
      cur_dest[0] = base64[in >> 2];
      // The last two bits are shifted up to fill a six-bit index: 'M' (0x4D) gives 19 and 16,
      // "TQ".
      cur_dest[1] = base64[(in & 0x3) << 4];
      cur_dest += 2;
      if (do_padding) {
        // Padding 4 bytes into 6 characters passes the entry test and fails here, with dest
        // already partly written.
        if (room < 4) return 0;
        cur_dest[0] = kPad64;
        cur_dest[1] = kPad64;
        cur_dest += 2;
      }
      break;
    }
    case 2: {
      if (room < 3) return 0;
      const uint32_t in = (uint32_t{cur_src[0]} << 8) | cur_src[1];
      cur_dest[0] = base64[in >> 10];
      cur_dest[1] = base64[(in >> 4) & 0x3F];
      cur_dest[2] = base64[(in & 0xF) << 2];
      cur_dest += 3;
      if (do_padding) {
        if (room < 4) return 0;
        cur_dest[0] = kPad64;
        cur_dest += 1;
      }
      break;
    }
    // Exactly three bytes remain, since the loop stops before the last full group.
    default: {
      if (room < 4) return 0;
      const uint32_t in = (uint32_t{cur_src[0]} << 16) |
                          (uint32_t{cur_src[1]} << 8) | cur_src[2];
      cur_dest[0] = base64[in >> 18];
      cur_dest[1] = base64[(in >> 12) & 0x3F];
      cur_dest[2] = base64[(in >> 6) & 0x3F];
      cur_dest[3] = base64[in & 0x3F];
      cur_dest += 4;
      break;
    }
  }
  return static_cast<size_t>(cur_dest - dest);
}

}  // namespace strings_internal
OLVT_NAMESPACE_END
}  // namespace olvt
