#!/usr/bin/env python3
"""Runs Talmo (the e2e test host on a local bench page) and the floor program
(bare GTK + WebKitGTK) side by side and prints medians, spread and ratios.

Every run starts a fresh process of each side, alternating, so that load on a
shared machine falls on both. Needs a display and a session bus (scripts/bench.sh
provides both). Standard library only.
"""
import argparse
import base64
import json
import os
import queue
import shutil
import statistics
import subprocess
import tempfile
import threading
import time

MIB = 1 << 20
TALMO_ALLOW = ["plugin:bench|noop", "plugin:bench|echo", "plugin:bench|stream", "plugin:bench|emit",
               "plugin:event|listen", "plugin:event|unlisten"]


class Side:
    """One running program driven over its standard streams."""

    name = "?"

    def __init__(self, argv, env):
        self.home = tempfile.mkdtemp(prefix=f"talmo-bench-{self.name}-")
        full_env = dict(os.environ)
        full_env.update({
            "XDG_DATA_HOME": f"{self.home}/data",
            "XDG_CACHE_HOME": f"{self.home}/cache",
            "XDG_CONFIG_HOME": f"{self.home}/config",
            # No GPU under Xvfb: the same software path for both sides.
            "GSK_RENDERER": "cairo",
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
        })
        full_env.update(env)
        self.lines = queue.Queue()
        self.answers = {}
        self.marks = {}
        self.cond = threading.Condition()
        self.next_id = 1
        self.start = time.monotonic()
        self.proc = subprocess.Popen(argv, env=full_env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, bufsize=1)
        threading.Thread(target=self._read, daemon=True).start()
        threading.Thread(target=self._drain_stderr, daemon=True).start()

    def _drain_stderr(self):
        self.stderr = ""
        for line in self.proc.stderr:
            self.stderr += line

    def _read(self):
        for line in self.proc.stdout:
            now = time.monotonic()
            try:
                message = json.loads(line)
            except ValueError:
                continue
            with self.cond:
                if "id" in message:
                    self.answers[message["id"]] = message
                else:
                    self.on_event(message, (now - self.start) * 1000)
                self.cond.notify_all()
        with self.cond:
            self.cond.notify_all()

    def on_event(self, message, ms):
        raise NotImplementedError

    def wait_for(self, predicate, timeout):
        deadline = time.monotonic() + timeout
        with self.cond:
            while not predicate():
                left = deadline - time.monotonic()
                if left <= 0 or self.proc.poll() is not None:
                    raise RuntimeError(f"{self.name}: timed out or exited; stderr:\n{getattr(self, 'stderr', '')}")
                self.cond.wait(min(left, 0.5))

    def eval(self, body, timeout=300):
        with self.cond:
            ident = self.next_id
            self.next_id += 1
        self.send(ident, body)
        self.wait_for(lambda: ident in self.answers, timeout)
        answer = self.answers.pop(ident)
        if not answer.get("ok"):
            raise RuntimeError(f"{self.name}: {answer.get('error')}")
        return answer.get("value")

    def pids(self):
        """The process and every descendant (web and network processes run under bwrap)."""
        children = {}
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as f:
                    stat = f.read()
            except OSError:
                continue
            ppid = int(stat[stat.rindex(")") + 2:].split()[1])
            children.setdefault(ppid, []).append(int(entry))
        found, todo = [], [self.proc.pid]
        while todo:
            pid = todo.pop()
            found.append(pid)
            todo.extend(children.get(pid, []))
        return found

    def memory(self):
        def status(pid):
            fields = {}
            try:
                with open(f"/proc/{pid}/status") as f:
                    for line in f:
                        key, _, value = line.partition(":")
                        fields[key] = value.strip()
            except OSError:
                pass
            return fields

        def kib(fields, key):
            return int(fields.get(key, "0 kB").split()[0])

        ui = status(self.proc.pid)
        web = network = None
        tree_rss = 0
        for pid in self.pids():
            fields = status(pid)
            tree_rss += kib(fields, "VmRSS")
            name = fields.get("Name", "")
            if name.startswith("WebKitWebProces"):
                web = fields
            elif name.startswith("WebKitNetworkPr"):
                network = fields
        return {
            "ui_hwm_mib": kib(ui, "VmHWM") / 1024,
            "web_hwm_mib": kib(web or {}, "VmHWM") / 1024,
            "network_hwm_mib": kib(network or {}, "VmHWM") / 1024,
            "tree_rss_mib": tree_rss / 1024,
        }

    def cpu_seconds(self):
        """User + system CPU time so far of the UI process and of the web and network processes."""
        tick = os.sysconf("SC_CLK_TCK")
        out = {"ui": 0.0, "web": 0.0, "network": 0.0}
        for pid in self.pids():
            try:
                with open(f"/proc/{pid}/stat") as f:
                    stat = f.read()
            except OSError:
                continue
            name = stat[stat.index("(") + 1:stat.rindex(")")]
            fields = stat[stat.rindex(")") + 2:].split()
            seconds = (int(fields[11]) + int(fields[12])) / tick
            if pid == self.proc.pid:
                out["ui"] += seconds
            elif name.startswith("WebKitWebProces"):
                out["web"] += seconds
            elif name.startswith("WebKitNetworkPr"):
                out["network"] += seconds
        return out

    def eval_counting_cpu(self, body, calls):
        """eval(), plus the CPU time each process spent on it, in microseconds per call. CPU
        time holds up on a loaded machine where wall time does not."""
        before = self.cpu_seconds()
        value = self.eval(body)
        after = self.cpu_seconds()
        value["cpu_us_per_call"] = {k: (after[k] - before[k]) * 1e6 / calls for k in after}
        return value

    def close(self):
        try:
            self.quit()
            self.proc.wait(timeout=10)
        except Exception:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.home, ignore_errors=True)


