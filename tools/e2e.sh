#!/usr/bin/env bash
# Drives the real program as a person would, under Xvfb against the simulated board: "Seriale",
# a pick of the board's port, "Connesso", "OK"; "On" and a few hand moves of the sliders; then
# "Analisi 1", and "Tabella" at its end. Saves screenshots and checks what the board received
# and what the configuration file holds.
#   tools/e2e.sh [BUILD_DIR] [OUT_DIR]      (after a build; needs xvfb, xdotool, imagemagick)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out=${2:-$build/e2e}
mkdir -p "$out"
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

fail() { echo "e2e: $*" >&2; [ -n "${DISPLAY:-}" ] && import -window root "$out/failure.png" 2>/dev/null; exit 1; }

# The program "lives" in a folder of its own, so its configuration file is the test's.
cp "$build/bjt" "$work/bjt"
link=$work/board
"$build/bjt-board-sim" --link "$link" > "$work/board.log" &
pids+=($!)
printf '[Ports]\nCOM1=%s\n' "$link" > "$work/bjt.ini"
for n in $(seq 2 16); do printf 'COM%d=/nonexistent/%d\n' "$n" "$n" >> "$work/bjt.ini"; done

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp > /dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo > /dev/null 2>&1 && break; sleep 0.1; done

"$work/bjt" > "$work/bjt.log" 2>&1 &
pids+=($!)

window() {  # window() NAME -> "x y" of the client area, once the window is mapped
  local id
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1) && [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "${id:-}" ] || fail "window $1 did not appear"
  xdotool getwindowgeometry "$id" | awk '/Position/ { split($2, p, ","); print p[1], p[2] }'
}
click() { xdotool mousemove "$1" "$2" click 1; sleep 0.3; }

read -r mx my < <(window BJT)
sleep 0.5
click $((mx + 45)) $((my + 20))                # "Seriale"
read -r lx ly < <(window FormArduSercom)
sleep 0.5
click $((lx + 50)) $((ly + 40))                # the port chooser: drops its list down
xdotool key Down Return; sleep 0.5            # pick the first entry, "COM 1"
click $((lx + 20)) $((ly + 76))                # "Connesso"
click $((lx + 97)) $((ly + 140))               # "OK"
sleep 0.5
grep -q '^Opened=1' "$work/bjt.ini" || fail "OK did not store an open port: $(cat "$work/bjt.ini")"
grep -q '^ComPort=1' "$work/bjt.ini" || fail "OK did not store COM1"

click $((mx + 110)) $((my + 20))               # "On"
click $((mx + 26)) $((my + 60))                # the VI slider, then the base drive to 60
xdotool key --delay 30 --repeat 60 Down; sleep 1
# Drag the VU slider's thumb down by hand, pausing so that each step gets its measurement.
xdotool mousemove $((mx + 66)) $((my + 63)) mousedown 1
for step in $(seq 14); do
  xdotool mousemove $((mx + 66)) $((my + 63 + step * 10)); sleep 0.7
done
xdotool mouseup 1; sleep 0.7
import -window root "$out/points.png"
click $((mx + 110)) $((my + 20))               # "On" off again
grep -q 'U pin 3' "$work/board.log" || fail "the sliders sent nothing"

click $((mx + 49)) $((my + 298))               # "Cancella"
before=$(wc -l < "$work/board.log")
click $((mx + 49)) $((my + 234))               # "Analisi 1"
sweep() { tail -n +$((before + 1)) "$work/board.log"; }
# It ends by setting the collector drive to 0, then the base drive.
for _ in $(seq 150); do
  sweep | tail -n 2 | tr '\n' '|' | grep -q '^U pin 3 value 0 -> K|U pin 5 value 0 -> K|$' && break
  sleep 1
done
sleep 1
import -window root "$out/curves.png"
click $((mx + 49)) $((my + 330))               # "Tabella"
sleep 1
import -window root "$out/analisi1.png"

collector=$(sweep | grep -c 'U pin 3 value')
# The hand-set drives first go back to 0, then 400 steps, then the final reset.
[ "$collector" -eq 402 ] || fail "Analisi 1 sent $collector collector writes, not 400 between two resets"
[ "$(sweep | grep -c 'U pin 5 value')" -eq 10 ] || fail "Analisi 1 did not send 8 base steps between two resets"
[ "$(sweep | grep -c '^A ch')" -ge 8000 ] || fail "Analisi 1 made fewer than 8000 readings"
echo "e2e: passed; screenshots in $out"
