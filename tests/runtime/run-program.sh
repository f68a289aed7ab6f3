#!/usr/bin/env bash
# Runs a program under qemu-arm with the test runtime.
#
#   tests/runtime/run-program.sh [--rom DIR] PROGRAM [TIMEOUT_SECONDS]
#
# PROGRAM is a translated program (.s), a readable byte-code source (.kvs,
# turned into byte-code by kvasm first) or a byte-code file (any other name),
# the latter two translated by natcomp. The translation is assembled with
# arm-none-eabi-as -mcpu=arm7tdmi, linked with the runtime of this directory
# and libgcc (static, no C library) and run under qemu-arm for at most
# TIMEOUT_SECONDS (default 10); the program's output goes to stdout and the
# script exits with the program's status. The runtime is built from source
# unless KIVRO_RUNTIME_DIR names a directory that holds start.o and services.o
# already built for it. kvasm and natcomp are taken from KIVRO_BUILD (default:
# build/release in the repository), or from KVASM and NATCOMP when set. With
# --rom DIR the program runs in DIR, where the file services find the files it
# names (like the GBA runtime's disk image built from a Rom/ tree); otherwise
# in the current directory.
#
# Status: the program's own; 124 when the timeout ended it; 128 + n when
# signal n did; 200 when assembling failed; 201 when linking failed; 202 for
# wrong arguments; 203 when kvasm or natcomp failed.
set -uo pipefail

rom=.
if [[ ${1:-} == --rom && $# -ge 2 ]]; then
  rom=$2
  shift 2
fi
if (($# < 1 || $# > 2)) || [[ ! -d $rom ]]; then
  echo "usage: $0 [--rom DIR] PROGRAM.s|PROGRAM.kvs|PROGRAM.kbc [TIMEOUT_SECONDS]" >&2
  exit 202
fi
program=$1
timeout_seconds=${2:-10}
runtime_source=$(cd "$(dirname "$0")" && pwd)
runtime_common=$runtime_source/../../examples/runtime-common
cpu_flags=(-mcpu=arm7tdmi -marm)
build=${KIVRO_BUILD:-$runtime_source/../../build/release}
KVASM=${KVASM:-$build/tools/kvasm}
NATCOMP=${NATCOMP:-$build/natcomp/natcomp}

work=$(mktemp -d "${TMPDIR:-/tmp}/kivro-run-XXXXXX")
trap 'rm -rf "$work"' EXIT

# A source or byte-code file is translated first.
if [[ $program != *.s ]]; then
  bytecode=$program
  if [[ $program == *.kvs ]]; then
    bytecode=$work/program.kbc
    "$KVASM" "$program" "$bytecode" || { echo "run-program: kvasm failed on $program" >&2; exit 203; }
  fi
  if ! "$NATCOMP" "$bytecode" -o "$work/program.s" >"$work/natcomp.log" 2>&1; then
    echo "run-program: natcomp failed on $program:" >&2
    iconv -f GBK -t UTF-8 "$work/natcomp.log" >&2 2>/dev/null || cat "$work/natcomp.log" >&2
    exit 203
  fi
  program=$work/program.s
fi

runtime=${KIVRO_RUNTIME_DIR:-}
if [[ -z $runtime ]]; then
  runtime=$work
  for source in start.S services.c; do
    arm-none-eabi-gcc "${cpu_flags[@]}" -O2 -ffreestanding -fno-builtin -nostdlib -Wall -Wextra -Werror \
      -I"$runtime_common" -c "$runtime_source/$source" -o "$work/${source%.*}.o" || exit 201
  done
fi

if ! arm-none-eabi-as -mcpu=arm7tdmi -o "$work/program.o" "$program"; then
  echo "run-program: assembling $1 failed" >&2
  exit 200
fi
if ! arm-none-eabi-gcc "${cpu_flags[@]}" -static -nostartfiles -nostdlib -o "$work/program" \
  "$runtime/start.o" "$runtime/services.o" "$work/program.o" -lgcc; then
  echo "run-program: linking $1 failed" >&2
  exit 201
fi

cd "$rom" && timeout --kill-after=2 "$timeout_seconds" qemu-arm "$work/program"
status=$?
if ((status == 124 || status == 137)); then
  echo "run-program: $1 did not end within $timeout_seconds s and was stopped (status $status)" >&2
elif ((status > 128)); then
  echo "run-program: $1 was ended by signal $((status - 128))" >&2
fi
exit $status
