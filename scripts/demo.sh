#!/usr/bin/env bash
# Builds the toolchain and runs it on the bundled examples:
#  1. examples/hello.kvs -> kvasm -> natcomp -> ARM assembly, run under qemu-arm
#     with the test runtime;
#  2. the example cartridge: examples/gba-runtime/demo/hello.kvs translated,
#     linked with the example GBA runtime, its Rom/ tree packed by vandrel,
#     joined by gbalink, and booted headless on libmgba's GBA core.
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
tests/runtime/run-program.sh "$out/hello.s"

echo "== the example cartridge"
KIVRO_BUILD=$build examples/gba-runtime/make-cartridge.sh --run \
  examples/gba-runtime/demo/hello.kvs examples/gba-runtime/demo/Rom "$out/cartridge"
