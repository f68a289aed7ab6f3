#!/usr/bin/env bash
# Runs a translated program under qemu-arm with the test runtime.
#
#   tests/runtime/run-program.sh [--rom DIR] PROGRAM.s [TIMEOUT_SECONDS]
#
# Assembles PROGRAM.s with arm-none-eabi-as -mcpu=arm7tdmi, links it with the
# runtime of this directory and libgcc (static, no C library), runs it under
# qemu-arm for at most TIMEOUT_SECONDS (default 10) and exits with the
# program's status; the program's output goes to stdout. The runtime is built
# from source unless KIVRO_RUNTIME_DIR names a directory that holds start.o
# and services.o already built for it. With --rom DIR the program runs in DIR,
# where the file services find the files it names (like the GBA runtime's
# disk image built from a Rom/ tree); otherwise in the current directory.
#
# Status: the program's own; 124 when the timeout ended it; 128 + n when
# signal n did; 200 when assembling failed; 201 when linking failed; 202 for
# wrong arguments.
set -uo pipefail

rom=.
if [[ ${1:-} == --rom && $# -ge 2 ]]; then
  rom=$2
  shift 2
fi
if (($# < 1 || $# > 2)) || [[ ! -d $rom ]]; then
  echo "usage: $0 [--rom DIR] PROGRAM.s [TIMEOUT_SECONDS]" >&2
  exit 202
fi
program=$1
timeout_seconds=${2:-10}
runtime_source=$(cd "$(dirname "$0")" && pwd)
runtime_common=$runtime_source/../../examples/runtime-common
cpu_flags=(-mcpu=arm7tdmi -marm)

work=$(mktemp -d "${TMPDIR:-/tmp}/kivro-run-XXXXXX")
trap 'rm -rf "$work"' EXIT

runtime=${KIVRO_RUNTIME_DIR:-}
if [[ -z $runtime ]]; then
  runtime=$work
  for source in start.S services.c; do
    arm-none-eabi-gcc "${cpu_flags[@]}" -O2 -ffreestanding -fno-builtin -nostdlib -Wall -Wextra -Werror \
      -I"$runtime_common" -c "$runtime_source/$source" -o "$work/${source%.*}.o" || exit 201
  done
fi

if ! arm-none-eabi-as -mcpu=arm7tdmi -o "$work/program.o" "$program"; then
  echo "run-program: assembling $program failed" >&2
  exit 200
fi
if ! arm-none-eabi-gcc "${cpu_flags[@]}" -static -nostartfiles -nostdlib -o "$work/program" \
  "$runtime/start.o" "$runtime/services.o" "$work/program.o" -lgcc; then
  echo "run-program: linking $program failed" >&2
  exit 201
fi

cd "$rom" && timeout --kill-after=2 "$timeout_seconds" qemu-arm "$work/program"
