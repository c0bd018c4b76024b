#!/usr/bin/python3
"""One RdAna exchange of channel 5 ("A5" out, two bytes back: the fixed 5 V input, a count
of 1022 or 1023) done the way a user would script it with pyserial: after opening, wait up to
2.5 s for the board's "R" (the opening restarts it); then for each exchange drop stale input,
write the frame, read the two-byte reply with a 500 ms timeout; a missing or wrong reply fails.
Prints the median and 99th percentile in ms and the CPU per exchange, or with --raw one time
per line and last "cpu SECONDS" (bench_exchange reads those).

    bench/pyserial_rdana.py PORT [--rounds N] [--warmup N] [--raw]

Needs Debian's python3-serial (pyserial 3.x), hence /usr/bin/python3.
"""
import argparse
import statistics
import sys
import time

import serial

READY = b"R"  # what the board says once its set-up is done
READY_TIMEOUT = 2.5


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("port")
    ap.add_argument("--rounds", type=int, default=2000)
    ap.add_argument("--warmup", type=int, default=10)
    ap.add_argument("--raw", action="store_true")
    a = ap.parse_args()

    with serial.Serial(a.port, 115200, timeout=0.5) as port:
        deadline = time.monotonic() + READY_TIMEOUT
        while time.monotonic() < deadline and port.read(1) != READY:
            pass
        times = []
        for i in range(a.warmup + a.rounds):
            if i == a.warmup:
                cpu_start = time.process_time()
            start = time.perf_counter()
            port.reset_input_buffer()
            port.write(b"A5")
            reply = port.read(2)
            elapsed = (time.perf_counter() - start) * 1e3
            if len(reply) != 2 or int.from_bytes(reply, "little") < 1000:
                print("bad reply %r in round %d" % (reply, i), file=sys.stderr)
                return 1
            if i >= a.warmup:
                times.append(elapsed)
        cpu = time.process_time() - cpu_start

    if a.raw:
        sys.stdout.write("".join("%.6f\n" % t for t in times))
        print("cpu %.6f" % cpu)
    else:
        times.sort()
        p99 = times[min(len(times) - 1, int(0.99 * (len(times) - 1) + 0.5))]
        print("pyserial RdAna  median %.3f ms  p99 %.3f ms  CPU %.1f us each  (%d rounds)"
              % (statistics.median(times), p99, 1e6 * cpu / len(times), len(times)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
