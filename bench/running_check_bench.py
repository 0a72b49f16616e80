#!/usr/bin/env python3
"""The running-game check before the swap: a swapping `orvane-launcher --update` against a
local feed, over an installed build of 6,385 files, with other processes of this user running
and without them, alternating, in these cases:

- small: 2,000 small processes. Most are `sleep 600`; one in eight also has arguments; one in
  eight is a shell waiting in `read` with three absolute paths on its command line and three
  files open. Goal: they add at most 0.2 s.
- desktop: 300 processes shaped as desktop programs, `bench_running_check --hold`: each maps
  1,000 distinct one-page regions of 250 files (besides its own program and libraries) and
  holds 500 descriptors of them. Goal: they add at most 0.1 s.
- desktop-anonymous: 300 processes of the same size whose memory is no file's,
  `bench_running_check --hold-anonymous`: each has 1,000 one-page anonymous mappings of
  alternating protection (so that none merge) and 500 descriptors of /dev/null. Goal: they add
  at most 0.1 s.
- costly: one process working in a folder where `l0` starts a chain of 40 links, each link's
  target a 2,000-component `././…` path, with as many arguments `l0` as the system takes (about
  2 MB of command line). Goal: it adds at most 1 s.

None uses the build. The same run times the check alone (bench_running_check over the installed
build, the median of 21 calls) with and without them.

    python3 bench/running_check_bench.py --launcher build-bench/orvane/orvane-launcher \
        --check build-bench/bench_running_check [--runs 9] \
        [--cases small,desktop,desktop-anonymous,costly] \
        [--processes 2000] [--desktop-processes 300]
"""
import argparse
import functools
import hashlib
import http.server
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

FILES = 6385


def make_build(root, version):
    """orvane.exe and 6,384 small assets over two folder levels, as the unpack benchmark lays
    out its build, but of 1 to 4 KiB each: the check walks files, whatever their size."""
    os.makedirs(root)
    with open(os.path.join(root, "orvane.exe"), "w") as f:
        f.write(f"#!/bin/sh\necho orvane {version}\n")
    for n in range(FILES - 1):
        folder = os.path.join(root, f"pack{n % 16:02d}", f"set{(n // 16) % 32:02d}")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, f"asset{n:05d}.bin"), "wb") as f:
            f.write((f"{version} asset {n} ".encode() * 400)[: 1024 * (1 + n % 4)])


class Feed:
    """The feed and the build's archive on 127.0.0.1, on a thread of this script."""

    def __init__(self, folder, archive):
        data = open(archive, "rb").read()
        os.makedirs(os.path.join(folder, "files"))
        shutil.copy(archive, os.path.join(folder, "files", "build.zip"))
        handler = functools.partial(Quiet, directory=folder)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        port = self.server.server_address[1]
        manifest = {"version": "2.0.0", "game": {"windows-x86_64": {
            "file": "build.zip", "url": f"http://127.0.0.1:{port}/files/build.zip", "size": len(data),
            "sha256": hashlib.sha256(data).hexdigest()}}}
        os.makedirs(os.path.join(folder, "api", "releases"))
        with open(os.path.join(folder, "api", "releases", "latest"), "w") as f:
            json.dump(manifest, f)
        self.url = f"http://127.0.0.1:{port}/api/releases/latest"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *a):
        pass


def start_small(count, work):
    """The small processes, started here and ended by their ids."""
    files = []
    for i in range(3):
        path = os.path.join(work, f"held{i}.txt")
        open(path, "w").close()
        files.append(path)
    held = [os.open(p, os.O_RDONLY) for p in files]
    never_read, never_written = os.pipe()
    procs = []
    try:
        for i in range(count):
            if i % 8 == 1:
                argv = ["sleep", "600", "1", "2", "3"]
                procs.append(subprocess.Popen(argv, stdin=subprocess.DEVNULL))
            elif i % 8 == 2:
                argv = ["/bin/sh", "-c", "read line"] + ["sh"] + files
                procs.append(subprocess.Popen(argv, stdin=never_read, pass_fds=held))
            else:
                procs.append(subprocess.Popen(["sleep", "600"], stdin=subprocess.DEVNULL))
    finally:
        for fd in held + [never_read]:
            os.close(fd)
    return procs, [never_written]