class Talmo(Side):
    name = "talmo"

    def __init__(self, build):
        windows = [{"title": "Talmo", "width": 1200, "height": 800, "url": "bench.html"}]
        super().__init__([f"{build}/tests/e2e/talmo-testhost"], {
            "TALMO_TEST_APP_ID": f"com.talmo.desktop.bench.p{os.getpid()}n{time.monotonic_ns()}",
            "TALMO_TEST_WINDOWS": json.dumps(windows),
            "TALMO_TEST_SETUP": "none",
            "TALMO_TEST_ALLOW": json.dumps(TALMO_ALLOW),
        })

    def on_event(self, message, ms):
        if message.get("event") == "ready":
            self.marks.setdefault("ready_ms", ms)
        if message.get("event") == "webview" and message.get("kind") == "page-load-finished":
            self.marks.setdefault("load_ms", ms)

    def started(self):
        return "ready_ms" in self.marks and "load_ms" in self.marks

    def send(self, ident, body):
        self.proc.stdin.write(json.dumps({"id": ident, "op": "eval", "script": body}) + "\n")
        self.proc.stdin.flush()

    def quit(self):
        self.proc.stdin.write(json.dumps({"id": 0, "op": "quit"}) + "\n")
        self.proc.stdin.flush()


class Floor(Side):
    name = "floor"

    def __init__(self, build):
        super().__init__([f"{build}/bench/floor"], {})

    def on_event(self, message, ms):
        if message.get("event") == "loaded":
            self.marks.setdefault("load_ms", ms)

    def started(self):
        return "load_ms" in self.marks

    def send(self, ident, body):
        self.proc.stdin.write(f"{ident} {base64.b64encode(body.encode()).decode()}\n")
        self.proc.stdin.flush()

    def quit(self):
        self.proc.stdin.write("quit\n")
        self.proc.stdin.flush()


def flatten(prefix, value, out):
    if isinstance(value, dict):
        for key, inner in value.items():
            flatten(f"{prefix}.{key}" if prefix else key, inner, out)
    elif isinstance(value, (int, float)) and not isinstance(value, bool):
        out[prefix] = float(value)


def started_side(side_class, build):
    side = side_class(build)
    try:
        side.wait_for(side.started, 60)
        side.eval("while (!window.bench) await new Promise((r) => setTimeout(r, 10)); return bench.side;")
    except Exception:
        side.close()
        raise
    return side


def round_trips(side, transport, args):
    """The first batch of a fresh page, which also pays for the engine compiling
    the page's code as it warms up, then a second batch of the same calls."""
    body = f"return await bench.roundTrips('{transport}', {args.calls});"
    first = side.eval_counting_cpu(body, args.calls + 50)
    first["warm"] = side.eval_counting_cpu(body, args.calls + 50)
    return first


