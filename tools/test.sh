#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
#   tools/test.sh              the ordinary build, in build/
#   tools/test.sh --sanitize   AddressSanitizer and UndefinedBehaviorSanitizer, in build-sanitize/
# Any further arguments are CMake options for the build (CI: -DBJT_WERROR=ON).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install_deps.sh"
options=()
export BUILD_DIR=$root/build
if [ "${1:-}" = "--sanitize" ]; then
  shift
  export BUILD_DIR=$root/build-sanitize
  options+=(-DBJT_SANITIZE=ON)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi
"$root/tools/build.sh" "${options[@]}" "$@"
# The runs that share real time with other processes (the program under Xvfb, the firmware on
# a simulated chip) may be run once more after a failure on a loaded machine; a second failure
# fails the suite. Every other test has one chance.
ctest --test-dir "$BUILD_DIR" --output-on-failure --timeout 900 -LE 'e2e|firmware'
ctest --test-dir "$BUILD_DIR" --output-on-failure --timeout 900 -L 'e2e|firmware' \
  --repeat until-pass:2
