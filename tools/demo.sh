#!/usr/bin/env bash
# Installs what is missing, builds, starts the simulated board on a pseudo-terminal, names it
# in the configuration file beside build/bjt (the board's --connect: the rest of the file
# stays), and starts the program connected to it.
# The board prints every command it receives. Closing the program stops the board.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install_deps.sh"
"$root/tools/build.sh"
build=$root/build
link=$build/board-sim.pty
ini=$build/bjt.ini

# Keep a copy of a configuration the user made for a real board: the demo makes the
# simulated board the one the program opens.
if [ -f "$ini" ] && ! grep -q "=$link\$" "$ini"; then cp "$ini" "$ini.before-demo"; fi
"$build/bjt-board-sim" --link "$link" --connect &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: starting the program under Xvfb (xvfb-run)." >&2
  xvfb-run -a "$build/bjt"
else
  "$build/bjt"
fi