def one_run(side_class, build, args):
    side = started_side(side_class, build)
    try:
        time.sleep(0.5)  # let the first load settle before reading peaks
        result = {"startup": dict(side.marks), "memory": side.memory()}
        result["round_trip"] = {"scheme": round_trips(side, "scheme", args)}
        if not args.round_trips_only:
            b = "return await bench."
            result["payload"] = {
                "bytes_16MiB": side.eval(f"{b}payload('bytes', {16 * MIB}, {args.reps});"),
                "json_16MiB": side.eval(f"{b}payload('json', {16 * MIB}, {args.reps});"),
            }
            result["channel"] = {
                "1KiB": side.eval(f"{b}channel(1024, {args.calls}, 'bytes');"),
                "64KiB": side.eval(f"{b}channel({64 * 1024}, {max(args.calls // 10, 10)}, 'bytes');"),
                "16MiB": side.eval(f"{b}channel({16 * MIB}, {args.reps}, 'bytes');"),
            }
            result["events"] = side.eval(f"{b}events({args.events});")
    finally:
        side.close()
    # A process of its own: once on postMessage a Talmo document stays there,
    # and after the payloads the engine is still returning their memory (its
    # page scavenger), which would land in whichever side's window it happens to.
    side = started_side(side_class, build)
    try:
        result["round_trip"]["postMessage"] = round_trips(side, "postMessage", args)
    finally:
        side.close()
    if side_class is Floor:
        # The engine alone, asked to send what Talmo's page bridge must send:
        # a fetch to another origin with four headers (the reference for the
        # ipc scheme), and a text posted through a web-process entry point that
        # names the sending frame, answered by a call with arguments (for
        # postMessage). Each in a process of its own.
        for key, transport in (("ipc_shaped", "ipcShaped"), ("post_shaped", "postShaped")):
            side = started_side(side_class, build)
            try:
                result["round_trip"][key] = round_trips(side, transport, args)
            finally:
                side.close()
    return result


def load_average():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


# (key, label, unit, higher is better)
METRICS = [
    ("startup.load_ms", "start -> first page loaded", "ms", False),
    ("startup.ready_ms", "start -> ready", "ms", False),
    ("round_trip.scheme.p50_ms", "ipc scheme round trip p50", "ms", False),
    ("round_trip.scheme.p99_ms", "ipc scheme round trip p99", "ms", False),
    ("round_trip.scheme.calls_per_s", "ipc scheme calls/s", "1/s", True),
    ("round_trip.scheme.cpu_us_per_call.ui", "ipc scheme CPU/call, UI process", "us", False),
    ("round_trip.scheme.cpu_us_per_call.web", "ipc scheme CPU/call, web process", "us", False),
    ("round_trip.scheme.warm.calls_per_s", "ipc scheme calls/s, second batch", "1/s", True),
    ("round_trip.ipc_shaped.calls_per_s", "bridge-shaped fetch calls/s", "1/s", True),
    ("round_trip.ipc_shaped.warm.calls_per_s", "bridge-shaped fetch, second batch", "1/s", True),
    ("round_trip.post_shaped.calls_per_s", "bridge-shaped postMessage calls/s", "1/s", True),
    ("round_trip.post_shaped.warm.calls_per_s", "bridge-shaped post, second batch", "1/s", True),
    ("round_trip.postMessage.p50_ms", "postMessage round trip p50", "ms", False),
    ("round_trip.postMessage.p99_ms", "postMessage round trip p99", "ms", False),
    ("round_trip.postMessage.calls_per_s", "postMessage calls/s", "1/s", True),
    ("round_trip.postMessage.cpu_us_per_call.ui", "postMessage CPU/call, UI process", "us", False),
    ("round_trip.postMessage.cpu_us_per_call.web", "postMessage CPU/call, web process", "us", False),
    ("round_trip.postMessage.warm.calls_per_s", "postMessage calls/s, second batch", "1/s", True),
    ("payload.bytes_16MiB.mb_per_s", "16 MiB bytes echo", "MB/s", True),
    ("payload.json_16MiB.mb_per_s", "16 MiB JSON echo", "MB/s", True),
    ("channel.1KiB.mb_per_s", "channel 1 KiB messages", "MB/s", True),
    ("channel.64KiB.mb_per_s", "channel 64 KiB messages", "MB/s", True),
    ("channel.16MiB.mb_per_s", "channel 16 MiB messages", "MB/s", True),
    ("events.events_per_s", "events to a page listener", "1/s", True),
    ("memory.ui_hwm_mib", "UI process peak RSS", "MiB", False),
    ("memory.web_hwm_mib", "web process peak RSS", "MiB", False),
    ("memory.network_hwm_mib", "network process peak RSS", "MiB", False),
    ("memory.tree_rss_mib", "whole tree RSS", "MiB", False),
]


