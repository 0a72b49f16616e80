#!/usr/bin/env python3
"""Screenshots of the launcher's window in its main states, into docs/screenshots/.

Runs the real launcher (build/orvane-launcher) on a virtual display of its own (Xvfb) against a
local release feed served from this script, and captures the window with ImageMagick's import.
Each state is reached the way a user gets there: a fresh data folder, a console --update, a
--play start, a failing feed, a Steam that is running. The same inputs give the same pictures,
byte for byte: the download stops at a fixed byte count at a steady pace, and its picture is
taken once the page, read as a screen reader reads it, shows exactly that. Nothing outside
temporary folders is touched; every program started here is stopped by its own id.

    python3 tools/screenshots.py [--launcher build/orvane-launcher] [--out docs/screenshots]
"""
import argparse
import hashlib
import http.server
import io
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WAIT = 120  # seconds: a loaded machine may take its time starting WebKit
SETTLE = 2.5  # seconds for the page's transitions to end before a capture

# The launcher reports its download every 256 KiB received. Sent a piece of that size at a time,
# each once the launcher holds every byte before it, the build is reported at each piece's end
# and last at the hold, however the chunks arrive.
PIECE = 256 << 10
# The last seconds come at a steady pace. The page's speed is the growth over its last 3 s of
# reports, timed by the launcher: 1.5 MB/s shows as 1.5 while the two reports that bound it are
# off by up to 90 ms, where 44.3 MB/s would turn into 44.4 at 3 ms.
PACE = 1.5 * (1 << 20)  # bytes a second
PACED = 5.0  # seconds, longer than the page's 3 s so that only the pace counts

# The game runs in the data folder's user/ until this tool lets it end (by an "end" file there),
# so that the page's checks are counted while it cannot yet have ended. The limit stops a game
# left behind by a tool that stopped.
GAME = """#!/bin/sh
echo "Orvane running"
touch running
i=0
while [ ! -e end ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i + 1)); done
rm -f running end
touch exited
exit 3
"""


# Prints the text of the page's element of the given id, read through the accessibility bus as a
# screen reader reads it (nothing when it is not there). Debian's own python3 has the bindings.
READ_TEXT = r"""
import sys
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib

def find(node, depth=0):
    if node is None or depth > 40:
        return None
    try:
        if (node.get_attributes() or {}).get("id") == sys.argv[1]:
            return node
        for i in range(node.get_child_count()):
            found = find(node.get_child_at_index(i), depth + 1)
            if found:
                return found
    except GLib.Error:
        pass  # a node that went away while it was read
    return None

node = find(Atspi.get_desktop(0))
try:
    if node is not None and "Text" in node.get_interfaces():
        print(Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node)), end="")
    elif node is not None:
        print(node.get_name(), end="")
except GLib.Error:
    pass
"""


def mb(size):
    """A size as the page shows it."""
    tenths = int(size * 10 / (1 << 20) + 0.5)
    return f"{tenths // 10}.{tenths % 10} MB"


def wait_for(condition, limit=WAIT, what="a condition", every=0.1):
    end = time.monotonic() + limit
    while not condition():
        if time.monotonic() > end:
            raise SystemExit(f"screenshots: gave up waiting for {what}")
        time.sleep(every)


def small_build(version):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("orvane.exe", GAME)
        z.writestr("data/readme.txt", f"Orvane {version}\n")
    return buf.getvalue()


