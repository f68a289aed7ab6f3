# Sourced by the benchmark scripts with the build directory as $1: sets
# `natcomp` and `make_program` (absolute paths) and exits when either of them
# or the GNU assembler is missing.
natcomp="$1/natcomp/natcomp"
make_program="$1/bench/make_bench_program"
for tool in "$natcomp" "$make_program"; do
  [[ -x $tool ]] || { echo "missing $tool (build natcomp and make_bench_program first)" >&2; exit 1; }
done
command -v arm-none-eabi-as >/dev/null || { echo "arm-none-eabi-as not found" >&2; exit 1; }
natcomp=$(realpath "$natcomp")
make_program=$(realpath "$make_program")
