#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given time.
#   fuzz/run.sh [seconds]     seconds per target, 60 unless given
# The build folder is build-libfuzzer/ (FUZZ_BUILD_DIR overrides it). What a run finds beyond
# the seed corpus stays in <build>/fuzz-corpus/<target>/, a crashing input in
# <build>/fuzz-artifacts/; the seed corpus in fuzz/corpus/ is only read. The targets run side by
# side, as many at once as the machine has cores, each printing its output when it ends.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${FUZZ_BUILD_DIR:-$root/build-libfuzzer}
targets=(inifile strtoint replies report hex record)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DBJT_FUZZ=ON \
  "-DBJT_SKIP_DIRS=sim;analyser;app;tools;firmware;tests;bench" >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p "$build/fuzz-artifacts" "$build/fuzz-logs"
run_target() {
  local t=$1 extra=() status=0
  # Long command sequences from the start: the state of the line carries from one to the next.
  [ "$t" = replies ] && extra=(-len_control=0 -max_len=400)
  mkdir -p "$build/fuzz-corpus/$t"
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
    -artifact_prefix="$build/fuzz-artifacts/$t-" "${extra[@]}" "$build/fuzz-corpus/$t" \
    "$root/fuzz/corpus/$t" > "$build/fuzz-logs/$t.log" 2>&1 || status=$?
  echo "$status" > "$build/fuzz-logs/$t.status"
}
jobs=$(nproc)
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  echo "== fuzz_$t for ${seconds} s"
  rm -f "$build/fuzz-logs/$t.status"
  run_target "$t" &
done
wait
failed=()
for t in "${targets[@]}"; do
  echo "== fuzz_$t"
  cat "$build/fuzz-logs/$t.log"
  [ "$(cat "$build/fuzz-logs/$t.status" 2> /dev/null)" = 0 ] || failed+=("$t")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz/run.sh: failed: ${failed[*]} (inputs in $build/fuzz-artifacts/)" >&2
  exit 1
fi
echo "fuzz/run.sh: ${targets[*]}: no failure in ${seconds} s each"
