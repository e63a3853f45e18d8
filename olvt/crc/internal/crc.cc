// The portable CRC-32C engine: table construction, the four-stream Extend,
// and zero extension as multiplication by precomputed powers of x.
//
// Registers are in reflected form throughout: bit 31 holds the coefficient
// of x^0 and bit 0 that of x^31, so multiplying by x is a right shift.
//
// A register R after a message M is M(x) x^32 modulo P, the polynomial. So
// feeding n zero bytes multiplies R by x^(8n) modulo P, and because P has a
// non-zero constant term x is invertible and taking n zero bytes back off
// multiplies by x^(-8n). Both are done with a table of operators, one for
// each non-zero hex digit at each of the 16 digit positions of a 64-bit
// length: n = sum of k_i 16^i needs at most 16 multiplications, whatever n.
//
// Taking zero bytes off works on the bit-reversed register: read backwards,
// R(x) x^(-1) modulo P is a forward step of the reciprocal polynomial
// x^32 P(1/x), whose reflected form is kCrc32cInversePoly. The reverse
// tables are built exactly like the forward ones from that polynomial.
//
// Extend runs four interleaved streams of little-endian 32-bit words. A
// stream's word is followed by the twelve bytes of the other three streams
// before its next word, so each round advances it by sixteen bytes at once
// through the four word tables (byte b followed by 12 + w zero bytes, one
// table per byte of the word). The four table lookups of a stream do not
// depend on the other streams', which hides their latency. At the end the
// streams are folded together: each is advanced over the four bytes of the
// next one and added in.
//
// The tables are computed once, when the engine is built, not stored.

#include "olvt/crc/internal/crc.h"

#include <cstddef>
#include <cstdint>

#include "olvt/base/internal/endian.h"
#include "olvt/base/internal/raw_logging.h"
#include "olvt/crc/internal/crc_internal.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace crc_internal {
namespace {

// The polynomial 1 (x^0) and x in reflected form.
constexpr uint32_t kReflectedOne = 0x80000000;
constexpr uint32_t kReflectedX = 0x40000000;

// One bit of the register fed through: multiplies by x modulo `poly`.
constexpr uint32_t HalvingStep(uint32_t e, uint32_t poly) {
  return (e & 1) != 0 ? (e >> 1) ^ poly : e >> 1;
}

// a * b modulo `poly`, one bit of `a` at a time; used only while building
// tables, before any byte table exists.
uint32_t MultiplyBitwise(uint32_t a, uint32_t b, uint32_t poly) {
  uint32_t product = 0;
  for (uint32_t bit = kReflectedOne; bit != 0; bit >>= 1) {
    if ((a & bit) != 0) product ^= b;
    b = HalvingStep(b, poly);
  }
  return product;
}

// a * m modulo the polynomial whose byte table is `byte_table`.
//
// The product is built by Horner's rule over the bytes of `a`, highest
// degree (bits 0-7) first. The 64-bit accumulator holds a polynomial of
// degree below 40 with bit i standing for x^(39 - i), so that a reduced
// register read as 64 bits is that register times x^8, and the top byte is
// folded back with one table lookup. A register bit j of the byte contributes
// m * x^(7 - j), which is m shifted left by j + 1 in this layout; the
// multiples below serve two bits at a time.
uint32_t MultiplyReduce(uint32_t a, uint32_t m, const uint32_t* byte_table) {
  const uint64_t m1 = uint64_t{m} << 1;
  const uint64_t m2 = uint64_t{m} << 2;
  const uint64_t multiples[4] = {0, m1, m2, m1 ^ m2};
  uint64_t acc = 0;
  for (int k = 0; k < 4; ++k) {
    const uint32_t b = (a >> (8 * k)) & 0xff;
    const uint64_t w = acc ^ multiples[b & 3] ^ (multiples[(b >> 2) & 3] << 2) ^
                       (multiples[(b >> 4) & 3] << 4) ^
                       (multiples[(b >> 6) & 3] << 6);
    acc = (w >> 8) ^ byte_table[w & 0xff];
  }
  return static_cast<uint32_t>(acc);
}

uint32_t ReverseBits(uint32_t v) {
  v = ((v >> 1) & 0x55555555) | ((v & 0x55555555) << 1);
  v = ((v >> 2) & 0x33333333) | ((v & 0x33333333) << 2);
  v = ((v >> 4) & 0x0f0f0f0f) | ((v & 0x0f0f0f0f) << 4);
  return __builtin_bswap32(v);
}

// Entries in the zero-extension table: 16 hex digit positions of a 64-bit
// length, 15 non-zero digits each.
constexpr int kZeroesDigits = 15;
constexpr int kZeroesPositions = 16;

// The word tables advance a stream by the 12 bytes of the three other
// streams in a 16-byte round.
constexpr int kStreamGap = 12;

// Four-stream rounds are worth their setup only on long inputs: they run
// while more than this many bytes remain.
constexpr ptrdiff_t kFourRoundThreshold = 256;

// Prefetch distance ahead of the current round.
constexpr ptrdiff_t kPrefetchAhead = 256;

}  // namespace

