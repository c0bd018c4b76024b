#!/usr/bin/env bash
# Runs a command on an X server of its own: Xvfb picks a free display number itself
# (-displayfd) and names it once it accepts clients, so that runs side by side never meet on
# one server (xvfb-run -a looks for a free number first and can lose it to another run).
# -noreset: the server would otherwise reset whenever its last client leaves, refusing whoever
# connects in that moment.
#   with_xvfb.sh COMMAND [ARGUMENTS]
set -uo pipefail
work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3> "$work/display" > "$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill $xvfb 2> /dev/null; wait $xvfb 2> /dev/null; rm -rf "$work"' EXIT
for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
if [ ! -s "$work/display" ]; then
  echo "with_xvfb.sh: Xvfb did not start" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
DISPLAY=:$(head -1 "$work/display") "$@"
