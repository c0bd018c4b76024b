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
# The sanitizers leave out the long runs (label long: a minute or more of real time each, whole
# sweeps at the simulated chip's or the screen's pace), which prove in the ordinary build a
# behaviour whose code the shorter tests already take through the sanitizers.
skip=""
if [ "${1:-}" = "--sanitize" ]; then
  shift
  export BUILD_DIR=$root/build-sanitize
  options+=(-DBJT_SANITIZE=ON)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  skip="|long"
fi
"$root/tools/build.sh" "${options[@]}" "$@"
# Most tests spend their time waiting on a simulated board's clock, not computing (the suite's
# tests used under a fifth of the cores' time they held), so twice as many run at once as the
# machine has cores; a test that needs more than one core (it runs several processes) or a
# shared resource says so in its CTest properties. The runs that share real time with other
# processes (the program under Xvfb, the firmware on a simulated chip) run one per core, and may
# be run once more after a failure on a loaded machine; a second failure fails the suite. Every
# other test has one chance.
cores=$(nproc)
ctest --test-dir "$BUILD_DIR" --output-on-failure --timeout 900 -j"$((2 * cores))" \
  -LE "e2e|firmware$skip"
ctest --test-dir "$BUILD_DIR" --output-on-failure --timeout 900 -j"$cores" -L 'e2e|firmware' \
  ${skip:+-LE "${skip#|}"} --repeat until-pass:2
