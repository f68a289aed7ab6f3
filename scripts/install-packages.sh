#!/usr/bin/env bash
# Installs the Debian packages the build, the demo and the tests need, only
# those that are missing (apt-get update runs only when something is).
set -euo pipefail
packages=(cmake g++ make libgtest-dev libgmock-dev
          binutils-arm-none-eabi gcc-arm-none-eabi qemu-user libmgba-dev libpng-dev
          clang libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi
