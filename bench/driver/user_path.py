#!/usr/bin/env python3
"""The user's path: the shipped executable, launched as a user launches it, to
the service page's load event, beside the load floor (bench/floor/load_floor.c,
bare GTK + WebKitGTK with a persistent network session) on the same URL.

The service is played on loopback by an https server with a test certificate,
behind a TCP link that delays both directions by half the round-trip time
(and the first data by one more round trip, for the TCP handshake the link
would cost). Per round-trip time it reports, for each side:

- launch -> first connection to the service, and -> the page's load event
  (the page reports its own clock; the machine's wall clock is shared);
- web view created -> service navigation started, from each side's trace;
- memory once loaded: the process tree's PSS (UI, web, network processes), its
  private memory, and the UI process's peak RSS;
- a second launch while the first runs: how long until it has handed over
  and exited.

The certificate must be trusted by the engine without a switch in the shipped
executable: scripts/with-test-trust.sh runs this with it in the system's trust
bundle, seen only inside a mount namespace of its own. Needs a display and a
session bus as well (scripts/bench.sh provides all three). Standard library
only.
"""
import argparse
import asyncio
import http.server
import json
import os
import queue
import re
import shutil
import signal
import ssl
import statistics
import subprocess
import tempfile
import threading
import time

KIB = 1024


def service_pages():
    """A small site whose load takes a few round trips: a document, then a
    stylesheet, a script and an image in parallel. The document reports its
    load event back."""
    script = "".join(f"function f{i}(x) {{ return x * {i} + {i % 7}; }}\n" for i in range(2000))
    style = "".join(f".c{i} {{ margin: {i % 9}px; color: #{i % 4096:03x}; }}\n" for i in range(400))
    logo = ('<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64">'
            '<circle cx="32" cy="32" r="30" fill="#3a6"/></svg>')
    document = """<!doctype html>
<html><head><meta charset="utf-8"><title>Service</title>
<script>
addEventListener("load", () => {
  const load = performance.timeOrigin + performance.now();
  const body = JSON.stringify({load_epoch_ms: load, origin_epoch_ms: performance.timeOrigin});
  if (!navigator.sendBeacon("/loaded", body)) fetch("/loaded", {method: "POST", body, keepalive: true});
});
</script>
<link rel="stylesheet" href="/app.css"><script src="/app.js" defer></script>
</head><body><img src="/logo.svg" alt=""><p class="c1">The service.</p></body></html>
"""
    return {
        "/": ("text/html; charset=utf-8", document.encode()),
        "/app.js": ("text/javascript", script.encode()),
        "/app.css": ("text/css", style.encode()),
        "/logo.svg": ("image/svg+xml", logo.encode()),
    }


class Service:
    """The https server on loopback. Each connection's TLS handshake runs in
    its own thread: in the accept loop a delayed handshake would hold every
    other connection back."""

    def __init__(self, cert, key):
        self.reports = queue.Queue()
        pages = service_pages()
        reports = self.reports
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                page = pages.get(self.path.split("?")[0])
                if not page:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Type", page[0])
                self.send_header("Content-Length", str(len(page[1])))
                self.send_header("Cache-Control", "no-store")  # every launch fetches it all
                self.end_headers()
                self.wfile.write(page[1])

            def do_POST(self):
                length = min(int(self.headers.get("Content-Length", "0")), 64 * KIB)
                body = self.rfile.read(length)
                self.send_response(204)
                self.send_header("Content-Length", "0")
                self.end_headers()
                if self.path == "/loaded":
                    try:
                        reports.put(json.loads(body))
                    except ValueError:
                        pass

            def log_message(self, *args):
                pass

        class Server(http.server.ThreadingHTTPServer):
            daemon_threads = True

            def finish_request(self, request, client_address):
                try:
                    request = context.wrap_socket(request, server_side=True)
                except (OSError, ssl.SSLError):
                    return
                super().finish_request(request, client_address)

        self.server = Server(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()


class DelayLink:
    """A TCP relay on loopback that delays each direction by half the round
    trip, in order, without limiting bandwidth."""

    def __init__(self, port, upstream_port):
        self.rtt_s = 0.0
        self.accepted = []  # wall-clock times of accepted connections
        self.upstream_port = upstream_port
        self.loop = asyncio.new_event_loop()
        ready = threading.Event()
        errors = []

        async def start():
            try:
                self.servers = [await asyncio.start_server(self._relay, host, port)
                                for host in ("127.0.0.1", "::1")]
            except OSError as error:
                errors.append(error)
            ready.set()

        def run():
            asyncio.set_event_loop(self.loop)
            self.loop.create_task(start())
            self.loop.run_forever()

        threading.Thread(target=run, daemon=True).start()
        ready.wait()
        if errors:
            raise RuntimeError(f"cannot listen on port {port} for the service origin: {errors[0]}")

    async def _relay(self, reader, writer):
        self.accepted.append(time.time())
        rtt = self.rtt_s
        now = self.loop.time()
        try:
            up_reader, up_writer = await asyncio.open_connection("127.0.0.1", self.upstream_port)
        except OSError:
            writer.close()
            return
        # A real link's handshake costs one round trip before the client may send.
        await asyncio.gather(self._pipe(reader, up_writer, rtt / 2, now + rtt),
                             self._pipe(up_reader, writer, rtt / 2, 0.0))

    async def _pipe(self, reader, writer, delay, not_before):
        chunks = asyncio.Queue()

        async def deliver():
            while True:
                due, data = await chunks.get()
                wait = due - self.loop.time()
                if wait > 0:
                    await asyncio.sleep(wait)
                if data is None:
                    break
                writer.write(data)
                await writer.drain()

        sender = self.loop.create_task(deliver())
        try:
            while True:
                data = await reader.read(64 * KIB)
                await chunks.put((max(self.loop.time(), not_before) + delay, data or None))
                if not data:
                    break
            await sender
        except (OSError, asyncio.IncompleteReadError):
            sender.cancel()
        finally:
            writer.close()


class Side:
    """One program as the user starts it, with a home of its own kept across runs."""

    def __init__(self, name, argv, env, trace_prefix, navigation_mark):
        self.name, self.argv, self.trace_prefix, self.navigation_mark = (
            name, argv, trace_prefix, navigation_mark)
        self.home = tempfile.mkdtemp(prefix=f"talmo-userpath-{name}-")
        self.env = dict(os.environ)
        self.env.update({
            "XDG_DATA_HOME": f"{self.home}/data",
            "XDG_CACHE_HOME": f"{self.home}/cache",
            "XDG_CONFIG_HOME": f"{self.home}/config",
            # No GPU under Xvfb: the same software path for both sides.
            "GSK_RENDERER": "cairo",
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
        })
        self.env.update(env)

    def launch(self):
        log = tempfile.TemporaryFile(mode="w+")
        return subprocess.Popen(self.argv, env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=log), log

    def trace_ms(self, log):
        """Web view created -> the engine has taken the service navigation, from the
        side's own trace; on both sides the web process's launch, which the view's
        first load pays, falls in between."""
        log.seek(0)
        marks = {}
        for line in log:
            m = re.match(rf"{self.trace_prefix} ([0-9.]+) (.*)", line.strip())
            if m:
                marks.setdefault(m.group(2), float(m.group(1)))
        created, navigated = marks.get("web view created"), marks.get(self.navigation_mark)
        return None if created is None or navigated is None else navigated - created

    def remove(self):
        shutil.rmtree(self.home, ignore_errors=True)


def descendants(root):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    stat = f.read()
            except OSError:
                continue
            children.setdefault(int(stat[stat.rindex(")") + 2:].split()[1]), []).append(int(entry))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def read_fields(path):
    fields = {}
    try:
        with open(path) as f:
            for line in f:
                key, _, value = line.partition(":")
                fields[key.strip()] = value.strip()
    except OSError:
        pass
    return fields


def kib(fields, key):
    return int(fields.get(key, "0 kB").split()[0])


def memory(root):
    """PSS per role over the process tree, the tree's private memory, and the UI
    process's peak RSS, in MiB. PSS shares a library's pages among every process
    on the machine that maps them, so other programs on the engine lower it; the
    private memory is the tree's own whatever else runs."""
    pss = {"ui": 0, "web": 0, "network": 0, "other": 0}
    private = 0
    for pid in descendants(root):
        name = read_fields(f"/proc/{pid}/status").get("Name", "")
        role = ("ui" if pid == root else "web" if name.startswith("WebKitWebProces")
                else "network" if name.startswith("WebKitNetworkPr") else "other")
        rollup = read_fields(f"/proc/{pid}/smaps_rollup")
        pss[role] += kib(rollup, "Pss")
        private += kib(rollup, "Private_Clean") + kib(rollup, "Private_Dirty")
    out = {f"pss_{role}_mib": value / KIB for role, value in pss.items()}
    out["pss_tree_mib"] = sum(pss.values()) / KIB
    out["private_tree_mib"] = private / KIB
    out["ui_peak_rss_mib"] = kib(read_fields(f"/proc/{root}/status"), "VmHWM") / KIB
    return out


def stop(proc, timeout=15):
    """SIGTERM, then SIGKILL; returns once the process and its tree are gone."""
    tree = descendants(proc.pid)
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    deadline = time.monotonic() + timeout
    for pid in tree[1:]:
        while os.path.exists(f"/proc/{pid}") and time.monotonic() < deadline:
            time.sleep(0.05)
        if os.path.exists(f"/proc/{pid}"):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass


def one_run(side, link, service, settle):
    while not service.reports.empty():
        service.reports.get_nowait()
    link.accepted.clear()
    launched = time.time()
    proc, log = side.launch()
    try:
        deadline = time.monotonic() + 60
        report = None
        while report is None:
            if proc.poll() is not None or time.monotonic() > deadline:
                log.seek(0)
                raise RuntimeError(f"{side.name}: no load report (exit {proc.poll()}); "
                                   f"stderr:\n{log.read()[-4000:]}")
            try:
                report = service.reports.get(timeout=0.2)
            except queue.Empty:
                pass
        result = {
            "first_connection_ms": (link.accepted[0] - launched) * 1000 if link.accepted else None,
            "navigation_start_ms": report["origin_epoch_ms"] - launched * 1000,
            "load_ms": report["load_epoch_ms"] - launched * 1000,
        }
        time.sleep(settle)  # what the first load left running settles before the reading
        result.update(memory(proc.pid))
        started = time.monotonic()
        second = subprocess.run(side.argv, env=side.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
        result["handover_ms"] = (time.monotonic() - started) * 1000
        if second.returncode != 0 or proc.poll() is not None:
            raise RuntimeError(f"{side.name}: the second launch did not hand over "
                               f"(exit {second.returncode}): {second.stderr.decode()[-2000:]}")
    finally:
        stop(proc)
    result["view_to_navigation_ms"] = side.trace_ms(log)
    return result


ROWS = [  # (key, label, unit); per round trip
    ("first_connection_ms", "launch -> first connection", "ms"),
    ("navigation_start_ms", "launch -> page's time origin", "ms"),
    ("load_ms", "launch -> load event", "ms"),
    ("view_to_navigation_ms", "web view -> service load started", "ms"),
]
MEMORY_ROWS = [  # over every run
    ("ui_peak_rss_mib", "UI process peak RSS", "MiB"),
    ("pss_tree_mib", "process tree PSS", "MiB"),
    ("pss_ui_mib", "  UI process PSS", "MiB"),
    ("pss_web_mib", "  web process PSS", "MiB"),
    ("pss_network_mib", "  network process PSS", "MiB"),
    ("pss_other_mib", "  other processes PSS", "MiB"),
    ("private_tree_mib", "process tree private memory", "MiB"),
    ("handover_ms", "second launch hands over", "ms"),
]


def summarise(samples):
    samples = [s for s in samples if s is not None]
    if not samples:
        return None
    return {"median": statistics.median(samples), "min": min(samples), "max": max(samples),
            "n": len(samples)}


def fmt(x):
    return "-" if x is None else f"{x:.1f}" if abs(x) < 1000 else f"{x:.0f}"


def cell(s):
    return "-" if not s else f"{fmt(s['median'])} [{fmt(s['min'])}-{fmt(s['max'])}]"


def print_row(label, unit, talmo, floor):
    ratio = diff = "-"
    if talmo and floor:
        diff = f"{talmo['median'] - floor['median']:+.1f}"
        if floor["median"]:
            ratio = f"{talmo['median'] / floor['median']:.3f}"
    print(f"{label:34} {unit:4} {cell(talmo):>24} {cell(floor):>24} {diff:>9} {ratio:>7}")


def report(results, rtts):
    summary = {}
    print(f"{'':34} {'unit':4} {'talmo median [min-max]':>24} {'floor median [min-max]':>24} "
          f"{'talmo-fl':>9} {'ratio':>7}")
    for rtt in rtts:
        print(f"-- round trip {rtt} ms")
        for key, label, unit in ROWS:
            row = {side: summarise([r[key] for r in results[side][rtt]]) for side in results}
            summary[f"rtt{rtt}.{key}"] = row
            print_row(label, unit, row["talmo"], row["floor"])
    print("-- every run")
    for key, label, unit in MEMORY_ROWS:
        row = {side: summarise([r[key] for rtt in rtts for r in results[side][rtt]])
               for side in results}
        summary[key] = row
        print_row(label, unit, row["talmo"], row["floor"])
    return summary


def load_average():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def configured_origin(build):
    with open(f"{build}/CMakeCache.txt") as f:
        for line in f:
            if line.startswith("TALMO_SERVICE_ORIGIN:"):
                return line.split("=", 1)[1].strip()
    raise RuntimeError(f"{build} has no TALMO_SERVICE_ORIGIN")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="build directory with talmo and bench/load-floor")
    parser.add_argument("--cert", required=True, help="PEM certificate of the service (trusted)")
    parser.add_argument("--key", required=True, help="its PEM key")
    parser.add_argument("--runs", type=int, default=5, help="launches per side and round trip")
    parser.add_argument("--rtt", default="0,40,150", help="round-trip times in ms, comma-separated")
    parser.add_argument("--settle", type=float, default=1.0,
                        help="seconds between the load event and the memory reading")
    parser.add_argument("--json", help="write every sample and the summary here")
    args = parser.parse_args()
    rtts = [int(x) for x in args.rtt.split(",")]

    origin = configured_origin(args.build)
    m = re.fullmatch(r"https://([a-z0-9.-]+):([0-9]+)", origin)
    if not m or m.group(1) not in ("localhost", "127.0.0.1"):
        raise SystemExit(f"the bench build's service origin must be https://localhost:<port>; got {origin}")
    service = Service(args.cert, args.key)
    link = DelayLink(int(m.group(2)), service.port)
    url = origin + "/"
    sides = {
        "talmo": Side("talmo", [f"{args.build}/talmo"], {"TALMO_TRACE": "1"},
                      "talmo-trace", f"started {url}"),
        "floor": Side("floor", [f"{args.build}/bench/load-floor", url],
                      {"FLOOR_APP_ID": f"com.talmo.floor.load.p{os.getpid()}"}, "floor-trace",
                      f"started {url}"),
    }
    results = {name: {rtt: [] for rtt in rtts} for name in sides}
    load = {"before": load_average()}
    try:
        # The first launch in a fresh session starts the portal and the
        # accessibility bus, and makes each home's databases: counted by neither.
        for side in sides.values():
            one_run(side, link, service, args.settle)
        print("warm-up done", flush=True)
        for rtt in rtts:
            link.rtt_s = rtt / 1000
            for i in range(args.runs):
                for name in ("talmo", "floor") if i % 2 == 0 else ("floor", "talmo"):
                    result = one_run(sides[name], link, service, args.settle)
                    results[name][rtt].append(result)
                    print(f"rtt {rtt} ms, run {i + 1}/{args.runs} {name}: load {result['load_ms']:.0f} ms",
                          flush=True)
    finally:
        for side in sides.values():
            side.remove()
    load["end"] = load_average()
    summary = report(results, rtts)
    print(f"load average: {load['before']:.2f} before, {load['end']:.2f} at the end")
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"args": vars(args), "load": load, "runs": results, "summary": summary}, f, indent=1)


if __name__ == "__main__":
    main()