def summarise(samples):
    if not samples:
        return None
    return {"median": statistics.median(samples), "min": min(samples), "max": max(samples), "n": len(samples)}


def fmt(x):
    return "-" if x is None else (f"{x:.3f}" if abs(x) < 10 else f"{x:.1f}" if abs(x) < 1000 else f"{x:.0f}")


def report(runs):
    table = {}
    for key, label, unit, higher in METRICS:
        row = {}
        for side in ("talmo", "floor"):
            row[side] = summarise([r[key] for r in runs[side] if key in r])
        t, f = row["talmo"], row["floor"]
        if t and f and f["median"]:
            row["ratio"] = t["median"] / f["median"]
        table[key] = row
    print(f"{'metric':36} {'unit':5} {'talmo median [min-max]':>28} {'floor median [min-max]':>28} {'talmo/floor':>11}")
    for key, label, unit, higher in METRICS:
        row = table[key]
        cells = []
        for side in ("talmo", "floor"):
            s = row[side]
            cells.append("-" if not s else f"{fmt(s['median'])} [{fmt(s['min'])}-{fmt(s['max'])}]")
        ratio = f"{row['ratio']:.3f}" if "ratio" in row else "-"
        print(f"{label:36} {unit:5} {cells[0]:>28} {cells[1]:>28} {ratio:>11}")
    for transport, shaped_key, name in (("scheme", "ipc_shaped", "ipc scheme"),
                                        ("postMessage", "post_shaped", "postMessage")):
        for batch, label in (("", "first"), (".warm", "second")):
            talmo = table[f"round_trip.{transport}{batch}.calls_per_s"]["talmo"]
            shaped = table[f"round_trip.{shaped_key}{batch}.calls_per_s"]["floor"]
            if talmo and shaped:
                ratio = talmo["median"] / shaped["median"]
                table[f"round_trip.{transport}{batch}.per_bridge_shaped"] = ratio
                print(f"{name} calls/s, {label} batch, Talmo / bridge-shaped floor: {ratio:.3f}")
    return table


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True, help="build directory with the test host and the floor")
    parser.add_argument("--runs", type=int, default=5, help="fresh processes per side")
    parser.add_argument("--calls", type=int, default=2000, help="round trips per transport, 1 KiB channel messages")
    parser.add_argument("--reps", type=int, default=3, help="16 MiB payload echoes and channel messages")
    parser.add_argument("--events", type=int, default=5000)
    parser.add_argument("--round-trips-only", action="store_true",
                        help="measure start-up, memory and the two round trips only")
    parser.add_argument("--no-warmup", dest="warmup", action="store_false", help="count the first run too")
    parser.add_argument("--settle", type=float, default=75, help="seconds to wait before the last load reading")
    parser.add_argument("--json", help="write every sample and the summary here")
    args = parser.parse_args()

    runs = {"talmo": [], "floor": []}
    raw = {"talmo": [], "floor": []}
    load = {"before": load_average()}
    # The first process in a fresh session pays for starting the desktop
    # portal and the accessibility bus; neither side should carry that.
    for side_class in (Floor, Talmo)[: 2 if args.warmup else 0]:
        one_run(side_class, args.build, args)
        print(f"warm-up {side_class.name} done", flush=True)
    for i in range(args.runs):
        for side_class in (Floor, Talmo) if i % 2 == 0 else (Talmo, Floor):
            result = one_run(side_class, args.build, args)
            raw[side_class.name].append(result)
            flat = {}
            flatten("", result, flat)
            runs[side_class.name].append(flat)
            print(f"run {i + 1}/{args.runs} {side_class.name}: start -> load {flat['startup.load_ms']:.0f} ms",
                  flush=True)
    load["end"] = load_average()
    # The runs' own processes raise the one-minute average; a reading once
    # they have been gone for a while shows whether anything else was busy.
    time.sleep(args.settle)
    load["settled"] = load_average()
    table = report(runs)
    print(f"load average: {load['before']:.2f} before, {load['end']:.2f} at the end, "
          f"{load['settled']:.2f} {args.settle:.0f} s later")
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"args": vars(args), "load": load, "runs": raw, "summary": table}, f, indent=1)


if __name__ == "__main__":
    main()
