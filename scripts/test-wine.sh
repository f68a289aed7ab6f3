#!/usr/bin/env bash
# Runs the tool-level tests (ctest label "tools") of a native test build
# against the Windows programs under Wine: cross-builds natcomp.exe,
# vandrel.exe, gbalink.exe, vdltool.exe and kvdis.exe, makes a Wine prefix and a Chinese locale
# (code page 936) inside the build tree, keeps one wineserver running for
# all the runs, and stops it at the end. Prints how long each step took.
#   scripts/test-wine.sh NATIVE_BUILD_DIR [WINDOWS_BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
native=${1:?usage: $0 NATIVE_BUILD_DIR [WINDOWS_BUILD_DIR]}
windows=${2:-build/test-windows}
./scripts/install-packages.sh

seconds() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(seconds)" 'BEGIN { printf "%.1f", b - a }'; }

t=$(seconds)
tools=$(./scripts/build-windows.sh "$windows" | tail -1)
echo "Windows programs built in $(elapsed "$t") s: $tools"
# Static executables: only DLLs that every Windows system has.
for exe in natcomp vandrel gbalink kvasm vdltool kvdis; do
  imports=$(x86_64-w64-mingw32-objdump -p "$tools/$exe.exe" | awk '/DLL Name/ { print $3 }' | sort | xargs)
  if [[ $imports != "KERNEL32.dll msvcrt.dll" ]]; then
    echo "$exe.exe imports $imports" >&2
    exit 1
  fi
done

# Debian's 64-bit loader and server directly: the wine wrapper script adds
# a fraction of a second to every run.
wine=$(command -v wine64 || true)
[[ -z $wine && -x /usr/lib/wine/wine64 ]] && wine=/usr/lib/wine/wine64
wine=${wine:-wine}
server=$(command -v wineserver || true)
[[ -z $server && -x /usr/lib/wine/wineserver64 ]] && server=/usr/lib/wine/wineserver64
server=${server:-wineserver}

state=$(mkdir -p "$windows/wine" && cd "$windows/wine" && pwd)
export WINEPREFIX=$state/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LOCPATH=$state/locale
# Wine takes its ANSI code page from the locale: zh_CN gives 936 (GBK),
# with file names on disk in UTF-8.
if [[ ! -d $LOCPATH/zh_CN.UTF-8 ]]; then
  t=$(seconds)
  mkdir -p "$LOCPATH"
  localedef -i zh_CN -f UTF-8 "$LOCPATH/zh_CN.UTF-8"
  echo "locale zh_CN.UTF-8 generated in $(elapsed "$t") s"
fi

mkdir -p "$WINEPREFIX"
"$server" -p
trap '"$server" -k 2>/dev/null || true' EXIT
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  t=$(seconds)
  LC_ALL=zh_CN.UTF-8 "$wine" wineboot -i >/dev/null 2>&1 </dev/null
  echo "Wine prefix made in $(elapsed "$t") s"
fi
# The first run starts Wine's background services; started here, they hold
# this script's output open, not a test's pipe.
t=$(seconds)
LC_ALL=zh_CN.UTF-8 "$wine" "$tools/natcomp.exe" >/dev/null 2>&1 </dev/null || true
echo "warm-up run: $(elapsed "$t") s"

t=$(seconds)
(cd "$native" && LC_ALL=zh_CN.UTF-8 KIVRO_WINE="$wine" KIVRO_WINE_TOOLS="$tools" \
  ctest -L tools -j"$(nproc)" --output-on-failure)
echo "tool tests under Wine: $(elapsed "$t") s"
