#!/bin/sh
# Regenerates rust_v0_symbols.txt: compiles rust_v0_symbols.rs with rustc
# in the v0 mangling scheme and lists the object's v0 symbol names.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
rustc --crate-type=lib --crate-name=olvtrs -C symbol-mangling-version=v0 \
  -C opt-level=0 --emit=obj -o "$tmp/olvtrs.o" "$here/rust_v0_symbols.rs"
{
  echo "# v0 symbols of rust_v0_symbols.rs, written by make_rust_v0_symbols.sh"
  echo "# ($(rustc --version))."
  nm "$tmp/olvtrs.o" | awk '{print $NF}' | grep '^_R[A-Z]' | sort -u
} >"$here/rust_v0_symbols.txt"