CRC::~CRC() = default;

CRC32::~CRC32() = default;

int CRCImpl::FillWordTable(uint32_t poly, uint32_t last, int word_size,
                           Uint32By256* table) {
  int written = 0;
  for (int i = 0; i < word_size; ++i) {
    uint32_t* t = table[i];
    t[0] = 0;
    t[128] = i == 0 ? last : HalvingStep(table[i - 1][1], poly);
    for (int j = 64; j != 0; j >>= 1) t[j] = HalvingStep(t[2 * j], poly);
    for (int c = 2; c <= 128; c <<= 1) {
      for (int j = 1; j < c; ++j) t[c + j] = t[c] ^ t[j];
    }
    written += 256;
  }
  return written;
}

// Position i holds unit_i^k for k = 1..15, where unit_i = x^(8 16^i) is the
// operator of 16^i zero bytes; unit_(i+1) = unit_i^16 is one more
// multiplication after the fifteenth power. The products are bitwise
// because no byte table of `poly` need exist yet.
int CRCImpl::FillZeroesTable(uint32_t poly, Uint32By256* table) {
  uint32_t unit = kReflectedX;
  for (int i = 0; i < 3; ++i) unit = MultiplyBitwise(unit, unit, poly);
  // unit is now x^8, the operator of one zero byte.
  int j = 0;
  for (int position = 0; position < kZeroesPositions; ++position) {
    uint32_t op = unit;
    for (int digit = 1; digit <= kZeroesDigits; ++digit) {
      (*table)[j++] = op;
      op = MultiplyBitwise(op, unit, poly);
    }
    // The table holds 256 entries and the loops fill 240 of them.
    OLVT_RAW_CHECK(j <= 256, "");
    unit = op;
  }
  return j;
}

void CRC32::InitTables() {
  FillWordTable(kCrc32cPoly, kCrc32cPoly, 1, &table0_);
  uint32_t last = kCrc32cPoly;
  for (int i = 0; i < kStreamGap; ++i) {
    last = table0_[last & 0xff] ^ (last >> 8);
  }
  FillWordTable(kCrc32cPoly, last, 4, table_);
  FillZeroesTable(kCrc32cPoly, &zeroes_);
  FillWordTable(kCrc32cInversePoly, kCrc32cInversePoly, 1, &reverse_table0_);
  FillZeroesTable(kCrc32cInversePoly, &reverse_zeroes_);
}

