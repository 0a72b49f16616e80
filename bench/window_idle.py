#!/usr/bin/env python3
"""CPU share of the launcher's window with its web view processes (WebKitWebProcess,
WebKitNetworkProcess) over 10 s each in three states: in front, another window focused, and the
game running. The real binary and page under Xvfb (software rendering), against
tools/sample_feed.py; the game is the sample build's orvane.exe, left sleeping. Goal: under 2 %
of one core in the last two states; the first is printed for the record.

    python3 bench/window_idle.py --launcher build/orvane-launcher [--seconds 10] [--display :N]

The window runs without a window manager, so Play's minimise leaves it in front and focused:
while the game runs, only the game's state quiets the page.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GOAL = 2.0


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


def share(pids, seconds):
    """CPU share of these processes over the span, in % of one core."""
    def sample():
        total = {}
        for p in pids:
            total.update(cpu_ns(p))
        return total

    before, start = sample(), time.monotonic()
    time.sleep(seconds)
    after, wall = sample(), time.monotonic() - start
    used = sum(ns - before.get(key, 0) for key, ns in after.items())
    return 100.0 * used / 1e9 / wall


def x(display, *argv):
    return subprocess.run(list(argv), env=dict(os.environ, DISPLAY=display), capture_output=True, text=True).stdout


def wait_for(condition, limit, what):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        found = condition()
        if found:
            return found
        time.sleep(0.2)
    sys.exit(f"window_idle: {what} did not happen within {limit} s")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--launcher", default=os.path.join(ROOT, "build", "orvane-launcher"))
    ap.add_argument("--seconds", type=float, default=10.0)
    ap.add_argument("--settle", type=float, default=8.0,
                    help="seconds before each measurement, for the work a change of state brings to settle")
    ap.add_argument("--display", default=None, help="an X display to use instead of an own Xvfb")
    args = ap.parse_args()

    # Stopped from outside, it still ends what it started.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    display = args.display or free_display()
    started = []  # stopped at the end, last first
    work = tempfile.mkdtemp(prefix="orvane-window-bench-")
    try:
        if not args.display:
            xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            started.append(xvfb)
            wait_for(lambda: subprocess.run(["xdpyinfo"], env=dict(os.environ, DISPLAY=display),
                                            capture_output=True).returncode == 0, 30, "Xvfb " + display)
        feed = subprocess.Popen([sys.executable, os.path.join(ROOT, "tools", "sample_feed.py")],
                                stdout=subprocess.PIPE, text=True)
        started.append(feed)
        feed_url = feed.stdout.readline().strip()
        home = os.path.join(work, "home")
        env = {k: v for k, v in os.environ.items()
               if k not in ("WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "SteamDeck", "SteamGameId", "APPIMAGE")}
        env.update(DISPLAY=display, HOME=home, XDG_DATA_HOME=os.path.join(home, "xdg-data"),
                   XDG_CACHE_HOME=os.path.join(home, "xdg-cache"), XDG_CONFIG_HOME=os.path.join(home, "xdg-config"),
                   ORVANE_HOME=os.path.join(work, "data"), ORV_RELEASE_FEED=feed_url,
                   ORV_SAMPLE_RUN_SECONDS="600",
                   WEBKIT_DISABLE_COMPOSITING_MODE="1", WEBKIT_DISABLE_DMABUF_RENDERER="1")
        os.makedirs(home)
        # The latest build installed, so that the window offers Play.
        subprocess.run([args.launcher, "--update"], env=env, stdout=subprocess.DEVNULL, check=True)

        launcher = subprocess.Popen([args.launcher], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                    start_new_session=True)
        started.append(launcher)
        window = wait_for(lambda: x(display, "xdotool", "search", "--onlyvisible", "--name", "^Orvane$").split(),
                          120, "the launcher's window")[0]
        x(display, "xdotool", "windowfocus", "--sync", window)
        time.sleep(args.settle)  # the page loads and asks the feed
        print(f"the window in front: {share(window_processes(launcher.pid), args.seconds):.2f} % of one core "
              "(for the record)", flush=True)

        other = subprocess.Popen(["xmessage", "-title", "orvane-bench-other", "another program"],
                                 env=dict(os.environ, DISPLAY=display), stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        started.append(other)
        other_window = wait_for(lambda: x(display, "xdotool", "search", "--onlyvisible", "--name",
                                          "^orvane-bench-other$").split(), 30, "the other window")[0]
        x(display, "xdotool", "windowfocus", "--sync", other_window)
        time.sleep(args.settle)
        behind = share(window_processes(launcher.pid), args.seconds)
        print(f"another window focused: {behind:.2f} % of one core (goal: under {GOAL:g} %)", flush=True)
        other.terminate()
        other.wait()

        # Play through the page's keys: an arrow focuses the main button, Enter presses it.
        x(display, "xdotool", "windowfocus", "--sync", window)
        x(display, "xdotool", "key", "--window", window, "--delay", "100", "Down", "Return")
        wait_for(lambda: any(comm(p) == "orvane.exe" for p in children(launcher.pid)), 30, "the game's start")
        time.sleep(args.settle)
        running = share(window_processes(launcher.pid), args.seconds)
        print(f"the game running: {running:.2f} % of one core (goal: under {GOAL:g} %)", flush=True)
        return 0 if behind < GOAL and running < GOAL else 1
    finally:
        for p in reversed(started):
            if p.poll() is None:
                if p.args[0] == args.launcher:
                    # The game runs in the launcher's session: end it with the launcher.
                    os.killpg(p.pid, signal.SIGTERM)
                else:
                    p.terminate()
                try:
                    p.wait(20)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
