#!/usr/bin/env bash
# Cross-builds the Windows programs natcomp.exe, vandrel.exe, gbalink.exe,
# kvasm.exe, vdltool.exe and kvdis.exe with MinGW-w64 (installing the compiler when it is missing),
# and the documents of their zip (the manual pages as HTML, every text with
# CR LF), and prints on its last line the directory that holds the programs.
#   ./scripts/build-windows.sh [BUILD_DIR]      (default build/windows)
# `cpack` in BUILD_DIR then makes the zip (in BUILD_DIR/packages).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-packages.sh windows

dir=${1:-build/windows}
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" -j"$(nproc)" --target natcomp vandrel gbalink kvasm vdltool kvdis windows-documents >/dev/null
cd "$dir/bin" && pwd
