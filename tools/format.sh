#!/usr/bin/env bash
# Formats every C++ source of the tree with the checked-in .clang-format.
#   tools/format.sh           rewrite the files in place
#   tools/format.sh --check   change nothing; list unformatted files and fail if there are any
# The firmware sketch keeps the Arduino style and is left out.
set -euo pipefail
cd "$(dirname "$0")/.."
# Debian 12's clang-format; another version formats some constructs differently.
clang_format=${CLANG_FORMAT:-clang-format-14}
mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.c' | grep -v '^firmware/.*\.ino$')
if [ "${1:-}" = "--check" ]; then
  bad=()
  for f in "${files[@]}"; do
    "$clang_format" --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
  done
  if [ ${#bad[@]} -gt 0 ]; then
    printf 'Not formatted (run tools/format.sh): %s\n' "${bad[@]}" >&2
    exit 1
  fi
  exit 0
fi
"$clang_format" -i "${files[@]}"
