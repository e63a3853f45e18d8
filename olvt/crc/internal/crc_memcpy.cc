// The copy engines and the engine choice of CrcAndCopy. No processor-
// specific CRC engine is built here, so CrcAndCopy chooses the portable
// engine for both kinds of copy; the non-temporal engine exists for callers
// that ask for it by name.

#include "olvt/crc/internal/crc_memcpy.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "olvt/crc/crc32c.h"
#include "olvt/crc/internal/non_temporal_memcpy.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace crc_internal {
namespace {

// The CRC of each block from the source, then its copy: blocks of
// kCrcMemcpyBlockSize while more than that remains, then the rest.
crc32c_t BlockwiseCrcAndCopy(void* dst, const void* src, size_t length,
                             crc32c_t crc,
                             void* (*copy)(void*, const void*, size_t)) {
  char* d = static_cast<char*>(dst);
  const char* s = static_cast<const char*>(src);
  while (length > kCrcMemcpyBlockSize) {
    crc = ExtendCrc32cInternal(crc, std::string_view(s, kCrcMemcpyBlockSize));
    copy(d, s, kCrcMemcpyBlockSize);
    d += kCrcMemcpyBlockSize;
    s += kCrcMemcpyBlockSize;
    length -= kCrcMemcpyBlockSize;
  }
  if (length != 0) {
    crc = ExtendCrc32cInternal(crc, std::string_view(s, length));
    copy(d, s, length);
  }
  return crc;
}

void* PlainMemcpy(void* dst, const void* src, size_t length) {
  return std::memcpy(dst, src, length);
}

}  // namespace

crc32c_t FallbackCrcMemcpyEngine::Compute(void* dst, const void* src,
                                          size_t length,
                                          crc32c_t initial_crc) const {
  return BlockwiseCrcAndCopy(dst, src, length, initial_crc, PlainMemcpy);
}

crc32c_t CrcNonTemporalMemcpyEngine::Compute(void* dst, const void* src,
                                             size_t length,
                                             crc32c_t initial_crc) const {
  return BlockwiseCrcAndCopy(dst, src, length, initial_crc,
                             NonTemporalStoreMemcpy);
}

crc32c_t CrcNonTemporalMemcpyAVXEngine::Compute(void* dst, const void* src,
                                                size_t length,
                                                crc32c_t initial_crc) const {
  return BlockwiseCrcAndCopy(dst, src, length, initial_crc, PlainMemcpy);
}

CrcMemcpy::ArchSpecificEngines CrcMemcpy::GetArchSpecificEngines() {
  return {new FallbackCrcMemcpyEngine(), new FallbackCrcMemcpyEngine()};
}

std::unique_ptr<CrcMemcpyEngine> CrcMemcpy::GetTestEngine(int /*vector*/,
                                                          int /*integer*/) {
  return std::make_unique<FallbackCrcMemcpyEngine>();
}

crc32c_t CrcMemcpy::CrcAndCopy(void* dst, const void* src, size_t length,
                               crc32c_t initial_crc, bool non_temporal) {
  static const ArchSpecificEngines engines = GetArchSpecificEngines();
  const CrcMemcpyEngine* engine =
      non_temporal ? engines.non_temporal : engines.temporal;
  return engine->Compute(dst, src, length, initial_crc);
}

}  // namespace crc_internal
OLVT_NAMESPACE_END
}  // namespace olvt
