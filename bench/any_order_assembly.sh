#!/usr/bin/env bash
# Translates generated programs in which any op may follow any op and
# assembles each output with the GNU assembler; every program natcomp
# accepts must assemble.
#   bench/any_order_assembly.sh [BUILD_DIR] [COUNT] [SIZE_KIB] [FIRST_SEED]
# Defaults: build, 4 programs of 4096 KiB, seeds from 1. Prints one line per
# program (seed, byte-code and text size, pool islands, natcomp and as
# seconds, result; a failure shows the first assembler message), then the
# totals. Exits 1 when any program fails.
set -uo pipefail

count=${2:-4}
size_kib=${3:-4096}
first_seed=${4:-1}
source "$(dirname "$0")/bench_tools.sh" "${1:-build}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# Seconds a command took, or "failed".
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >"$work/out.txt" 2>&1 || { echo failed; return; }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }'
}

printf '%-6s %10s %10s %8s %9s %6s  %s\n' seed bytecode asm_text islands natcomp_s as_s result
passed=0 failed=0
for ((seed = first_seed; seed < first_seed + count; ++seed)); do
  "$make_program" $((size_kib * 1024)) "$seed" p.bin any-order || exit 1
  n_sec=$(seconds "$natcomp" p.bin)
  if [[ $n_sec == failed ]]; then
    printf '%-6s %10d %10s %8s %9s %6s  %s\n' "$seed" "$(stat -c %s p.bin)" - - failed - "natcomp: $(tail -n 1 out.txt)"
    ((++failed))
    continue
  fi
  islands=$(grep -A1 -P '^\tb\t\.L\d+$' p.s | grep -c -P '^\t\.ltorg$')
  a_sec=$(seconds arm-none-eabi-as -mcpu=arm7tdmi -o p.o p.s)
  if [[ $a_sec == failed ]]; then
    result="FAILED: $(grep -m 1 -i error out.txt)"
    ((++failed))
  else
    result=ok
    ((++passed))
  fi
  printf '%-6s %10d %10d %8d %9s %6s  %s\n' "$seed" "$(stat -c %s p.bin)" "$(stat -c %s p.s)" "$islands" "$n_sec" "$a_sec" "$result"
done
echo "$passed passed, $failed failed"
((failed == 0))
