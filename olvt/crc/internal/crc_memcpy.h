// Copying memory while computing the CRC-32C of what is copied, through
// one of a set of copy engines.
//
//   olvt::crc32c_t crc = olvt::crc_internal::CrcMemcpy::CrcAndCopy(
//       dest, src, n, olvt::crc32c_t{0}, /*non_temporal=*/false);
//
// The engines differ only in how they copy; every one computes the CRC from
// the source, one 8 KiB block at a time, just before copying the block.

#ifndef OLVT_CRC_INTERNAL_CRC_MEMCPY_H_
#define OLVT_CRC_INTERNAL_CRC_MEMCPY_H_

#include <cstddef>
#include <memory>

#include "olvt/base/config.h"
#include "olvt/crc/crc32c.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace crc_internal {

// The block the engines compute and copy at a time: small enough to stay in
// the first-level cache between the CRC pass and the copy.
inline constexpr size_t kCrcMemcpyBlockSize = 8192;

// Copies `length` bytes from `src` to `dst` (not overlapping) and returns
// `initial_crc` extended over them. Engines are stateless and may be used
// from any thread.
class CrcMemcpyEngine {
 public:
  virtual ~CrcMemcpyEngine() = default;

  virtual crc32c_t Compute(void* dst, const void* src, size_t length,
                           crc32c_t initial_crc) const = 0;

 protected:
  CrcMemcpyEngine() = default;
  CrcMemcpyEngine(const CrcMemcpyEngine&) = delete;
  CrcMemcpyEngine& operator=(const CrcMemcpyEngine&) = delete;
};

class CrcMemcpy {
 public:
  // Copies through the engine this processor uses for ordinary or for
  // non-temporal (cache-bypassing) copies.
  static crc32c_t CrcAndCopy(void* dst, const void* src, size_t length,
                             crc32c_t initial_crc = crc32c_t{0},
                             bool non_temporal = false);

  // The engine pair CrcAndCopy chooses from, newly allocated (the caller
  // owns both).
  struct ArchSpecificEngines {
    CrcMemcpyEngine* temporal;
    CrcMemcpyEngine* non_temporal;
  };
  static ArchSpecificEngines GetArchSpecificEngines();

  // An engine of the given vector and integer stream counts, for tests and
  // benchmarks; this build has only the portable engine.
  static std::unique_ptr<CrcMemcpyEngine> GetTestEngine(int vector,
                                                        int integer);
};

// Per block: the CRC of the source, then memcpy.
class FallbackCrcMemcpyEngine : public CrcMemcpyEngine {
 public:
  FallbackCrcMemcpyEngine() = default;
  crc32c_t Compute(void* dst, const void* src, size_t length,
                   crc32c_t initial_crc) const override;
};

// Per block: the CRC of the source, then a copy whose whole 64-byte units
// of destination go out with non-temporal stores.
class CrcNonTemporalMemcpyEngine : public CrcMemcpyEngine {
 public:
  CrcNonTemporalMemcpyEngine() = default;
  crc32c_t Compute(void* dst, const void* src, size_t length,
                   crc32c_t initial_crc) const override;
};

// The AVX form of the non-temporal engine; without AVX code in this build
// it computes exactly as FallbackCrcMemcpyEngine does.
class CrcNonTemporalMemcpyAVXEngine : public CrcMemcpyEngine {
 public:
  CrcNonTemporalMemcpyAVXEngine() = default;
  crc32c_t Compute(void* dst, const void* src, size_t length,
                   crc32c_t initial_crc) const override;
};

}  // namespace crc_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_CRC_INTERNAL_CRC_MEMCPY_H_
