#!/usr/bin/env bash
# Formats every C++ source of the tree with the checked-in .clang-format.
#   tools/format.sh           rewrite the files in place
#   tools/format.sh --check   change nothing; list unformatted files and fail if there are any
# Both name every line wider than the column limit: the formatter leaves comments as they are
# written (ReflowComments: false keeps their hand-made layout), so it cannot mend those; --check
# fails on them.
# The firmware sketch keeps the Arduino style and is left out.
set -euo pipefail
cd "$(dirname "$0")/.."
# Debian 12's clang-format; another version formats some constructs differently.
clang_format=${CLANG_FORMAT:-clang-format-14}
mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.c' | grep -v '^firmware/.*\.ino$')
column_limit=$(sed -n 's/^ColumnLimit: *\([0-9][0-9]*\).*/\1/p' .clang-format)

# Prints FILE:LINE of each line over the column limit; true when there is none. Columns are
# characters, as clang-format counts them (a "±" is one), hence the UTF-8 locale.
lines_within_limit() {
  [ ${#files[@]} -gt 0 ] || return 0
  local over
  over=$(LC_ALL=C.UTF-8 grep -HnE "^.{$((column_limit + 1)),}" -- "${files[@]}" |
    cut -d: -f1,2) || true
  [ -z "$over" ] && return 0
  while IFS= read -r where; do
    printf '%s: wider than %s columns (wrap it by hand)\n' "$where" "$column_limit" >&2
  done <<<"$over"
  return 1
}

if [ "${1:-}" = "--check" ]; then
  bad=()
  for f in "${files[@]}"; do
    "$clang_format" --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
  done
  status=0
  if [ ${#bad[@]} -gt 0 ]; then
    printf 'Not formatted (run tools/format.sh): %s\n' "${bad[@]}" >&2
    status=1
  fi
  lines_within_limit || status=1
  exit $status
fi
[ ${#files[@]} -eq 0 ] || "$clang_format" -i "${files[@]}"
lines_within_limit || true
