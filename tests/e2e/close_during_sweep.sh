#!/usr/bin/env bash
# Closing the main window of the real program in the middle of "Analisi 1", or sending it a
# signal (TERM, INT, HUP: a logout, a Ctrl+C), ends the process at once: both drive outputs are
# set to 0, then no more commands reach the board, the configuration file is left as it was, and
# the port is free at once for the next start, which drives the board.
#   tests/e2e/close_during_sweep.sh [BUILD_DIR] [close|TERM|INT|HUP]
#   (after a build; needs xvfb, xdotool)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
how=${2:-close}
out=$build/e2e
. "$root/tests/e2e/session.sh"
printf '[Ports]\nCOM1=%s\n[ArduSerCom]\nComPort=1\nOpened=1\n' "$link" > "$work/bjt.ini"
cp "$work/bjt.ini" "$work/bjt.ini.before"

"$work/bjt" > "$work/bjt.log" 2>&1 &
program=$!
pids+=($program)
read -r mx my < <(window BJT)
sleep 0.5
click $((mx + 49)) $((my + 234))               # "Analisi 1"
for _ in $(seq 100); do grep -q 'U pin 3 value 15 ' "$work/board.log" && break; sleep 0.1; done
grep -q 'U pin 3 value 15 ' "$work/board.log" || fail "Analisi 1 did not start"

if [ "$how" = close ]; then
  "$build/bjt-xclient" close "$(window_id BJT)"
else
  kill -"$how" "$program"
fi
start=$(date +%s%N)
while kill -0 "$program" 2>/dev/null && [ $(( ($(date +%s%N) - start) / 1000000 )) -lt 5000 ]; do
  sleep 0.01
done
took=$(( ($(date +%s%N) - start) / 1000000 ))
kill -0 "$program" 2>/dev/null && fail "the program still runs ${took} ms after its main window was closed"
wait "$program" && code=0 || code=$?
echo "e2e: the program ended ${took} ms after the $how, with code $code"
[ "$code" -eq 0 ] || fail "the program ended with code $code"
# A shared machine may be slow; the program itself ends well within half a second.
[ "$took" -lt 2000 ] || fail "the program took ${took} ms to end"
lines=$(wc -l < "$work/board.log")
last=$(grep '^U pin' "$work/board.log" | tail -2 | sed 's/ *->.*//; s/ *$//' | tr '\n' ,)
[ "$last" = "U pin 3 value 0,U pin 5 value 0," ] || fail "the drives were left on: $last"
sleep 1
[ "$(wc -l < "$work/board.log")" -eq "$lines" ] || fail "the board got commands after the program ended"
grep -q 'U pin 3 value 250 ' "$work/board.log" && fail "the sweep ran on to its end"
cmp -s "$work/bjt.ini" "$work/bjt.ini.before" || fail "the configuration file was written: $(cat "$work/bjt.ini")"

# The next start reopens the port at once and drives the board.
"$work/bjt" > "$work/bjt2.log" 2>&1 &
pids+=($!)
read -r mx my < <(window BJT)
sleep 0.5
click $((mx + 26)) $((my + 60))                # the VI slider
xdotool key Up; sleep 0.5
tail -n +$((lines + 1)) "$work/board.log" | grep -q '^U pin 5 value' ||
  fail "the second start did not drive the board"
echo "e2e: passed"
