#!/usr/bin/env bash
# Writes the complement check byte of a GBA cartridge header into a runtime
# image, in place:
#
#   header-check.sh IMAGE
#
# The byte at offset 0xbd is set so that the bytes from 0xa0 to 0xbd add up
# to -0x19 (modulo 256), the check that the console's start-up code and
# emulators make; nothing else of IMAGE changes (the logo area stays as it
# is). Run it on the image before it is put in place: make-cartridge.sh does
# so between objcopy and renaming Kivro.bin, and a CMake build can do the
# same (bash header-check.sh IMAGE). Status 0, or 1 with a message when IMAGE
# can't be read or written or is shorter than the 192-byte header.
set -euo pipefail

if (($# != 1)); then
  echo "usage: header-check.sh IMAGE" >&2
  exit 1
fi
image=$1
fail() { echo "header-check: $*" >&2; exit 1; }

[[ -f $image && -r $image && -w $image ]] || fail "cannot open $image"
size=$(stat -c %s -- "$image")
((size >= 192)) || fail "$image is $size bytes, shorter than the 192-byte cartridge header"

sum=0
for byte in $(od -An -v -tu1 -j 160 -N 29 -- "$image"); do
  sum=$((sum + byte))
done
check=$(((-sum - 0x19) & 0xff))
# shellcheck disable=SC2059 # the format is the octal escape of the byte
printf "\\$(printf '%03o' "$check")" | dd of="$image" bs=1 seek=189 count=1 conv=notrunc status=none ||
  fail "cannot write $image"
