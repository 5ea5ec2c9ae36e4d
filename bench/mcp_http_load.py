#!/usr/bin/env python3
"""deskhand-mcp over HTTP under load, on the simulated desktop (deskhand-mcp-sim runs deskhand-sim over a
world file: one app with a window of buttons), on loopback only. Run by bench/mcp-http.sh.

1. The same calls over stdio by one client, then over HTTP by one session: the cost of the transport.
2. SESSIONS sessions at once for SECONDS, each calling observe, screenshot and click in turn on its own
   kept-alive connection: answers lost (no answer, a broken one, or one with another id), refusals,
   latency percentiles, and the server's resident memory at start, with the sessions open, and at the
   end after they are ended.
3. ABANDONED sessions opened (initialize, then the client goes away without DELETE): the server's
   resident memory before, after, and after the sessions expired (--session-idle IDLE); then the same
   with the default session bound, which refuses all but the first 16.
"""
import argparse
import http.client
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

TOKEN = "bench-token-0123456789abcdef"
CALLS = [
    ("observe", {}),
    ("screenshot", {}),
    ("click", {"x": 300, "y": 200}),
]


def world(path):
    buttons = []
    for i in range(24):
        x, y = 40 + (i % 6) * 200, 60 + (i // 6) * 120
        buttons.append({"id": f"button{i}", "attrs": {
            "AXRole": "AXButton", "AXTitle": f"Button {i}", "AXPosition": {"point": [x, y]},
            "AXSize": {"size": [160, 40]}, "AXEnabled": True}, "actions": ["AXPress"]})
    window = {"id": "win", "attrs": {"AXRole": "AXWindow", "AXPosition": {"point": [0, 0]},
                                     "AXSize": {"size": [1440, 900]}, "AXChildren": buttons}}
    app = {"pid": 100, "name": "Bench", "bundleId": "com.example.bench",
           "element": {"attrs": {"AXRole": "AXApplication", "AXWindows": [window]}}}
    with open(path, "w") as f:
        json.dump({"display": {"bounds": [0, 0, 1440, 900], "scale": 1, "fill": [40, 80, 120]},
                   "trusted": True, "apps": [app], "frontmost": 100}, f)


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        fields = dict(line.split(":", 1) for line in f if ":" in line)
    return int(fields["VmRSS"].split()[0]), int(fields["VmHWM"].split()[0])


def percentile(values, p):
    if not values:
        return float("nan")
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def initialize_message(i):
    return {"jsonrpc": "2.0", "id": i, "method": "initialize",
            "params": {"protocolVersion": "2025-06-18", "capabilities": {},
                       "clientInfo": {"name": "bench", "version": "1"}}}


def call_message(i, name, arguments):
    return {"jsonrpc": "2.0", "id": i, "method": "tools/call", "params": {"name": name, "arguments": arguments}}


class Server:
    """deskhand-mcp-sim --http on a free loopback port, its log in a file."""

    running = []  # stopped at the end whatever happens

    def __init__(self, bin_dir, work, env, args):
        self.log = os.path.join(work, f"server-{time.monotonic_ns()}.log")
        self.log_file = open(self.log, "w")
        self.process = subprocess.Popen(
            [os.path.join(bin_dir, "deskhand-mcp-sim"), "--http", "127.0.0.1:0", *args],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.log_file,
            env={**env, "DESKHAND_MCP_TOKEN": TOKEN})
        Server.running.append(self)
        for _ in range(600):
            found = re.search(r"listening on http://127\.0\.0\.1:(\d+)/mcp", open(self.log).read())
            if found:
                self.port = int(found.group(1))
                return
            time.sleep(0.05)
        raise RuntimeError("the server named no port: " + open(self.log).read())

    def rss(self):
        return rss_kb(self.process.pid)

    def stop(self):
        Server.running.remove(self)
        self.process.terminate()
        self.process.wait()
        self.log_file.close()


class HttpSession:
    def __init__(self, port, timeout=300):
        self.connection = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
        self.session = None

    def post(self, message):
        headers = {"Content-Type": "application/json", "Accept": "application/json, text/event-stream",
                   "Authorization": "Bearer " + TOKEN}
        if self.session:
            headers["Mcp-Session-Id"] = self.session
        self.connection.request("POST", "/mcp", body=json.dumps(message), headers=headers)
        response = self.connection.getresponse()
        body = response.read()
        if response.getheader("Connection", "").lower() == "close":
            self.connection.close()
        return response.status, response.getheader("Mcp-Session-Id"), body

    def start(self):
        status, session, _ = self.post(initialize_message(0))
        if status != 200 or not session:
            raise RuntimeError(f"initialize: HTTP {status}")
        self.session = session
        self.post({"jsonrpc": "2.0", "method": "notifications/initialized"})

    def end(self):
        self.connection.request("DELETE", "/mcp", headers={"Authorization": "Bearer " + TOKEN,
                                                           "Mcp-Session-Id": self.session})
        response = self.connection.getresponse()
        response.read()
        return response.status


class Tally:
    def __init__(self):
        self.lock = threading.Lock()
        self.latencies = {name: [] for name, _ in CALLS}
        self.sent = self.answered = self.tool_errors = self.refused = self.lost = 0
        self.problems = []

    def record(self, name, seconds, outcome, detail=""):
        with self.lock:
            self.sent += 1
            if outcome == "answered":
                self.answered += 1
                self.latencies[name].append(seconds * 1000)
            elif outcome == "tool error":
                self.tool_errors += 1
            elif outcome == "refused":
                self.refused += 1
            else:
                self.lost += 1
            if detail and len(self.problems) < 5:
                self.problems.append(detail)

    def all_latencies(self):
        return [v for values in self.latencies.values() for v in values]


def judge(reply, expected_id):
    """How one answer counts: answered, tool error, refused (a JSON-RPC error), or lost."""
    try:
        message = json.loads(reply)
    except ValueError:
        return "lost", "an answer that is not JSON"
    if message.get("id") != expected_id:
        return "lost", f"an answer for id {message.get('id')} where {expected_id} was asked"
    if "error" in message:
        return "refused", message["error"].get("message", "")
    if message.get("result", {}).get("isError"):
        return "tool error", message["result"]["content"][0].get("text", "")
    return "answered", ""


def http_worker(port, clock, tally, ready, go):
    """One session: opened, then, once all are open, calls in turn until clock["deadline"], then ended."""
    client = HttpSession(port)
    try:
        client.start()
    except Exception as error:  # noqa: BLE001 - counted, not raised
        tally.record("observe", 0, "lost", f"initialize: {error}")
        ready.release()
        return
    ready.release()
    go.wait()
    i = 0
    while time.monotonic() < clock["deadline"]:
        name, arguments = CALLS[i % len(CALLS)]
        i += 1
        started = time.monotonic()
        try:
            status, _, body = client.post(call_message(i, name, arguments))
        except Exception as error:  # noqa: BLE001
            tally.record(name, 0, "lost", f"{name}: {error!r}")
            return
        seconds = time.monotonic() - started
        if status != 200:
            tally.record(name, seconds, "refused", f"{name}: HTTP {status} {body[:120]!r}")
            continue
        outcome, detail = judge(body, i)
        tally.record(name, seconds, outcome, detail)
    try:
        if client.end() != 204:
            tally.problems.append("DELETE was not 204")
    except Exception as error:  # noqa: BLE001
        tally.problems.append(f"DELETE: {error!r}")


def open_sessions(port, sessions):
    """Starts the sessions' threads and waits until every one is open (or failed to open)."""
    tally = Tally()
    ready = threading.Semaphore(0)
    go = threading.Event()
    clock = {"deadline": 0.0}
    threads = [threading.Thread(target=http_worker, args=(port, clock, tally, ready, go), daemon=True)
               for _ in range(sessions)]
    for t in threads:
        t.start()
    for _ in range(sessions):
        ready.acquire()
    return tally, threads, go, clock


def stdio_run(bin_dir, env, seconds):
    """One client over stdio, the same calls in turn: latencies in ms by tool, and answers lost."""
    process = subprocess.Popen([os.path.join(bin_dir, "deskhand-mcp-sim")], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True, bufsize=1)

    def ask(message):
        process.stdin.write(json.dumps(message) + "\n")
        process.stdin.flush()
        if "id" not in message:
            return None
        return process.stdout.readline()

    ask(initialize_message(0))
    ask({"jsonrpc": "2.0", "method": "notifications/initialized"})
    latencies, lost, i = {name: [] for name, _ in CALLS}, 0, 0
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        name, arguments = CALLS[i % len(CALLS)]
        i += 1
        started = time.monotonic()
        outcome, _ = judge(ask(call_message(i, name, arguments)), i)
        if outcome == "answered":
            latencies[name].append((time.monotonic() - started) * 1000)
        else:
            lost += 1
    process.stdin.close()
    process.wait()
    return latencies, lost


def single_http_run(port, seconds):
    client = HttpSession(port)
    client.start()
    latencies, failed, i = {name: [] for name, _ in CALLS}, 0, 0
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        name, arguments = CALLS[i % len(CALLS)]
        i += 1
        started = time.monotonic()
        status, _, body = client.post(call_message(i, name, arguments))
        if status == 200 and judge(body, i)[0] == "answered":
            latencies[name].append((time.monotonic() - started) * 1000)
        else:
            failed += 1
    client.end()
    return latencies, failed


def line(label, latencies, extra=""):
    print(f"  {label:<28} {len(latencies):>6} calls  p50 {percentile(latencies, 50):7.2f} ms  "
          f"p99 {percentile(latencies, 99):7.2f} ms{extra}")


def abandon(port, count):
    """Opens `count` sessions, each on its own connection that is then closed, never DELETEd."""
    opened = refused = 0
    for i in range(count):
        client = HttpSession(port, timeout=30)
        status, session, _ = client.post(initialize_message(i))
        client.connection.close()
        if status == 200 and session:
            opened += 1
        else:
            refused += 1
    return opened, refused


def wait_for_expiry(server, count, limit_seconds):
    started = time.monotonic()
    while time.monotonic() - started < limit_seconds:
        if open(server.log).read().count("expired after") >= count:
            return time.monotonic() - started
        time.sleep(0.5)
    return None


def main(work):
    parser = argparse.ArgumentParser()
    parser.add_argument("bin_dir")
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--sessions", type=int, default=50)
    parser.add_argument("--abandoned", type=int, default=10000)
    parser.add_argument("--idle", type=float, default=60, help="--session-idle for the abandoned run")
    options = parser.parse_args()

    world_file = os.path.join(work, "world.json")
    world(world_file)
    env = {**os.environ, "SIM_WORLD": world_file}
    baseline_seconds = max(5.0, options.seconds / 3)

    print(f"deskhand-mcp-sim on the simulated desktop (deskhand-sim per call), loopback; calls: "
          f"{', '.join(name for name, _ in CALLS)} in turn; load average at start "
          f"{os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    print(f"1. one client, {baseline_seconds:.0f} s each")
    stdio_latencies, stdio_lost = stdio_run(options.bin_dir, env, baseline_seconds)
    line("stdio, all calls", [v for values in stdio_latencies.values() for v in values], f"  lost {stdio_lost}")
    for name, values in stdio_latencies.items():
        line(f"stdio, {name}", values)
    server = Server(options.bin_dir, work, env, [])
    single, single_failed = single_http_run(server.port, baseline_seconds)
    server.stop()
    line("HTTP 1 session, all calls", [v for values in single.values() for v in values], f"  failed {single_failed}")
    for name, values in single.items():
        line(f"HTTP 1 session, {name}", values)

    print(f"2. {options.sessions} sessions at once for {options.seconds:.0f} s")
    server = Server(options.bin_dir, work, env,
                    ["--max-sessions", str(options.sessions), "--max-queued-calls", str(options.sessions)])
    rss_start, _ = server.rss()
    tally, threads, go, clock = open_sessions(server.port, options.sessions)
    rss_open, _ = server.rss()
    clock["deadline"] = time.monotonic() + options.seconds
    go.set()
    for t in threads:
        t.join()
    time.sleep(0.5)
    rss_end, rss_peak = server.rss()
    server.stop()
    everything = tally.all_latencies()
    print(f"  sent {tally.sent}, answered {tally.answered}, tool errors {tally.tool_errors}, "
          f"refused {tally.refused}, answers lost {tally.lost}")
    for problem in tally.problems:
        print(f"  problem: {problem}")
    line("HTTP, all calls", everything, f"  ({tally.answered / options.seconds:.1f} calls/s)")
    for name, values in tally.latencies.items():
        line(f"HTTP, {name}", values)
    per_call = percentile(everything, 50) / options.sessions
    print(f"  p50 / sessions = {per_call:.2f} ms: one desktop, calls run one at a time")
    print(f"  server RSS: start {rss_start} KB, {options.sessions} sessions open {rss_open} KB, "
          f"end (sessions ended) {rss_end} KB, peak {rss_peak} KB")

    print(f"3. {options.abandoned} sessions opened and abandoned")
    server = Server(options.bin_dir, work, env,
                    ["--max-sessions", str(options.abandoned), "--session-idle", str(options.idle)])
    before, _ = server.rss()
    started = time.monotonic()
    opened, refused = abandon(server.port, options.abandoned)
    took = time.monotonic() - started
    after, _ = server.rss()
    print(f"  --max-sessions {options.abandoned} --session-idle {options.idle:g}: opened {opened}, "
          f"refused {refused} in {took:.1f} s")
    print(f"  server RSS: before {before} KB, after {after} KB "
          f"({(after - before) * 1024 / max(opened, 1):.0f} bytes a session)")
    expired_in = wait_for_expiry(server, opened, options.idle + took + 120)
    later, _ = server.rss()
    if expired_in is None:
        print("  the sessions did not all expire in time")
    print(f"  after expiry ({expired_in or 0:.0f} s later): {later} KB")
    after_expiry_again = abandon(server.port, min(options.abandoned, 1000))
    reuse, _ = server.rss()
    print(f"  another {after_expiry_again[0]} opened after expiry: {reuse} KB")
    server.stop()

    server = Server(options.bin_dir, work, env, [])
    before, _ = server.rss()
    opened, refused = abandon(server.port, options.abandoned)
    after, _ = server.rss()
    server.stop()
    print(f"  default bound: opened {opened}, refused {refused} (503); server RSS before {before} KB, "
          f"after {after} KB")
    print(f"load average at the end {os.getloadavg()[0]:.1f}")
    return 1 if tally.lost or stdio_lost else 0


if __name__ == "__main__":
    scratch = tempfile.mkdtemp(prefix="mcp-http-bench-")
    try:
        status = main(scratch)
    finally:
        for leftover in list(Server.running):
            leftover.stop()
        shutil.rmtree(scratch, ignore_errors=True)
    sys.exit(status)
