// A memcpy whose destination bypasses the caches, for copies the writer
// will not read again soon.
//
//   olvt::crc_internal::NonTemporalStoreMemcpy(dst, src, n);
//
// The bytes up to the destination's next 64-byte boundary and the tail
// after its last whole 64-byte unit are copied ordinarily; the whole units
// between go out with non-temporal stores (SSE2 streaming stores on x86-64,
// STNP on AArch64, ordinary stores elsewhere), fenced on both sides so that
// they are ordered with the stores around them.

#ifndef OLVT_CRC_INTERNAL_NON_TEMPORAL_MEMCPY_H_
#define OLVT_CRC_INTERNAL_NON_TEMPORAL_MEMCPY_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "olvt/base/config.h"

#if defined(__x86_64__) || defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace crc_internal {

// The unit of non-temporal stores: one cache line.
inline constexpr size_t kNonTemporalUnit = 64;

inline void NonTemporalStoreUnits(char* d, const char* s, size_t units) {
#if defined(__x86_64__) || defined(__SSE2__)
  for (size_t u = 0; u < units;
       ++u, d += kNonTemporalUnit, s += kNonTemporalUnit) {
    for (size_t i = 0; i < kNonTemporalUnit; i += 16) {
      const __m128i v =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      _mm_stream_si128(reinterpret_cast<__m128i*>(d + i), v);
    }
  }
#elif defined(__aarch64__)
  for (size_t u = 0; u < units;
       ++u, d += kNonTemporalUnit, s += kNonTemporalUnit) {
    for (size_t i = 0; i < kNonTemporalUnit; i += 16) {
      uint64_t lo;
      uint64_t hi;
      std::memcpy(&lo, s + i, sizeof(lo));
      std::memcpy(&hi, s + i + 8, sizeof(hi));
      asm volatile("stnp %x[lo], %x[hi], [%[p]]"
                   :
                   : [lo] "r"(lo), [hi] "r"(hi), [p] "r"(d + i)
                   : "memory");
    }
  }
#else
  std::memcpy(d, s, units * kNonTemporalUnit);
#endif
}

inline void* NonTemporalStoreMemcpy(void* dst, const void* src, size_t len) {
  char* d = static_cast<char*>(dst);
  const char* s = static_cast<const char*>(src);
  const size_t misalignment =
      reinterpret_cast<uintptr_t>(d) & (kNonTemporalUnit - 1);
  size_t head = misalignment == 0 ? 0 : kNonTemporalUnit - misalignment;
  if (head > len) head = len;
  if (head != 0) std::memcpy(d, s, head);
  d += head;
  s += head;
  len -= head;

  const size_t units = len / kNonTemporalUnit;
  if (units != 0) {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    NonTemporalStoreUnits(d, s, units);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    d += units * kNonTemporalUnit;
    s += units * kNonTemporalUnit;
    len -= units * kNonTemporalUnit;
  }
  if (len != 0) std::memcpy(d, s, len);
  return dst;
}

}  // namespace crc_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_CRC_INTERNAL_NON_TEMPORAL_MEMCPY_H_
