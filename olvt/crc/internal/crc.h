// The process-wide CRC-32C engine: the raw register arithmetic of the
// Castagnoli polynomial in reflected bit order (0x82F63B78).
//
// The register here is the bare CRC state; the published CRC-32C inverts it
// before and after (olvt/crc/crc32c.h does that). The engine extends a
// register over bytes, over runs of zero bytes without reading memory, takes
// trailing zero bytes back off, and scrambles a register reversibly:
//
//   const olvt::crc_internal::CRC& engine = olvt::crc_internal::CRC::Crc32c();
//   uint32_t reg = 0xffffffff;
//   engine.Extend(&reg, data, size);
//   engine.ExtendByZeroes(&reg, 4096);
//   uint32_t published = ~reg;

#ifndef OLVT_CRC_INTERNAL_CRC_H_
#define OLVT_CRC_INTERNAL_CRC_H_

#include <cstddef>
#include <cstdint>

#include "olvt/base/config.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace crc_internal {

// The CRC-32C polynomial x^32 + x^28 + x^27 + ... + 1 in reflected form.
inline constexpr uint32_t kCrc32cPoly = 0x82f63b78;

// The scramble adds this constant and rotates left by kScrambleRotation.
// Its value is arbitrary (the fractional bits of the golden ratio); all
// that matters is that a scrambled register differs from the true one and
// that the same constant undoes it.
inline constexpr uint32_t kScrambleAddend = 0x9e3779b9;
inline constexpr int kScrambleRotation = 15;

// The scramble of the engine, inline so that holders of stored checksums
// can apply it without the engine.
constexpr uint32_t ScrambleCrcRegister(uint32_t crc) {
  const uint32_t sum = crc + kScrambleAddend;
  return (sum << kScrambleRotation) | (sum >> (32 - kScrambleRotation));
}
constexpr uint32_t UnscrambleCrcRegister(uint32_t crc) {
  const uint32_t sum =
      (crc >> kScrambleRotation) | (crc << (32 - kScrambleRotation));
  return sum - kScrambleAddend;
}

// A CRC engine. Every operation is const: after creation an engine is
// immutable and may be used from any number of threads.
class CRC {
 public:
  virtual ~CRC();

  // Advances *crc over the `length` bytes at `bytes`.
  virtual void Extend(uint32_t* crc, const void* bytes,
                      size_t length) const = 0;

  // Advances *crc over `length` zero bytes, in time logarithmic in length.
  virtual void ExtendByZeroes(uint32_t* crc, size_t length) const = 0;

  // Undoes ExtendByZeroes(crc, length).
  virtual void UnextendByZeroes(uint32_t* crc, size_t length) const = 0;

  // A fixed bijection of the register, and its inverse.
  virtual void Scramble(uint32_t* crc) const = 0;
  virtual void Unscramble(uint32_t* crc) const = 0;

  // The process-wide CRC-32C engine, created on first use and never
  // destroyed.
  static const CRC& Crc32c();

 protected:
  CRC() = default;
  CRC(const CRC&) = delete;
  CRC& operator=(const CRC&) = delete;
};

}  // namespace crc_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_CRC_INTERNAL_CRC_H_
