#!/usr/bin/env bash
# Packs a generated tree of a few thousand files (about 12 MiB) with vandrel
# and links it with gbalink, beside `tar -cf` of the same tree and `cat` of the
# same inputs. Prints the best wall time of several runs, throughput and peak
# memory. The disk image must stay below its 16 MiB limit.
#
# usage: bench/pack_link_bench.sh [build-dir]   (default build/bench; built Release when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build/bench}
runs=${RUNS:-7}

if [[ ! -x $build/vandrel/vandrel || ! -x $build/gbalink/gbalink ]]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKIVRO_TESTS=OFF >/dev/null
  cmake --build "$build" -j2 --target vandrel gbalink >/dev/null
fi
vandrel=$root/$build/vandrel/vandrel
gbalink=$root/$build/gbalink/gbalink

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The tree: 40 directories of 100 small files (0 to 3.5 KiB), 4 of them with a
# subdirectory of 25 more, and 16 files of 256 KiB at the top.
echo "generating tree in $work ..."
head -c $((4 << 20)) /dev/urandom >pool
mkdir Rom
for d in $(seq -w 1 40); do
  mkdir "Rom/dir$d"
  for f in $(seq -w 1 100); do
    size=$(((10#$d * 7919 + 10#$f * 104729) % 3600))
    tail -c "$size" pool >"Rom/dir$d/file$f.dat"
  done
done
for d in 05 15 25 35; do
  mkdir "Rom/dir$d/sub"
  for f in $(seq -w 1 25); do head -c $((10#$f * 97)) pool >"Rom/dir$d/sub/item$f.bin"; done
done
for f in $(seq -w 1 16); do head -c $((256 << 10)) pool >"Rom/big$f.bin"; done
head -c $((1536 << 10)) pool >Kivro.bin
rm pool
files=$(find Rom -type f | wc -l)
tree_bytes=$(du -sb --apparent-size Rom | cut -f1)
echo "tree: $files files, $tree_bytes bytes; Kivro.bin: $(stat -c %s Kivro.bin) bytes"

# best_of OUT CMD...: the least wall time in seconds over $runs runs, stdout to OUT.
best_of() {
  local out=$1 best="" start end t
  shift
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    "$@" >"$out"
    end=$(date +%s%N)
    t=$((end - start))
    [[ -z $best || $t -lt $best ]] && best=$t
  done
  awk -v ns="$best" 'BEGIN { printf "%.4f", ns / 1e9 }'
}

peak_kib() {
  if [[ -x /usr/bin/time ]]; then
    /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1
  else
    echo "?"
  fi
}

report() {  # name seconds output-bytes peak-kib
  awk -v n="$1" -v s="$2" -v b="$3" -v m="$4" \
    'BEGIN { printf "%-22s %8.4f s %9.1f MiB/s %9s KiB peak\n", n, s, b / 1048576 / s, m }'
}

"$vandrel"
"$gbalink"
image_bytes=$(stat -c %s vdl.pak)
cartridge_bytes=$(stat -c %s Kivro.gba)
tar -cf tree.tar Rom
echo "vdl.pak: $image_bytes bytes (limit 16777216); Kivro.gba: $cartridge_bytes bytes; tar: $(stat -c %s tree.tar) bytes"
echo

t_vandrel=$(best_of /dev/null "$vandrel")
t_tar=$(best_of /dev/null tar -cf tree.tar Rom)
t_gbalink=$(best_of /dev/null "$gbalink")
t_cat=$(best_of cat.out cat Kivro.bin vdl.pak)

report "vandrel" "$t_vandrel" "$image_bytes" "$(peak_kib "$vandrel")"
report "tar -cf (same tree)" "$t_tar" "$(stat -c %s tree.tar)" "$(peak_kib tar -cf tree.tar Rom)"
report "gbalink" "$t_gbalink" "$cartridge_bytes" "$(peak_kib "$gbalink")"
report "cat (same inputs)" "$t_cat" "$(stat -c %s cat.out)" "$(peak_kib cat Kivro.bin vdl.pak)"
echo
awk -v v="$t_vandrel" -v t="$t_tar" -v g="$t_gbalink" -v c="$t_cat" 'BEGIN {
  printf "vandrel / tar: %.2fx (target 1.5x)\n", v / t
  printf "gbalink / cat: %.2fx (target 2x)\n", g / c
}'
