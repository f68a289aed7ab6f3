#!/usr/bin/env bash
# Builds a cartridge with the example GBA runtime and, with --run, boots it
# headless:
#
#   program (.kvs source, byte-code file, or .s assembly)
#     -> kvasm (for .kvs) -> natcomp -> program.s
#     -> assembled and linked with the runtime and libgcc -> Kivro.bin
#   ROM_DIR copied to OUT_DIR/Rom -> vandrel -> vdl.pak
#   Kivro.bin + vdl.pak -> gbalink -> Kivro.gba -> gba-harness
#
# usage: make-cartridge.sh [--run] [--frames N] [--pad BYTES] PROGRAM ROM_DIR OUT_DIR
#   --pad BYTES  adds BYTES of constant data to the runtime image (to move the disk image)
#
# When a step fails the script stops with status 1 and the failing tool's
# message, and OUT_DIR holds none of the files above, not even an earlier
# run's.
#
# CMakeLists.txt builds the same cartridge step by step (cmake/KivroCartridge.cmake).
# The tools are taken from KIVRO_BUILD (default: build/release in the repository), or
# from NATCOMP, KVASM, VANDREL, GBALINK and GBA_HARNESS when those are set.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${KIVRO_BUILD:-$here/../../build/release}
NATCOMP=${NATCOMP:-$build/natcomp/natcomp}
KVASM=${KVASM:-$build/tools/kvasm}
VANDREL=${VANDREL:-$build/vandrel/vandrel}
GBALINK=${GBALINK:-$build/gbalink/gbalink}
GBA_HARNESS=${GBA_HARNESS:-$build/tests/gba/gba-harness}
# vandrel and gbalink run inside the output directory: make paths absolute.
for tool in NATCOMP KVASM VANDREL GBALINK GBA_HARNESS; do
  if [[ ${!tool} == */* ]]; then printf -v "$tool" '%s' "$(realpath -m "${!tool}")"; fi
done
CC=arm-none-eabi-gcc
ARCH=(-mcpu=arm7tdmi -marm)

run=0 frames=() pad=0
while (($#)); do
  case $1 in
    --run) run=1; shift ;;
    --frames) frames=(--frames "$2"); shift 2 ;;
    --pad) pad=$2; shift 2 ;;
    -*) echo "make-cartridge: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
if (($# != 3)); then
  echo "usage: make-cartridge.sh [--run] [--frames N] [--pad BYTES] PROGRAM ROM_DIR OUT_DIR" >&2
  exit 2
fi
program=$(realpath "$1")
rom_dir=$(realpath "$2")
mkdir -p "$3"
out=$(realpath "$3")

die() { echo "make-cartridge: $*" >&2; exit 1; }
note() { printf '  %-12s %s\n' "$1" "$2"; }
size_of() { stat -c %s "$1"; }
for tool in "$CC" arm-none-eabi-as arm-none-eabi-objcopy arm-none-eabi-nm; do
  command -v "$tool" >/dev/null || die "$tool not found (Debian package gcc-arm-none-eabi / binutils-arm-none-eabi)"
done

# A tool's messages are GBK text; shown decoded when the terminal takes UTF-8.
decoded() {
  if [[ $(locale charmap 2>/dev/null) == UTF-8 ]]; then
    iconv -f GBK -t UTF-8 <<<"$1" 2>/dev/null || printf '%s\n' "$1"
  else
    printf '%s\n' "$1"
  fi
}
# natcomp, vandrel and gbalink exit with status 1 after printing their message.
# run_tool NAME WHAT COMMAND...: runs COMMAND in the build directory and stops
# with the tool's message when it fails.
run_tool() {
  local name=$1 what=$2 log status=0
  shift 2
  log=$(cd "$stage" && "$@") || status=$?
  ((status == 0)) && return
  [[ $name == natcomp ]] && log=$(sed 1,2d <<<"$log") # its two banner lines
  die "$name failed$what: $(decoded "${log#$'\n'}")"
}

# The files this script makes in OUT_DIR. Those of an earlier run go first, so
# that a failed run leaves nothing that looks like its result; the new ones
# are built in a directory inside OUT_DIR and moved in only when all are done.
results=(program.kbc program.s objects Kivro.bin vdl.pak Kivro.gba)
[[ $rom_dir == "$out/Rom" ]] || results+=(Rom)
for name in "${results[@]}"; do rm -rf "${out:?}/$name"; done
stage=$(mktemp -d "$out/.building.XXXXXX")
trap 'rm -rf "$stage"' EXIT

echo "building $out/Kivro.gba"
case $program in
  *.s)
    cp "$program" "$stage/program.s"
    note program.s "copied from $program (hand-written)" ;;
  *)
    bytecode=$program
    if [[ $program == *.kvs ]]; then
      bytecode=$stage/program.kbc
      "$KVASM" "$program" "$bytecode" || die "kvasm failed on $program"
      note program.kbc "kvasm from $program"
    fi
    run_tool natcomp " on $program" "$NATCOMP" "$bytecode" -o program.s
    note program.s "natcomp from $(basename "$bytecode")" ;;
esac

objects=$stage/objects
mkdir -p "$objects"
cflags=("${ARCH[@]}" -Os -ffreestanding -fno-builtin -Wall -Wextra -Werror -I"$here" -I"$here/../runtime-common")
"$CC" "${cflags[@]}" -c "$here/crt0.S" -o "$objects/crt0.o"
"$CC" "${cflags[@]}" -c "$here/runtime.c" -o "$objects/runtime.o"
"$CC" "${ARCH[@]}" -c "$stage/program.s" -o "$objects/program.o"
extra=()
if ((pad > 0)); then
  printf '\t.section .rodata.pad,"a"\n\t.global runtime_padding\nruntime_padding:\n\t.space %d\n' "$pad" \
    >"$objects/padding.s"
  "$CC" "${ARCH[@]}" -c "$objects/padding.s" -o "$objects/padding.o"
  extra=("$objects/padding.o" -Wl,--undefined=runtime_padding)
fi
"$CC" "${ARCH[@]}" -nostartfiles -nostdlib -T "$here/gba.ld" -Wl,-Map="$objects/Kivro.map" \
  -o "$objects/Kivro.elf" "$objects/crt0.o" "$objects/runtime.o" "$objects/program.o" "${extra[@]}" -lgcc
arm-none-eabi-objcopy -O binary "$objects/Kivro.elf" "$stage/Kivro.bin"
"$here/header-check.sh" "$stage/Kivro.bin"
rom_end=$(arm-none-eabi-nm "$objects/Kivro.elf" | awk '$3 == "__rom_end" { print $1 }')
(( 0x$rom_end - 0x08000000 == $(size_of "$stage/Kivro.bin") )) ||
  die "Kivro.bin is $(size_of "$stage/Kivro.bin") bytes but the runtime expects $(( 0x$rom_end - 0x08000000 ))"
# Bytes each object puts into the ROM image (code, constants, initialised data).
rom_bytes() { arm-none-eabi-size -B "$@" | awk 'NR > 1 { sum += $1 + $2 } END { print sum }'; }
program_bytes=$(rom_bytes "$objects/program.o")
runtime_bytes=$(rom_bytes "$objects/crt0.o" "$objects/runtime.o")
rest=$(( $(size_of "$stage/Kivro.bin") - program_bytes - runtime_bytes - pad ))
note Kivro.bin "program.s + crt0.S + runtime.c + libgcc, linked by gba.ld ($(size_of "$stage/Kivro.bin") bytes:\
 program $program_bytes, runtime $runtime_bytes, libgcc and alignment $rest${extra:+, padding $pad})"

cp -r "$rom_dir" "$stage/Rom"
run_tool vandrel "" "$VANDREL"
note vdl.pak "vandrel from Rom/ (copy of $rom_dir, $(size_of "$stage/vdl.pak") bytes)"
run_tool gbalink "" "$GBALINK"
note Kivro.gba "gbalink from Kivro.bin + vdl.pak ($(size_of "$stage/Kivro.gba") bytes)"

for name in "${results[@]}"; do
  if [[ -e $stage/$name ]]; then mv "$stage/$name" "$out/$name"; fi
done
rm -rf "$stage"

if ((run)); then
  echo "running Kivro.gba headless:"
  exec "$GBA_HARNESS" "${frames[@]}" "$out/Kivro.gba"
fi
