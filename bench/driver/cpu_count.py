#!/usr/bin/env python3
"""Counts the CPU time (user + system, not wall time) that the UI process and
the web process spend per event delivered to a page listener and per
postMessage round trip, with the same page and driver as bench.py. CPU time
stays meaningful on a loaded machine, where wall-clock rates do not.

Run under a display and a session bus, e.g.
  dbus-run-session -- xvfb-run -a python3 bench/driver/cpu_count.py --build build/release
"""
import argparse
import os
import statistics

import bench

TICK_MS = 1000 / os.sysconf("SC_CLK_TCK")


def cpu_ms(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * TICK_MS  # utime + stime


def web_process(side):
    for pid in side.pids():
        try:
            with open(f"/proc/{pid}/comm") as f:
                if f.read().startswith("WebKitWebProces"):
                    return pid
        except OSError:
            pass
    raise RuntimeError("no web process")


def measure(side, script, count):
    pids = {"ui": side.proc.pid, "web": web_process(side)}
    before = {name: cpu_ms(pid) for name, pid in pids.items()}
    side.eval(script)
    return {name: (cpu_ms(pid) - before[name]) / count * 1000 for name, pid in pids.items()}


def one_run(side_class, args):
    side = side_class(args.build)
    try:
        side.wait_for(side.started, 120)
        side.eval("while (!window.bench) await new Promise((r) => setTimeout(r, 10)); return 1;")
        b = "return await bench."
        return {
            "events": measure(side, f"{b}events({args.events});", args.events),
            "postMessage": measure(side, f"{b}roundTrips('postMessage', {args.calls});", args.calls),
        }
    finally:
        side.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--events", type=int, default=20000)
    parser.add_argument("--calls", type=int, default=2000)
    parser.add_argument("--floor", action="store_true", help="measure the floor program too")
    args = parser.parse_args()
    sides = [bench.Talmo] + ([bench.Floor] if args.floor else [])
    results = {side.name: [] for side in sides}
    for _ in range(args.runs):
        for side in sides:
            results[side.name].append(one_run(side, args))
    print(f"{'side':6} {'what':12} {'process':8} {'CPU ms per 1000, median [min-max]':>34}")
    for name, runs in results.items():
        for what in ("events", "postMessage"):
            for process in ("ui", "web"):
                values = [r[what][process] for r in runs]
                print(f"{name:6} {what:12} {process:8} "
                      f"{statistics.median(values):>14.1f} [{min(values):.1f}-{max(values):.1f}]")


if __name__ == "__main__":
    main()
