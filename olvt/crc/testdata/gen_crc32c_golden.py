#!/usr/bin/env python3
"""Writes the CRC-32C golden table that crc32c_test reads, computed with
crcmod's predefined 'crc-32c' function (Debian's python3-crcmod).

  /usr/bin/python3 gen_crc32c_golden.py > crc32c_golden.txt

Lines:
  data <length> <crc at offset 0> ... <crc at offset 7>
      CRC of `length` bytes of the seeded buffer from each offset 0..7
  zeros <n> <crc>
      CRC of n zero bytes
  datazeros <length> <n> <crc>
      CRC of the first `length` bytes of the buffer followed by n zeros

The buffer is the top byte of a 64-bit linear congruential generator
(multiplier 6364136223846793005, increment 1442695040888963407) started at
kSeed, stepped once before each byte; the test rebuilds it the same way.
"""
import sys

import crcmod.predefined

SEED = 0x4F6C766574
MAX_LENGTH = 1100
OFFSETS = 8
MASK = (1 << 64) - 1


def seeded_buffer(size):
    state = SEED
    out = bytearray()
    for _ in range(size):
        state = (state * 6364136223846793005 + 1442695040888963407) & MASK
        out.append(state >> 56)
    return bytes(out)


def zero_lengths():
    lengths = set(range(0, 33))
    p = 1
    while p <= 1 << 20:
        lengths.update((p - 1, p, p + 1))
        p <<= 1
    lengths.update((0xF, 0x10, 0xFF, 0x100, 0x1000, 0xFFFF, 0x10001,
                    0xFEDCB, 1000000))
    return sorted(n for n in lengths if n <= 1 << 20)


def main():
    crc = crcmod.predefined.mkPredefinedCrcFun('crc-32c')
    buf = seeded_buffer(MAX_LENGTH + OFFSETS)
    out = sys.stdout
    for length in range(MAX_LENGTH + 1):
        crcs = ' '.join('%08x' % crc(buf[off:off + length])
                        for off in range(OFFSETS))
        out.write('data %d %s\n' % (length, crcs))
    for n in zero_lengths():
        out.write('zeros %d %08x\n' % (n, crc(bytes(n))))
    for length in (1, 7, 64, 1100):
        for n in (0, 1, 15, 16, 255, 4096, 65537, 1 << 20):
            out.write('datazeros %d %d %08x\n' %
                      (length, n, crc(buf[:length] + bytes(n))))


if __name__ == '__main__':
    main()