DESKTOP_FILES = 250
DESKTOP_MAPPINGS = 1000
DESKTOP_DESCRIPTORS = 500


def make_desktop_files(folder):
    """The files the desktop-shaped processes map and hold: 32 KiB each, as a program's
    libraries, fonts and caches."""
    os.makedirs(folder, exist_ok=True)
    for n in range(DESKTOP_FILES):
        path = os.path.join(folder, f"libdesktop{n:03d}.so.1")
        if not os.path.exists(path):
            with open(path, "wb") as f:
                f.write(bytes([n % 256]) * 32768)


def start_desktop(count, work, check, anonymous=False):
    """The desktop-shaped processes, each waited for until it holds all of its mappings and
    descriptors: of files, or anonymous memory and /dev/null."""
    if anonymous:
        argv = [check, "--hold-anonymous", str(DESKTOP_MAPPINGS), str(DESKTOP_DESCRIPTORS)]
    else:
        folder = os.path.join(work, "desktop")
        make_desktop_files(folder)
        argv = [check, "--hold", folder, str(DESKTOP_MAPPINGS), str(DESKTOP_DESCRIPTORS)]
    procs = []
    try:
        for _ in range(count):
            procs.append(subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE))
        for p in procs:
            if p.stdout.readline() != b"ready\n":
                raise RuntimeError("a desktop-shaped process did not start")
            p.stdout.close()
    except BaseException:
        stop_processes(procs, [])
        raise
    return procs, []


COSTLY_LINKS = 40


def start_costly(work):
    """The process of a costly command line: each `l0` would lead through 40 links of 2,000
    components each."""
    folder = os.path.join(work, "links")
    if not os.path.isdir(folder):
        os.makedirs(folder)
        for i in range(COSTLY_LINKS):
            os.symlink("./" * 2000 + f"l{i + 1}", os.path.join(folder, f"l{i}"))
    count = 700_000
    while True:
        try:
            return [subprocess.Popen(["/bin/sh", "-c", "sleep 600", "sh"] + ["l0"] * count, cwd=folder,
                                     stdin=subprocess.DEVNULL)], []
        except OSError:  # E2BIG: fewer
            count = count * 9 // 10


def start_processes(case, count, work, check):
    if case == "desktop":
        return start_desktop(count, work, check)
    if case == "desktop-anonymous":
        return start_desktop(count, work, check, anonymous=True)
    if case == "costly":
        return start_costly(work)
    return start_small(count, work)


def stop_processes(procs, pipes):
    for p in procs:
        p.kill()
    for p in procs:
        p.wait()
        if p.stdout and not p.stdout.closed:
            p.stdout.close()
    for fd in pipes:
        os.close(fd)


def install_old(old, home):
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home)
    shutil.copytree(old, os.path.join(home, "game"))
    with open(os.path.join(home, "state.json"), "w") as f:
        f.write('{\n  "installedVersion": "1.0.0",\n  "installedFile": "old.zip"\n}')
    subprocess.run(["sync", "-f", home], check=True)


