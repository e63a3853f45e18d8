// The table-driven CRC engine behind CRC::Crc32c(), exposed for the
// accelerated-engine factories and for tests that check its tables.
//
//   std::unique_ptr<CRCImpl> engine(CRCImpl::NewInternal());
//   uint32_t table[1][256];
//   CRCImpl::FillWordTable(kCrc32cPoly, kCrc32cPoly, 1, table);

#ifndef OLVT_CRC_INTERNAL_CRC_INTERNAL_H_
#define OLVT_CRC_INTERNAL_CRC_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "olvt/base/config.h"
#include "olvt/crc/internal/crc.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace crc_internal {

// The polynomial of the inverse step (one zero byte taken back off), in the
// same reflected form, applied to bit-reversed registers.
inline constexpr uint32_t kCrc32cInversePoly = 0x8f6e37a0;

// An engine whose tables are built after construction.
class CRCImpl : public CRC {
 public:
  using Uint32By256 = uint32_t[256];

  // A hardware engine where one exists, else the table-driven one, with
  // its tables built. The caller owns the result.
  static CRCImpl* NewInternal();

  // Builds `word_size` tables of 256 entries: table w, entry b is the
  // register after byte b and then 12 + w zero bytes (just byte b when
  // word_size is 1), for polynomial `poly`; `last` is entry 128 of table 0.
  // Returns the number of entries written.
  static int FillWordTable(uint32_t poly, uint32_t last, int word_size,
                           Uint32By256* table);

  // Builds the zero-extension operators: entry 15 i + (k - 1) is the
  // multiplier x^(8 k 16^i) modulo `poly`, for digit positions i = 0..15 and
  // digits k = 1..15. Returns the number of entries written (240).
  static int FillZeroesTable(uint32_t poly, Uint32By256* table);

  virtual void InitTables() = 0;

 protected:
  CRCImpl() = default;
};

// The portable engine: a byte table, a zero-extension table, four word
// tables for four interleaved streams, and the inverse-step tables.
class CRC32 : public CRCImpl {
 public:
  CRC32() = default;
  ~CRC32() override;

  void Extend(uint32_t* crc, const void* bytes, size_t length) const override;
  void ExtendByZeroes(uint32_t* crc, size_t length) const override;
  void UnextendByZeroes(uint32_t* crc, size_t length) const override;
  void Scramble(uint32_t* crc) const override;
  void Unscramble(uint32_t* crc) const override;
  void InitTables() override;

  // Multiplies *crc by zeroes_table's operator for each non-zero hex digit
  // of `length`, reducing with `byte_table`.
  static void ExtendByZeroesImpl(uint32_t* crc, size_t length,
                                 const uint32_t zeroes_table[256],
                                 const uint32_t byte_table[256]);

 private:
  uint32_t table0_[256];          // one byte
  uint32_t zeroes_[256];          // 240 zero-extension operators
  uint32_t table_[4][256];        // byte b then 12 + w zero bytes
  uint32_t reverse_table0_[256];  // one byte, inverse polynomial
  uint32_t reverse_zeroes_[256];  // zero removal operators
};

// A hardware engine for this processor, or null; this build has none.
CRCImpl* TryNewCRC32AcceleratedX86ARMCombined();

// Every hardware engine this build could offer, for tests that compare
// them with the portable one; empty in this build.
std::vector<std::unique_ptr<CRCImpl>> NewCRC32AcceleratedX86ARMCombinedAll();

}  // namespace crc_internal
OLVT_NAMESPACE_END
}  // namespace olvt

#endif  // OLVT_CRC_INTERNAL_CRC_INTERNAL_H_
