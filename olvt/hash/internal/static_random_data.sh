#!/usr/bin/env bash
# Prints the initialiser of kStaticRandomData (olvt/hash/internal/hash.h):
# the first 320 bits of the fraction of pi, as five 64-bit words stored
# little-endian, computed with bc. Its output is, byte for byte, the body of
# the table between the clang-format markers:
#
#   bash olvt/hash/internal/static_random_data.sh
set -euo pipefail
# 110 decimal places give about 365 correct bits, more than the 320 needed.
digits=$(echo 'scale=110; obase=16; 4*a(1)' | BC_LINE_LENGTH=0 bc -l)
fraction=${digits#3.}
for word in 0 1 2 3 4; do
  hex=${fraction:$((word * 16)):16}
  printf '    // word %d = 0x%s\n    ' "$word" "${hex,,}"
  for byte in 7 6 5 4 3 2 1 0; do
    printf '0x%s,' "${hex:$((byte * 2)):2}" | tr 'A-F' 'a-f'
    [[ $byte != 0 ]] && printf ' '
  done
  printf '\n'
done
