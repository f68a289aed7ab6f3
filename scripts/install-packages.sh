#!/usr/bin/env bash
# Installs the Debian packages the build, the demo and the tests need, only
# those that are missing (apt-get update runs only when something is).
#   install-packages.sh            everything (the test command needs all)
#   install-packages.sh windows    the MinGW-w64 cross compiler and mandoc alone
set -euo pipefail
# mandoc: the manual pages' tests, and their rendering for the Windows zip.
native=(cmake g++ make libgtest-dev libgmock-dev
        binutils-arm-none-eabi gcc-arm-none-eabi qemu-user gdb-multiarch libmgba-dev libpng-dev
        clang libclang-rt-14-dev mandoc)
# The Windows build (the POSIX-threads compiler: the win32-threads one lacks
# std::thread), and for its tests Wine's 64-bit loader and the locale sources
# that a Chinese locale is generated from.
windows=(cmake make g++-mingw-w64-x86-64-posix mandoc)
wine=(wine64 locales)
case "${1:-all}" in
  windows) groups=("${windows[@]}") ;;
  all) groups=("${native[@]}" "${windows[@]}" "${wine[@]}") ;;
  *) echo "usage: $0 [windows]" >&2; exit 2 ;;
esac
missing=()
for p in "${groups[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  apt-get update -qq
  # Without recommends: Wine would bring its 32-bit half, fonts and desktop libraries.
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
