#!/usr/bin/env bash
# Drives the real program as a person would, under Xvfb against the simulated board: "Seriale",
# a pick of the board's port, "Connesso", "OK"; "On" and a few hand moves of the sliders; then
# "Analisi 1", and "Tabella" at its end. Saves screenshots and checks what the board received,
# what the configuration file holds, and the results text copied from the results window
# against the table worked out from the readings the board gave; then the report window from the
# results window's Ctrl+G, resized, and its Ctrl+Shift+C against bjt-report on the saved record.
#   tools/e2e.sh [BUILD_DIR] [OUT_DIR]      (after a build; needs xvfb, xdotool, imagemagick)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out=${2:-$build/e2e}
. "$root/tests/e2e/session.sh"
printf '[Ports]\nCOM1=%s\n' "$link" > "$work/bjt.ini"
for n in $(seq 2 16); do printf 'COM%d=/nonexistent/%d\n' "$n" "$n" >> "$work/bjt.ini"; done
# A stored calibration of the simulated board's own parts: the record names it and the supply
# its reference gives, while the readouts and the table keep the nominal parts.
printf '[Calibration]\nBandgap=1.10000\nRC=330.00\nRB=56000.0\nSupply=5.0000\nUseForReadouts=0\n' \
  >> "$work/bjt.ini"

"$work/bjt" > "$work/bjt.log" 2>&1 &
pids+=($!)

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
read -r tx ty < <(window Form2)
click $((tx + 100)) $((ty + 100))              # into the memo, then select all and copy
xdotool key ctrl+a ctrl+c; sleep 0.5
"$build/bjt-xclient" clipboard > "$work/copied.txt" || fail "the results text could not be copied"

# The table as the board's readings make it: each point the truncated average of its five
# samples per channel, after the collector write that set it; row 0 the last point of each
# base step; every field "%8.4f;".
sweep | awk '
  /^U pin 5 value/ { if ($5 >= 40) p = $5 / 20 - 2 }
  /^U pin 3 value/ { j = $5 / 5; n = 0; s[0] = s[1] = s[2] = s[3] = 0 }
  /^A ch/ && j > 0 {
    s[$3] += $5; n++
    if (n == 20) {
      vu = int(s[0] / 5); vce = int(s[1] / 5); vi = int(s[2] / 5); vbe = int(s[3] / 5)
      t[j, 2 * p] = vce * 5 / 1023; t[j, 2 * p + 1] = (vu - vce) * 5 / 1023 * 1000 / 330
      if (j == 50) { t[0, 2 * p] = vbe * 5 / 1023; t[0, 2 * p + 1] = (vi - vbe) * 5 / 1023 * 1000 / 56000 }
    }
  }
  END {
    for (r = 0; r <= 50; r++) {
      line = ""
      for (c = 0; c < 18; c++) line = line sprintf("%8.4f;", t[r, c])
      print line
    }
  }' > "$work/expected.txt"
printf '\n' >> "$work/copied.txt"   # the copied text has no line end after its last line
diff "$work/expected.txt" "$work/copied.txt" > "$work/results.diff" ||
  fail "the results text differs from the board's readings: $(head -c 600 "$work/results.diff")"

collector=$(sweep | grep -c 'U pin 3 value')
# The hand-set drives first go back to 0, then 400 steps, then the final reset.
[ "$collector" -eq 402 ] || fail "Analisi 1 sent $collector collector writes, not 400 between two resets"
[ "$(sweep | grep -c 'U pin 5 value')" -eq 10 ] || fail "Analisi 1 did not send 8 base steps between two resets"
[ "$(sweep | grep -c '^A ch')" -ge 8000 ] || fail "Analisi 1 made fewer than 8000 readings"
# The record saved, then the report window from the memo's Ctrl+G: a resize, and Ctrl+Shift+C
# copies the same .model line bjt-report prints for the saved record.
click $((tx + 100)) $((ty + 100))
xdotool key ctrl+shift+s; sleep 1.5             # "Salva misure": the file's name typed
xdotool key ctrl+a; xdotool type --delay 20 "$work/q1.csv"; xdotool key Return; sleep 1
[ -s "$work/q1.csv" ] || fail "Salva misure saved nothing"
grep -q '^# calibration: reference_v=1.1000 supply_v=5.000$' "$work/q1.csv" ||
  fail "the record does not name the stored calibration: $(grep '^# calibration' "$work/q1.csv")"
supply=$(sed -n 's/^# supply: 1 .* supply_v=\([0-9.]*\) from=reference$/\1/p' "$work/q1.csv")
awk -v v="${supply:-0}" 'BEGIN { exit !(v > 4.97 && v < 5.03) }' ||
  fail "the record's supply is not the one the reference gives: $(grep '^# supply' "$work/q1.csv")"
click $((tx + 100)) $((ty + 100))
xdotool key ctrl+g
rid=$(window_id "Analisi del transistor")
sleep 1
import -window root "$out/report_window.png"
xdotool windowsize "$rid" 1100 780; sleep 1
import -window root "$out/report_window_resized.png"
xdotool windowactivate --sync "$rid" 2>/dev/null || xdotool windowfocus "$rid"
xdotool key ctrl+shift+c; sleep 0.5
"$build/bjt-xclient" clipboard > "$work/model.txt" || fail "the model line could not be copied"
expected_model=$("$build/bjt-report" "$work/q1.csv" | grep -m1 '^  \.model ' | sed 's/^ *//')
[ -n "$expected_model" ] || fail "bjt-report printed no .model line for the saved record"
[ "$(cat "$work/model.txt")" = "$expected_model" ] ||
  fail "Copia modello gave '$(cat "$work/model.txt")', bjt-report '$expected_model'"

echo "e2e: passed; screenshots in $out"
