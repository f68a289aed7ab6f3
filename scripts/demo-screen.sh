#!/usr/bin/env bash
# Regenerates docs/demo-screen.png, the picture of the demo cartridge's screen
# that the README shows: builds the tools, builds the example cartridge
# (examples/gba-runtime/demo) and boots it headless with a screenshot. The GBA
# tests compare the demo's screen with this picture, pixel for pixel.
#
# The tools come from build/release (configured and built here), or from the
# build directory KIVRO_BUILD names, used as it is.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${KIVRO_BUILD:-}
if [[ -z $build ]]; then
  ./scripts/install-packages.sh
  build=build/release
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"$(nproc)" --target natcomp kvasm vandrel gbalink gba-harness >/dev/null
fi
out=$build/demo-screen
KIVRO_BUILD=$build examples/gba-runtime/make-cartridge.sh \
  examples/gba-runtime/demo/hello.kvs examples/gba-runtime/demo/Rom "$out" >/dev/null
"$build/tests/gba/gba-harness" --screenshot docs/demo-screen.png "$out/Kivro.gba" >/dev/null
echo "docs/demo-screen.png: the screen of $out/Kivro.gba"
