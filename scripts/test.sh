#!/usr/bin/env bash
# Installs any missing Debian packages, builds everything from scratch and runs
# every test: once as a plain build, then the tool-level tests again against
# the Windows programs under Wine, once under AddressSanitizer and
# UndefinedBehaviorSanitizer, then replays the fuzz corpora.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-packages.sh

jobs=$(nproc)
for variant in plain asan; do
  dir=build/test-$variant
  rm -rf "$dir"
  sanitize=OFF
  [[ $variant == asan ]] && sanitize=ON
  echo "== $variant build"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DKIVRO_SANITIZE=$sanitize >/dev/null
  cmake --build "$dir" -j"$jobs" >/dev/null
  echo "== $variant tests"
  (cd "$dir" && ctest -j"$jobs" --output-on-failure)
  if [[ $variant == plain ]]; then
    echo "== tool tests against the Windows programs under Wine"
    rm -rf build/test-windows
    ./scripts/test-wine.sh "$dir" build/test-windows
  fi
done

# The fuzz targets are built with clang so they cannot rot; their kept
# corpora are replayed once (bench/fuzz.sh runs them for longer).
dir=build/test-fuzz
rm -rf "$dir"
echo "== fuzz targets"
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVRO_FUZZ=ON >/dev/null
cmake --build "$dir" -j"$jobs" >/dev/null
(cd "$dir" && ctest -j"$jobs" --output-on-failure)