class Feed:
    """The release feed and its files. What it offers changes between the states."""

    def __init__(self):
        self.lock = threading.Lock()
        self.manifest_requests = 0
        self.failing = False
        self.version = "0.3.0"
        self.launcher_version = None
        # The build: real bytes, or a large pretend size whose download stops part way.
        self.archive = small_build(self.version)
        self.pretend_size = None
        self.hold_at = 0
        self.received = lambda: 0  # what the launcher holds of the build it downloads
        self.held = threading.Event()
        self.release = threading.Event()

        feed = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *a):
                pass

            def do_GET(self):
                if self.path == "/api/releases/latest":
                    feed.serve_manifest(self)
                elif self.path.startswith("/files/"):
                    feed.serve_build(self)
                else:
                    self.send_error(404)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}/api/releases/latest"

    def requests(self):
        with self.lock:
            return self.manifest_requests

    def manifest(self):
        size = self.pretend_size or len(self.archive)
        sha = "0" * 64 if self.pretend_size else hashlib.sha256(self.archive).hexdigest()
        name = f"orvane-{self.version}-windows-x86_64.zip"
        m = {
            "version": self.version,
            "publishedAt": "2026-12-01T12:00:00Z",
            "game": {
                "windows-x86_64": {
                    "file": name,
                    "url": f"http://127.0.0.1:{self.port}/files/{name}",
                    "size": size,
                    "sha256": sha,
                }
            },
        }
        if self.launcher_version:
            installer = f"orvane-launcher-{self.launcher_version}-setup.exe"
            m["launcher"] = {
                "version": self.launcher_version,
                "files": {
                    "windows-x86_64-nsis": {
                        "file": installer,
                        "url": f"http://127.0.0.1:{self.port}/files/{installer}",
                        "size": 1,
                        "sha256": "0" * 64,
                    }
                },
            }
        return json.dumps(m).encode()

    def serve_manifest(self, h):
        with self.lock:
            self.manifest_requests += 1
        if self.failing:
            h.send_error(503, "Service Unavailable")
            return
        body = self.manifest()
        h.send_response(200)
        h.send_header("Content-Type", "application/json")
        h.send_header("Content-Length", str(len(body)))
        h.end_headers()
        h.wfile.write(body)

    def serve_build(self, h):
        if not self.pretend_size:
            h.send_response(200)
            h.send_header("Content-Length", str(len(self.archive)))
            h.end_headers()
            h.wfile.write(self.archive)
            return
        # Up to the hold, the last PACED seconds at PACE, then nothing until released: the
        # page keeps the progress and the speed it showed last.
        h.send_response(200)
        h.send_header("Content-Length", str(self.pretend_size))
        h.end_headers()
        piece = bytes(PIECE)
        paced_from = self.hold_at - int(PACE * PACED) // PIECE * PIECE
        sent = 0
        start = None
        try:
            while sent < self.hold_at:
                if sent >= paced_from:
                    start = start or time.monotonic()
                    time.sleep(max(0.0, start + (sent - paced_from) / PACE - time.monotonic()))
                h.wfile.write(piece)
                sent += PIECE
                wait_for(lambda: self.received() >= sent, what="the launcher to take the build's bytes",
                         every=0.001)
            self.held.set()
            self.release.wait()
        except OSError:
            pass

    def stop(self):
        self.release.set()
        self.server.shutdown()


class AccessibilityBus:
    """A session bus of the tool's own with the accessibility bus on it, as a desktop has them."""

    def __init__(self, home):
        os.makedirs(home, exist_ok=True)
        self.daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                       env=dict(os.environ, HOME=home), stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL)
        self.address = self.daemon.stdout.readline().decode().strip()
        if not self.address:
            self.daemon.kill()
            self.daemon.wait()
            raise SystemExit("screenshots: dbus-daemon gave no session bus")
        # Without a display it leaves the X server's root window alone.
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "XDG_RUNTIME_DIR")}
        env.update(DBUS_SESSION_BUS_ADDRESS=self.address, HOME=home)
        self.env = env
        self.launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=env,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def text(self, element_id):
        """The text the page's element shows, or None while there is none."""
        out = subprocess.run(["/usr/bin/python3", "-c", READ_TEXT, element_id], env=self.env,
                             capture_output=True, text=True)
        return out.stdout if out.returncode == 0 and out.stdout else None

    def wait_text(self, element_id, want):
        """Waits until the page's element shows `want`, exactly."""
        seen = [None]
        try:
            wait_for(lambda: seen.append(self.text(element_id)) or seen[-1] == want)
        except SystemExit:
            raise SystemExit(f'screenshots: #{element_id} shows "{seen[-1]}", not "{want}"') from None

    def stop(self):
        for proc in (self.launcher, self.daemon):
            proc.terminate()
            proc.wait()
        self.daemon.stdout.close()


