#!/usr/bin/env python3
"""CPU share of the launcher's window with its web view processes (WebKitWebProcess,
WebKitNetworkProcess), over 10 s a state, started as a player starts it: WebKit's default mode,
under Xvfb on a machine without a GPU. Only on request (--modes default,no-compositing) the same
again with WEBKIT_DISABLE_COMPOSITING_MODE=1 and WEBKIT_DISABLE_DMABUF_RENDERER=1, for comparison.

States: in front and idle; another window focused; the game running (the sample build's
orvane.exe, left sleeping); in front while downloading an update from a local server paced at
20 MB/s; the same behind another window. Goals, in the default mode: in front and idle at most
10 % of one core; downloading in front, the web process at most 25 %; behind another window or
with the game running, at most 2 % (while downloading: the web process, as the download itself
runs in the launcher's process).

    python3 bench/window_idle.py --launcher build/orvane-launcher [--seconds 10] [--runs 3]
                                 [--modes default[,no-compositing]] [--display :N]
                                 [--render-node]

--render-node runs the launcher as on a machine with a GPU: in a mount namespace of its own
whose /dev holds a stand-in render node (an empty /dev/dri/renderD128; needs `unshare --mount`).

The window runs without a window manager, so Play's minimise leaves it in front and focused:
while the game runs, only the game's state quiets the page.
"""
import argparse
import hashlib
import http.server
import io
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MiB = 1024 * 1024
RATE = 20 * 1000 * 1000  # bytes a second of the paced download

MODES = {
    "default": {},
    "no-compositing": {"WEBKIT_DISABLE_COMPOSITING_MODE": "1", "WEBKIT_DISABLE_DMABUF_RENDERER": "1"},
}
# (state, which processes the goal counts, goal in % of one core)
STATES = [
    ("in front, idle", "all", 10.0),
    ("another window focused, idle", "all", 2.0),
    ("the game running", "all", 2.0),
    ("in front, downloading", "web", 25.0),
    ("another window focused, downloading", "web", 2.0),
]

GAME = """#!/bin/sh
sleep 600
"""


def small_build():
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("orvane.exe", GAME)
    return buf.getvalue()


class Feed:
    """The release feed: first a small build to install, then a large update served at RATE."""

    def __init__(self):
        self.small = small_build()
        self.large_size = RATE * 3600  # never finished while measured
        self.update = False
        self.downloads = 0
        feed = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *a):
                pass

            def do_GET(self):
                if self.path == "/api/releases/latest":
                    body = json.dumps(feed.manifest()).encode()
                    self.send_response(200)
                    self.send_header("Content-Type", "application/json")
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                elif self.path == "/files/small.zip":
                    self.send_response(200)
                    self.send_header("Content-Length", str(len(feed.small)))
                    self.end_headers()
                    self.wfile.write(feed.small)
                elif self.path == "/files/large.zip":
                    feed.downloads += 1
                    self.send_response(200)
                    self.send_header("Content-Length", str(feed.large_size))
                    self.end_headers()
                    feed.pace(self.wfile)
                else:
                    self.send_error(404)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def manifest(self):
        if self.update:
            build = {"file": "large.zip", "url": self.url("/files/large.zip"), "size": self.large_size,
                     "sha256": "0" * 64}
            version = "0.4.0"
        else:
            build = {"file": "small.zip", "url": self.url("/files/small.zip"), "size": len(self.small),
                     "sha256": hashlib.sha256(self.small).hexdigest()}
            version = "0.3.0"
        return {"version": version, "publishedAt": "2026-12-01T12:00:00Z", "game": {"windows-x86_64": build}}

    @staticmethod
    def pace(out):
        """Zeros at RATE in 64 KiB pieces until the reader goes away."""
        piece = bytes(64 * 1024)
        start, sent = time.monotonic(), 0
        try:
            while True:
                ahead = sent / RATE - (time.monotonic() - start)
                if ahead > 0:
                    time.sleep(ahead)
                out.write(piece)
                sent += len(piece)
        except OSError:
            pass

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


