#!/bin/sh
# Writes bjt-report's golden summaries and JSON (tests/report/data/golden/) anew from the
# program built in build/ (or BUILD_DIR), after a change meant to move them; review the diff
# of the kept files before committing it. Simulated inputs that are missing are made again
# from their seeds; the kept ones stay as they are.
set -e
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
cmake --build "$build" --target tst_golden_summaries bjt-report
BJT_UPDATE_GOLDEN=1 QT_QPA_PLATFORM=offscreen QT_NO_GLIB=1 LC_ALL=C.UTF-8 \
  "$build/tests/tst_golden_summaries"
git status --short tests/report/data/golden