class Launcher:
    """The launcher's window on our display, stopped (by its own id) when done."""

    def __init__(self, binary, env, args=()):
        self.env = env
        self.log = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([binary, *args], env=env, stdout=self.log, stderr=self.log)
        self.window = None
        wait_for(self.find_window, what="the launcher's window")

    def find_window(self):
        if self.proc.poll() is not None:
            self.log.seek(0)
            raise SystemExit("screenshots: the launcher ended early:\n" + self.log.read().decode(errors="replace"))
        out = subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid), "--name", "^Orvane$"],
            env=self.env, capture_output=True, text=True).stdout.split()
        self.window = out[0] if out else None
        return self.window is not None

    def keys(self, *names):
        subprocess.run(["xdotool", "key", "--window", self.window, "--delay", "150", *names], env=self.env, check=True)

    def capture(self, path):
        time.sleep(SETTLE)
        raw = path + ".raw.png"
        subprocess.run(["import", "-window", self.window, raw], env=self.env, check=True)
        # 256 colours without dithering look the same here and take a third of the room.
        subprocess.run(["convert", raw, "-strip", "+dither", "-colors", "256", "PNG8:" + path],
                       env=self.env, check=True)
        os.remove(raw)
        print(f"{os.path.relpath(path, ROOT)}: {os.path.getsize(path) // 1024} KB")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def start_display():
    n = 150
    while os.path.exists(f"/tmp/.X11-unix/X{n}") or os.path.exists(f"/tmp/.X{n}-lock"):
        n += 1
    display = f":{n}"
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    env = dict(os.environ, DISPLAY=display)
    wait_for(lambda: subprocess.run(["xdpyinfo"], env=env, capture_output=True).returncode == 0, 30, "Xvfb")
    return xvfb, display


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--launcher", default=os.path.join(ROOT, "build", "orvane-launcher"))
    parser.add_argument("--out", default=os.path.join(ROOT, "docs", "screenshots"))
    opts = parser.parse_args()
    for tool in ("Xvfb", "xdotool", "xdpyinfo", "import", "convert", "dbus-daemon",
                 "/usr/libexec/at-spi-bus-launcher", "/usr/bin/python3"):
        if not shutil.which(tool):
            raise SystemExit(f"screenshots: {tool} is missing (scripts/install-deps.sh installs it)")
    if not os.access(opts.launcher, os.X_OK):
        raise SystemExit(f"screenshots: no launcher at {opts.launcher} (scripts/build.sh builds it)")
    if not os.path.exists(os.path.join(ROOT, "node_modules", "@fontsource", "silkscreen")):
        print("screenshots: the page font is not in node_modules; the page may show a fallback font",
              file=sys.stderr)
    os.makedirs(opts.out, exist_ok=True)
    shot = lambda name: os.path.join(opts.out, name)

    tmp = tempfile.mkdtemp(prefix="orvane-shots-")
    xvfb, display = start_display()
    bus = AccessibilityBus(os.path.join(tmp, "home"))
    feed = Feed()
    steam_client = None
    running = []

    def env(data, home=None):
        home = home or os.path.join(tmp, "home")
        # WebKit in its default mode, as players run it.
        e = {k: v for k, v in os.environ.items()
             if k not in ("WAYLAND_DISPLAY", "SteamDeck", "SteamGameId", "APPIMAGE", "XDG_RUNTIME_DIR",
                          "WEBKIT_DISABLE_COMPOSITING_MODE", "WEBKIT_DISABLE_DMABUF_RENDERER")}
        e.update(DISPLAY=display, DBUS_SESSION_BUS_ADDRESS=bus.address, HOME=home,
                 ORVANE_HOME=os.path.join(tmp, data), ORV_RELEASE_FEED=feed.url,
                 XDG_DATA_HOME=os.path.join(home, "xdg-data"), XDG_CACHE_HOME=os.path.join(home, "xdg-cache"),
                 XDG_CONFIG_HOME=os.path.join(home, "xdg-config"))
        # The drift moves the background with the time since the window took the focus, which
        # no capture can hit exactly: GTK's "enable animations" off (the page's reduced motion)
        # holds it where it starts.
        settings = os.path.join(e["XDG_CONFIG_HOME"], "gtk-3.0", "settings.ini")
        os.makedirs(os.path.dirname(settings), exist_ok=True)
        with open(settings, "w") as f:
            f.write("[Settings]\ngtk-enable-animations=false\n")
        return e

    def open_window(data, args=(), home=None):
        before = feed.requests()
        launcher = Launcher(opts.launcher, env(data, home), args)
        running.append(launcher)
        wait_for(lambda: feed.requests() > before, what="the page's check")
        return launcher

    def close(launcher):
        launcher.stop()
        running.remove(launcher)

    try:
        # Nothing installed: the latest build is offered.
        feed.pretend_size = 1_288_490_189  # 1.2 GB
        w = open_window("fresh")
        w.capture(shot("install.png"))
        close(w)

        # Installing: --play on a fresh data folder starts the download at once.
        feed.hold_at = 563 << 20
        part = os.path.join(env("fresh")["ORVANE_HOME"], "downloads",
                            f"orvane-{feed.version}-windows-x86_64.zip.part")
        feed.received = lambda: os.path.getsize(part) if os.path.exists(part) else 0
        w = open_window("fresh", ["--play"])
        if not feed.held.wait(WAIT):
            raise SystemExit("screenshots: the download never reached its hold")
        shown = f"{mb(feed.hold_at)} of {mb(feed.pretend_size)} · {mb(PACE)}/s"
        bus.wait_text("progress-text", shown)
        w.capture(shot("downloading.png"))
        close(w)
        feed.release.set()

        # The check fails and nothing is installed.
        feed.failing = True
        w = open_window("offline")
        w.capture(shot("check-failed.png"))
        close(w)
        feed.failing = False

        # Installed and up to date: the build comes in through the console first.
        feed.pretend_size = None
        subprocess.run([opts.launcher, "--update"], env=env("installed"), check=True, stdout=subprocess.DEVNULL)
        w = open_window("installed")
        w.capture(shot("up-to-date.png"))
        close(w)

        # The game ran and closed with an error code.
        # The refresh follows the game's end within milliseconds: its checks are counted while
        # the game still runs, and only then is it let go.
        user = os.path.join(env("installed")["ORVANE_HOME"], "user")
        w = open_window("installed", ["--play"])
        wait_for(lambda: os.path.exists(os.path.join(user, "running")), what="the game's start")
        seen = feed.requests()
        open(os.path.join(user, "end"), "w").close()
        wait_for(lambda: os.path.exists(os.path.join(user, "exited")), what="the game's end")
        wait_for(lambda: feed.requests() > seen, what="the page's refresh after the game")
        w.capture(shot("game-closed.png"))
        close(w)

        # A newer game and a newer launcher.
        feed.version, feed.launcher_version, feed.pretend_size = "0.4.0", "0.2.0", 1_347_420_160
        w = open_window("installed")
        w.capture(shot("update.png"))
        close(w)
        feed.version, feed.launcher_version, feed.pretend_size = "0.3.0", None, None

        # Steam runs: the Steam button asks before closing it. A Steam folder with one account
        # under a home of its own, and a stand-in client process named "steam".
        steam_home = os.path.join(tmp, "steam-home")
        steam_dir = os.path.join(steam_home, ".local", "share", "Steam")
        os.makedirs(os.path.join(steam_dir, "userdata", "123"))
        os.makedirs(os.path.join(steam_dir, "bin"))
        os.makedirs(os.path.join(steam_home, ".steam"))
        os.symlink("../.local/share/Steam", os.path.join(steam_home, ".steam", "steam"))
        shutil.copy(shutil.which("sleep"), os.path.join(steam_dir, "bin", "steam"))
        steam_client = subprocess.Popen([os.path.join(steam_dir, "bin", "steam"), "60"])
        w = open_window("installed", home=steam_home)
        bus.wait_text("add-steam", "Add to Steam")
        # The arrow keys: Down to the main button, Up to the top bar, Left to its first button.
        w.keys("Down", "Down", "Up", *["Left"] * 7, "Return")
        bus.wait_text("add-steam", "Restart Steam and add")
        w.capture(shot("steam-confirm.png"))
        close(w)
    finally:
        for launcher in running:
            launcher.stop()
        if steam_client:
            steam_client.kill()
            steam_client.wait()
        feed.stop()
        bus.stop()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