# Runs "$@" with /dev replaced by a tmpfs holding the usual nodes and a stand-in render node.
STAND_IN_RENDER_NODE = os.path.join(ROOT, "tests", "support", "stand_in_render_node.sh")


def launcher_argv(args, *flags):
    argv = [args.launcher, *flags]
    if args.render_node:
        argv = ["unshare", "--mount", "sh", STAND_IN_RENDER_NODE, *argv]
    return argv


def free_display():
    n = 140
    while os.path.exists(f"/tmp/.X11-unix/X{n}") or os.path.exists(f"/tmp/.X{n}-lock"):
        n += 1
    return f":{n}"


def children(pid):
    """Every descendant of pid, from /proc."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        parents.setdefault(ppid, []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        for child in parents.get(todo.pop(), []):
            out.append(child)
            todo.append(child)
    return out


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def cpu_ns(pid):
    """Time on a CPU of every thread of pid, in nanoseconds, by thread id."""
    out = {}
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return out
    for tid in tasks:
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                out[(pid, tid)] = int(f.read().split()[0])
        except OSError:
            pass
    return out


def window_processes(launcher):
    """The launcher and its web view processes (not the game it started)."""
    return [launcher] + [p for p in children(launcher) if comm(p).startswith("WebKit")]


def shares(launcher, seconds):
    """CPU share over the span, in % of one core: of the whole family and of the web process."""
    pids = window_processes(launcher)
    web = {p for p in pids if comm(p) == "WebKitWebProces"}

    def sample():
        total = {}
        for p in pids:
            total.update(cpu_ns(p))
        return total

    before, start = sample(), time.monotonic()
    time.sleep(seconds)
    after, wall = sample(), time.monotonic() - start
    used = {key: ns - before.get(key, 0) for key, ns in after.items()}
    to_share = lambda ns: 100.0 * ns / 1e9 / wall
    return {"all": to_share(sum(used.values())), "web": to_share(sum(v for (p, _), v in used.items() if p in web)),
            "launcher": to_share(sum(v for (p, _), v in used.items() if p == launcher))}


def x(display, *argv):
    return subprocess.run(list(argv), env=dict(os.environ, DISPLAY=display), capture_output=True, text=True).stdout


def wait_for(condition, limit, what):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        found = condition()
        if found:
            return found
        time.sleep(0.2)
    raise SystemExit(f"window_idle: {what} did not happen within {limit} s")


class Session:
    """One launcher window, with what it started; ended on leaving."""

    def __init__(self, args, display, env):
        self.args, self.display = args, display
        self.launcher = subprocess.Popen(launcher_argv(args), env=env, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL, start_new_session=True)
        self.other = None

    def __enter__(self):
        self.window = wait_for(lambda: x(self.display, "xdotool", "search", "--onlyvisible", "--name",
                                         "^Orvane$").split(), 120, "the launcher's window")[0]
        self.focus()
        return self

    def __exit__(self, *exc):
        if self.other and self.other.poll() is None:
            self.other.terminate()
            self.other.wait()
        if self.launcher.poll() is None:
            os.killpg(self.launcher.pid, signal.SIGTERM)  # the game too: it runs in this session
            try:
                self.launcher.wait(20)
            except subprocess.TimeoutExpired:
                os.killpg(self.launcher.pid, signal.SIGKILL)
                self.launcher.wait()

    def focus(self):
        x(self.display, "xdotool", "windowfocus", "--sync", self.window)

    def focus_other(self):
        if not self.other:
            self.other = subprocess.Popen(["xmessage", "-geometry", "+0+0", "-title", "orvane-bench-other",
                                           "another program"], env=dict(os.environ, DISPLAY=self.display),
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        other = wait_for(lambda: x(self.display, "xdotool", "search", "--onlyvisible", "--name",
                                   "^orvane-bench-other$").split(), 30, "the other window")[0]
        x(self.display, "xdotool", "windowfocus", "--sync", other)

    def press_main_button(self):
        # An arrow focuses the main button, Enter presses it.
        self.focus()
        x(self.display, "xdotool", "key", "--window", self.window, "--delay", "100", "Down", "Return")

    def measure(self, results, state):
        time.sleep(self.args.settle)
        got = shares(self.launcher.pid, self.args.seconds)
        results.setdefault(state, []).append(got)
        print(f"  {state}: {got['all']:.2f} % of one core (web process {got['web']:.2f} %, "
              f"launcher process {got['launcher']:.2f} %)", flush=True)


def run_mode(args, display, feed, mode, results):
    work = tempfile.mkdtemp(prefix="orvane-window-bench-")
    try:
        home = os.path.join(work, "home")
        os.makedirs(home)
        env = {k: v for k, v in os.environ.items()
               if k not in ("WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "SteamDeck", "SteamGameId", "APPIMAGE",
                            *MODES["no-compositing"])}
        env.update(DISPLAY=display, HOME=home, XDG_DATA_HOME=os.path.join(home, "xdg-data"),
                   XDG_CACHE_HOME=os.path.join(home, "xdg-cache"), XDG_CONFIG_HOME=os.path.join(home, "xdg-config"),
                   ORVANE_HOME=os.path.join(work, "data"), ORV_RELEASE_FEED=feed.url("/api/releases/latest"),
                   **MODES[mode])
        # The small build installed, so that the window offers Play.
        feed.update = False
        subprocess.run(launcher_argv(args, "--update"), env=env, stdout=subprocess.DEVNULL, check=True)
        with Session(args, display, env) as s:
            s.measure(results, "in front, idle")
            s.focus_other()
            s.measure(results, "another window focused, idle")
            s.press_main_button()
            wait_for(lambda: any(comm(p) == "orvane.exe" for p in children(s.launcher.pid)), 30, "the game's start")
            s.measure(results, "the game running")

        # Then a large update, downloaded at RATE.
        feed.update = True
        before = feed.downloads
        with Session(args, display, env) as s:
            time.sleep(3)  # the page asks the feed and offers the update
            s.press_main_button()
            wait_for(lambda: feed.downloads > before, 60, "the download's start")
            s.measure(results, "in front, downloading")
            s.focus_other()
            s.measure(results, "another window focused, downloading")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--launcher", default=os.path.join(ROOT, "build", "orvane-launcher"))
    ap.add_argument("--seconds", type=float, default=10.0)
    ap.add_argument("--settle", type=float, default=8.0,
                    help="seconds before each measurement, for the work a change of state brings to settle")
    ap.add_argument("--runs", type=int, default=1)
    ap.add_argument("--modes", default="default")
    ap.add_argument("--display", default=None, help="an X display to use instead of an own Xvfb")
    ap.add_argument("--render-node", action="store_true",
                    help="run the launcher with a stand-in GPU render node in a mount namespace of its own")
    args = ap.parse_args()
    modes = args.modes.split(",")
    if any(m not in MODES for m in modes):
        ap.error(f"modes are {', '.join(MODES)}")

    # Stopped from outside, it still ends what it started.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    display = args.display or free_display()
    xvfb = None
    feed = Feed()
    results = {m: {} for m in modes}
    try:
        if not args.display:
            xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_for(lambda: subprocess.run(["xdpyinfo"], env=dict(os.environ, DISPLAY=display),
                                            capture_output=True).returncode == 0, 30, "Xvfb " + display)
        for run in range(args.runs):
            for mode in modes:
                print(f"run {run + 1}, {mode} mode:", flush=True)
                run_mode(args, display, feed, mode, results[mode])
    finally:
        feed.stop()
        if xvfb:
            xvfb.terminate()
            xvfb.wait()

    met = True
    print(f"medians of {args.runs} run(s), % of one core:")
    for state, which, goal in STATES:
        cells = []
        for mode in modes:
            values = [r[which] for r in results[mode].get(state, [])]
            cells.append(f"{mode} {statistics.median(values):.2f}" if values else f"{mode} -")
        line = f"  {state} ({'web process' if which == 'web' else 'all processes'}): " + ", ".join(cells)
        if goal is not None and "default" in modes:
            values = [r[which] for r in results["default"].get(state, [])]
            ok = bool(values) and statistics.median(values) <= goal
            met &= ok
            line += f" (goal in the default mode: at most {goal:g} %{'' if ok else ', missed'})"
        print(line, flush=True)
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