def timed_update(launcher, home, feed):
    env = dict(os.environ, ORVANE_HOME=home, ORV_RELEASE_FEED=feed)
    start = time.perf_counter()
    r = subprocess.run([launcher, "--update"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    elapsed = time.perf_counter() - start
    if r.returncode != 0:
        sys.exit(f"--update failed: {r.stderr}")
    with open(os.path.join(home, "game", "orvane.exe")) as f:
        if "2.0.0" not in f.read():
            sys.exit("--update did not swap the new build in")
    return elapsed


def check_alone(check, home):
    out = subprocess.run([check, os.path.join(home, "game"), "21"], check=True, capture_output=True, text=True).stdout
    median, slowest, state = out.split()
    if state != "free":
        sys.exit("the check found the build in use")
    return float(median), float(slowest)


CASES = {
    "small": ("small processes (sleep, sh)", 0.2),
    "desktop": ("desktop-shaped processes (1,000 mappings, 500 descriptors)", 0.1),
    "desktop-anonymous": ("desktop-shaped processes of anonymous memory (1,000 anonymous mappings, "
                          "500 descriptors of /dev/null)", 0.1),
    "costly": ("process with a costly command line (2 MB of `l0`, 40 links of 2,000 components)", 1.0),
}


def run_case(case, count, args, launcher, check, old, home, feed, work):
    """Alternating runs with and without the processes; True when the goal is met."""
    what, goal = CASES[case]
    install_old(old, home)
    alone_without = check_alone(check, home)
    without, with_them = [], []
    procs, pipes = start_processes(case, count, work, check)
    try:
        alone_with = check_alone(check, home)
        for _ in range(args.runs):  # alternate, so that both sides see the same machine
            install_old(old, home)
            with_them.append(timed_update(launcher, home, feed.url))
            stop_processes(procs, pipes)
            procs, pipes = [], []
            install_old(old, home)
            without.append(timed_update(launcher, home, feed.url))
            procs, pipes = start_processes(case, count, work, check)
    finally:
        stop_processes(procs, pipes)
    t_with, t_without = statistics.median(with_them), statistics.median(without)
    # Each pair ran back to back: the median of their differences minds the machine's drift.
    added = statistics.median(a - b for a, b in zip(with_them, without))
    print(f"swapping --update, {FILES} files installed, {count} {what}, over {args.runs} runs each:")
    print(f"  with the processes       median {t_with:6.3f} s  runs {[round(t, 3) for t in with_them]}")
    print(f"  without them             median {t_without:6.3f} s  runs {[round(t, 3) for t in without]}")
    print(f"  added by the processes   {added:+.3f} s, median of the pairs' differences (goal: at most {goal} s)")
    print(f"the check alone (median of 21 calls, slowest): with them {alone_with[0]:.1f} ms ({alone_with[1]:.1f}), "
          f"without {alone_without[0]:.1f} ms ({alone_without[1]:.1f})")
    sys.stdout.flush()
    return added <= goal


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--launcher", default="build-bench/orvane/orvane-launcher")
    ap.add_argument("--check", default="build-bench/bench_running_check")
    ap.add_argument("--runs", type=int, default=9)
    ap.add_argument("--cases", default="small,desktop,desktop-anonymous,costly")
    ap.add_argument("--processes", type=int, default=2000, help="small processes")
    ap.add_argument("--desktop-processes", type=int, default=300, help="desktop and desktop-anonymous processes")
    args = ap.parse_args()
    cases = args.cases.split(",")
    for case in cases:
        if case not in CASES:
            ap.error(f"unknown case {case}")
    launcher, check = os.path.abspath(args.launcher), os.path.abspath(args.check)
    work = tempfile.mkdtemp(prefix="orvane-running-check-")
    try:
        old, new = os.path.join(work, "old"), os.path.join(work, "new")
        make_build(old, "1.0.0")
        make_build(new, "2.0.0")
        archive = os.path.join(work, "build.zip")
        subprocess.run(["zip", "-q", "-r", archive, "."], cwd=new, check=True)
        feed = Feed(os.path.join(work, "feed"), archive)
        home = os.path.join(work, "home")
        met = True
        try:
            for case in cases:
                count = {"desktop": args.desktop_processes, "desktop-anonymous": args.desktop_processes,
                         "costly": 1}.get(case, args.processes)
                met = run_case(case, count, args, launcher, check, old, home, feed, work) and met
        finally:
            feed.server.shutdown()
        return 0 if met else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
