#!/usr/bin/env bash
# Runs every fuzz target for a number of seconds each and prints executions,
# speed, coverage, corpus size and findings.
#   bench/fuzz.sh [seconds-per-target] [target...]
# New inputs go to a scratch corpus; crashes land in build/fuzz-findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
dir=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVRO_FUZZ=ON >/dev/null
cmake --build "$dir" -j"$(nproc)" >/dev/null
targets=("$@")
if ((${#targets[@]} == 0)); then
  for t in "$dir"/tests/fuzz/fuzz_*; do targets+=("$(basename "$t" | sed 's/^fuzz_//')"); done
fi
mkdir -p build/fuzz-findings
printf '%-16s %12s %10s %8s %8s %s\n' target executions exec/s cov corpus findings
for t in "${targets[@]}"; do
  scratch=build/fuzz-corpus/$t
  mkdir -p "$scratch"
  log=build/fuzz-findings/$t.log
  set +e
  "$dir/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="build/fuzz-findings/$t-" "$scratch" "tests/fuzz/corpus/$t" >"$log" 2>&1
  status=$?
  set -e
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
  speed=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || echo '?')
  corpus=$(ls "$scratch" | wc -l)
  findings=$(ls build/fuzz-findings | grep -c "^$t-" || true)
  [[ $status -ne 0 ]] && findings="$findings (exit $status, see $log)"
  printf '%-16s %12s %10s %8s %8s %s\n' "$t" "$runs" "$speed" "$cov" "$corpus" "$findings"
done
