// CRC-32C checksums (the Castagnoli polynomial, reflected, as in iSCSI,
// SCTP and ext4): computing them, extending them, and combining the CRCs of
// pieces without reading the pieces again.
//
//   olvt::crc32c_t a = olvt::ComputeCrc32c("hello, ");
//   olvt::crc32c_t b = olvt::ComputeCrc32c("world");
//   olvt::crc32c_t ab = olvt::ConcatCrc32c(a, b, 5);
//   // ab == olvt::ComputeCrc32c("hello, world")
//   olvt::crc32c_t copied = olvt::MemcpyCrc32c(dest, src, n);
//
// Every value here is the published CRC-32C: ComputeCrc32c("123456789") is
// crc32c_t{0xe3069283}. Extending from crc32c_t{0} is computing.

#ifndef OLVT_CRC_CRC32C_H_
#define OLVT_CRC_CRC32C_H_

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string_view>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN

// A CRC-32C value. It is a distinct type so that a checksum is not mixed up
// with other integers; convert explicitly with static_cast<uint32_t>.
class crc32c_t final {
 public:
  crc32c_t() = default;
  constexpr explicit crc32c_t(uint32_t crc) : crc_(crc) {}

  crc32c_t(const crc32c_t&) = default;
  crc32c_t& operator=(const crc32c_t&) = default;

  constexpr explicit operator uint32_t() const { return crc_; }

  friend constexpr bool operator==(crc32c_t lhs, crc32c_t rhs) {
    return static_cast<uint32_t>(lhs) == static_cast<uint32_t>(rhs);
  }
  friend constexpr bool operator!=(crc32c_t lhs, crc32c_t rhs) {
    return !(lhs == rhs);
  }

  // The value as eight lower-case hex digits, for StrCat and logging.
  template <typename Sink>
  friend void OlvtStringify(Sink& sink, crc32c_t crc) {
    char text[8];
    crc.ToHex(text);
    sink.Append(std::string_view(text, sizeof(text)));
  }
  friend std::ostream& operator<<(std::ostream& os, crc32c_t crc) {
    char text[8];
    crc.ToHex(text);
    return os.write(text, sizeof(text));
  }

 private:
  void ToHex(char (&text)[8]) const {
    for (int i = 0; i < 8; ++i) {
      text[i] = "0123456789abcdef"[(crc_ >> (28 - 4 * i)) & 0xf];
    }
  }

  uint32_t crc_;
};

namespace crc_internal {
// The CRC of `data` appended to a message whose CRC is `initial_crc`.
crc32c_t ExtendCrc32cInternal(crc32c_t initial_crc, std::string_view data);
}  // namespace crc_internal

// The CRC-32C of `data`.
inline crc32c_t ComputeCrc32c(std::string_view data) {
  return crc_internal::ExtendCrc32cInternal(crc32c_t{0}, data);
}

// The CRC of a message with CRC `initial_crc` followed by `data`.
inline crc32c_t ExtendCrc32c(crc32c_t initial_crc, std::string_view data) {
  return crc_internal::ExtendCrc32cInternal(initial_crc, data);
}

// The CRC of a message with CRC `initial_crc` followed by `length` zero
// bytes, in time logarithmic in `length`.
crc32c_t ExtendCrc32cByZeroes(crc32c_t initial_crc, size_t length);

// The CRC of A followed by B, from the CRCs of A and B and B's length.
crc32c_t ConcatCrc32c(crc32c_t crc_a, crc32c_t crc_b, size_t length_b);

// The CRC of B, from the CRCs of A and of A followed by B, and B's length.
crc32c_t RemoveCrc32cPrefix(crc32c_t crc_a, crc32c_t crc_ab, size_t length_b);

// The CRC of A, from the CRCs of A followed by B and of B, and B's length.
crc32c_t RemoveCrc32cSuffix(crc32c_t crc_ab, crc32c_t crc_b, size_t length_b);

// Copies `count` bytes from `src` to `dest` (which must not overlap) and
// returns the CRC of `initial_crc` extended over them, computed from the
// source while copying.
crc32c_t MemcpyCrc32c(void* dest, const void* src, size_t count,
                      crc32c_t initial_crc = crc32c_t{0});

OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_CRC_CRC32C_H_
