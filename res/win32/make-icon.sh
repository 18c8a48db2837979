#!/usr/bin/env bash
# Builds a Windows .ico from PNG images: make-icon.sh OUT.ico IN.png...
# Each image goes in as it is (PNG inside ICO, which Windows reads since
# Vista); the directory gives its size, read from the PNG header.
set -euo pipefail
out=$1
shift

# The escapes are printed for the printf that writes the file: \\x in a
# format (single quotes) prints a backslash and an x.
le16() { printf '\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)); }
le32() { le16 $(($1 & 65535)); le16 $((($1 >> 16) & 65535)); }
be32_at() { od -An -tu1 -j "$2" -N4 "$1" | awk '{print $1*16777216 + $2*65536 + $3*256 + $4}'; }

count=$#
offset=$((6 + 16 * count))
{
  printf "$(le16 0)$(le16 1)$(le16 "$count")"
  for png in "$@"; do
    width=$(be32_at "$png" 16)
    height=$(be32_at "$png" 20)
    size=$(stat -c %s "$png")
    # 256 is written as 0.
    printf "$(printf '\\x%02x\\x%02x\\x00\\x00' $((width & 255)) $((height & 255)))"
    printf "$(le16 1)$(le16 32)$(le32 "$size")$(le32 "$offset")"
    offset=$((offset + size))
  done
  cat "$@"
} >"$out.tmp"
mv "$out.tmp" "$out"