void CRC32::Extend(uint32_t* crc, const void* bytes, size_t length) const {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  const uint8_t* const e = p + length;
  uint32_t l = *crc;

  auto step_byte = [this](uint32_t r, uint8_t b) {
    return table0_[(r ^ b) & 0xff] ^ (r >> 8);
  };
  // One stream's 4 bytes followed by the 12 bytes of the other streams.
  auto step_stream = [this](uint32_t s) {
    return table_[3][s & 0xff] ^ table_[2][(s >> 8) & 0xff] ^
           table_[1][(s >> 16) & 0xff] ^ table_[0][s >> 24];
  };

  const size_t to_boundary = (4 - (reinterpret_cast<uintptr_t>(p) & 3)) & 3;
  if (length >= to_boundary) {
    for (size_t i = 0; i < to_boundary; ++i) l = step_byte(l, *p++);

    if (e - p >= 16) {
      uint32_t s0 = base_internal::LittleEndianLoad32(p) ^ l;
      uint32_t s1 = base_internal::LittleEndianLoad32(p + 4);
      uint32_t s2 = base_internal::LittleEndianLoad32(p + 8);
      uint32_t s3 = base_internal::LittleEndianLoad32(p + 12);
      p += 16;

      // The four next words come in two 64-bit loads: table lookups
      // already keep the load ports busy, and splitting a pair is a shift.
      auto round = [&]() {
        const uint64_t w01 = base_internal::LittleEndianLoad64(p);
        const uint64_t w23 = base_internal::LittleEndianLoad64(p + 8);
        s0 = static_cast<uint32_t>(w01) ^ step_stream(s0);
        s1 = static_cast<uint32_t>(w01 >> 32) ^ step_stream(s1);
        s2 = static_cast<uint32_t>(w23) ^ step_stream(s2);
        s3 = static_cast<uint32_t>(w23 >> 32) ^ step_stream(s3);
        p += 16;
      };
      while (e - p > kFourRoundThreshold) {
        __builtin_prefetch(p + kPrefetchAhead, 0, 0);
        round();
        round();
        round();
        round();
      }
      while (e - p >= 16) round();
      // Whole words left: the oldest stream absorbs the new word and
      // becomes the newest.
      while (e - p >= 4) {
        const uint32_t s =
            base_internal::LittleEndianLoad32(p) ^ step_stream(s0);
        s0 = s1;
        s1 = s2;
        s2 = s3;
        s3 = s;
        p += 4;
      }

      auto advance_word = [this](uint32_t s) {
        for (int i = 0; i < 4; ++i) s = table0_[s & 0xff] ^ (s >> 8);
        return s;
      };
      l = advance_word(s0) ^ s1;
      l = advance_word(l) ^ s2;
      l = advance_word(l) ^ s3;
      l = advance_word(l);
    }
  }

  while (p != e) l = step_byte(l, *p++);
  *crc = l;
}

namespace {

// The body of ExtendByZeroesImpl, kept here so that the engine's own calls
// do not go through the exported symbol's PLT entry.
uint32_t MultiplyByZeroes(uint32_t l, size_t length,
                          const uint32_t* zeroes_table,
                          const uint32_t* byte_table) {
  for (int position = 0; length != 0; ++position, length >>= 4) {
    const int digit = static_cast<int>(length & 0xf);
    if (digit == 0) continue;
    const uint32_t op = zeroes_table[kZeroesDigits * position + digit - 1];
    l = MultiplyReduce(l, op, byte_table);
  }
  return l;
}

}  // namespace

void CRC32::ExtendByZeroesImpl(uint32_t* crc, size_t length,
                               const uint32_t zeroes_table[256],
                               const uint32_t byte_table[256]) {
  *crc = MultiplyByZeroes(*crc, length, zeroes_table, byte_table);
}

void CRC32::ExtendByZeroes(uint32_t* crc, size_t length) const {
  *crc = MultiplyByZeroes(*crc, length, zeroes_, table0_);
}

// Read backwards (bit-reversed), removing a zero byte from a register is a
// forward step with the reciprocal polynomial, whose tables are the
// reverse ones.
void CRC32::UnextendByZeroes(uint32_t* crc, size_t length) const {
  uint32_t reversed = ReverseBits(*crc);
  reversed =
      MultiplyByZeroes(reversed, length, reverse_zeroes_, reverse_table0_);
  *crc = ReverseBits(reversed);
}

void CRC32::Scramble(uint32_t* crc) const { *crc = ScrambleCrcRegister(*crc); }

void CRC32::Unscramble(uint32_t* crc) const {
  *crc = UnscrambleCrcRegister(*crc);
}

CRCImpl* CRCImpl::NewInternal() {
  CRCImpl* engine = TryNewCRC32AcceleratedX86ARMCombined();
  if (engine == nullptr) engine = new CRC32();
  engine->InitTables();
  return engine;
}

const CRC& CRC::Crc32c() {
  static const CRC* const engine = CRCImpl::NewInternal();
  return *engine;
}

}  // namespace crc_internal
OLVT_NAMESPACE_END
}  // namespace olvt
