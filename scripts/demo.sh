#!/usr/bin/env bash
# Builds the toolchain and runs it on the bundled examples:
#  1. examples/hello.kvs -> kvasm -> natcomp -> ARM assembly, run under qemu-arm
#     with the test runtime, and the same program on libmgba's GBA core with
#     the example GBA runtime: both print the same (one service table);
#  2. the example cartridge: examples/gba-runtime/demo/hello.kvs translated,
#     linked with the example GBA runtime, its Rom/ tree packed by vandrel,
#     joined by gbalink, booted headless, its screen saved as a PNG.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-packages.sh

build=build/release
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target natcomp kvasm vandrel gbalink gba-harness >/dev/null
out=build/demo
rm -rf "$out"
mkdir -p "$out"

echo "== natcomp: examples/hello.kvs"
"$build/tools/kvasm" examples/hello.kvs "$out/hello.bin"
"$build/natcomp/natcomp" "$out/hello.bin" -o "$out/hello.s" | iconv -f GBK -t UTF-8
echo "-- $out/hello.s ($(wc -l <"$out/hello.s") lines), the start of main:"
sed -n '/^main:/,/^C/p' "$out/hello.s" | head -12
echo "== running $out/hello.s under qemu-arm"
tests/runtime/run-program.sh "$out/hello.s" | tee "$out/hello-qemu.txt"
echo "== the same program on the GBA core"
KIVRO_BUILD=$build examples/gba-runtime/make-cartridge.sh \
  examples/hello.kvs examples/gba-runtime/demo/Rom "$out/hello-gba" >/dev/null
"$build/tests/gba/gba-harness" "$out/hello-gba/Kivro.gba" >"$out/hello-gba.txt"
if cmp -s "$out/hello-qemu.txt" "$out/hello-gba.txt"; then
  echo "-- same output on both runtimes ($(wc -l <"$out/hello-gba.txt") lines)"
else
  echo "-- the outputs differ:"
  diff "$out/hello-qemu.txt" "$out/hello-gba.txt" || true
  exit 1
fi

echo "== the example cartridge"
cartridge=$out/cartridge
KIVRO_BUILD=$build examples/gba-runtime/make-cartridge.sh \
  examples/gba-runtime/demo/hello.kvs examples/gba-runtime/demo/Rom "$cartridge"
echo "running Kivro.gba headless:"
"$build/tests/gba/gba-harness" --screenshot "$cartridge/screen.png" "$cartridge/Kivro.gba"
echo "== open the cartridge in any GBA emulator, or look at its screen:"
echo "  cartridge   $(realpath "$cartridge/Kivro.gba")"
echo "  screenshot  $(realpath "$cartridge/screen.png")"
