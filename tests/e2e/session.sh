# Sourced by the end-to-end runs: a folder for the program to live in, the simulated board, an
# Xvfb of their own, and the few moves of a person at the screen. Expects $build (the build
# folder) and $out (where screenshots go) to be set, and `set -euo pipefail`.

# The program runs on X with a known decimal separator, whatever its caller had set
# (QT_QPA_PLATFORM=offscreen, the habit of Qt projects' CI, would keep its windows off the X
# display).
export QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8
unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR

mkdir -p "$out"
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

# A failure says what the program printed, since its folder goes with the run.
fail() {
  echo "e2e: $*" >&2
  [ -n "${DISPLAY:-}" ] && import -window root "$out/failure.png" 2>/dev/null
  [ -s "$work/bjt.log" ] && sed 's/^/bjt: /' "$work/bjt.log" >&2
  [ -s "$work/xvfb.log" ] && sed 's/^/Xvfb: /' "$work/xvfb.log" >&2
  exit 1
}

# The program "lives" in a folder of its own, so its configuration file is the test's; the
# board is served at $work/board and logs every command to $work/board.log.
cp "$build/bjt" "$work/bjt"
link=$work/board
"$build/bjt-board-sim" --link "$link" > "$work/board.log" &
pids+=($!)
for _ in $(seq 50); do [ -L "$link" ] && break; sleep 0.1; done

# Xvfb picks a free display itself and names it once it accepts clients, so that a run never
# lands on another run's server. Without -noreset it resets each time its last client leaves
# (a finished xdotool), and a client that connects during the reset is refused.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3> "$work/display" \
  > "$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=:$(head -1 "$work/display")

window_id() {  # window_id NAME -> the X id of the mapped window of that name
  local id
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1) && [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "${id:-}" ] || fail "window $1 did not appear"
  echo "$id"
}
window() {  # window NAME -> "x y" of the client area, once the window is mapped
  xdotool getwindowgeometry "$(window_id "$1")" | awk '/Position/ { split($2, p, ","); print p[1], p[2] }'
}
click() { xdotool mousemove "$1" "$2" click 1; sleep 0.3; }
