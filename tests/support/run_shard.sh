#!/usr/bin/env bash
# Runs one shard of a QtTest executable, so that CTest can spread a long test over several
# cores: of the test functions' data rows (as -datatags lists them, a function without rows
# counting as one), every COUNT-th from the INDEX-th (counted from 1).
#   run_shard.sh EXECUTABLE INDEX COUNT [QtTest options]
set -euo pipefail
bin=$1 index=$2 count=$3
shift 3
# Each line: the test class, the function, then the row's tag, which may hold spaces.
mapfile -t listed < <("$bin" -datatags 2>/dev/null)
selected=()
n=0
for line in "${listed[@]}"; do
  rest=${line#* }
  function=${rest%% *}
  tag=${rest#"$function"}
  tag=${tag# }
  case $function in initTestCase | cleanupTestCase | init | cleanup) continue ;; esac
  if [ $((n % count)) -eq $((index - 1)) ]; then
    if [ -n "$tag" ]; then selected+=("$function:$tag"); else selected+=("$function"); fi
  fi
  n=$((n + 1))
done
[ ${#selected[@]} -gt 0 ] || { echo "run_shard.sh: shard $index of $count of $bin is empty" >&2; exit 1; }
exec "$bin" "$@" "${selected[@]}"
