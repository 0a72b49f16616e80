#!/usr/bin/env python3
"""What one process with a costly command line adds to a swapping `orvane-launcher --update`:
the process works in a folder where `l0` starts a chain of 40 links, each link's target a
2,000-component `././…` path, and its command line is as many arguments `l0` as the system
takes (about 2 MB). Timed with it and without it, alternating. Goal: at most 1 s added.

    python3 bench/costly_arguments_bench.py --launcher build-bench/orvane/orvane-launcher [--runs 5]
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

LINKS = 40


def make_build(root, version):
    os.makedirs(os.path.join(root, "data"))
    with open(os.path.join(root, "orvane.exe"), "w") as f:
        f.write(f"#!/bin/sh\necho orvane {version}\n")
    for n in range(200):
        with open(os.path.join(root, "data", f"asset{n:03d}.bin"), "w") as f:
            f.write(f"{version} asset {n}\n")


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *a):
        pass


def serve(folder, archive):
    """The feed and the archive on 127.0.0.1, on a thread of this script."""
    data = open(archive, "rb").read()
    os.makedirs(os.path.join(folder, "files"))
    shutil.copy(archive, os.path.join(folder, "files", "build.zip"))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=folder))
    port = server.server_address[1]
    manifest = {"version": "2.0.0", "game": {"windows-x86_64": {
        "file": "build.zip", "url": f"http://127.0.0.1:{port}/files/build.zip", "size": len(data),
        "sha256": hashlib.sha256(data).hexdigest()}}}
    os.makedirs(os.path.join(folder, "api", "releases"))
    with open(os.path.join(folder, "api", "releases", "latest"), "w") as f:
        json.dump(manifest, f)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, f"http://127.0.0.1:{port}/api/releases/latest"


def make_links(folder):
    os.makedirs(folder)
    for i in range(LINKS):
        os.symlink("./" * 2000 + f"l{i + 1}", os.path.join(folder, f"l{i}"))


def start_costly(folder):
    """The process, with as many arguments `l0` as the system takes; ended by its id."""
    count = 700_000
    while True:
        try:
            return subprocess.Popen(["/bin/sh", "-c", "sleep 600", "sh"] + ["l0"] * count, cwd=folder,
                                    stdin=subprocess.DEVNULL)
        except OSError:  # E2BIG: fewer
            count = count * 9 // 10


def install_old(old, home):
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home)
    shutil.copytree(old, os.path.join(home, "game"))
    with open(os.path.join(home, "state.json"), "w") as f:
        f.write('{\n  "installedVersion": "1.0.0",\n  "installedFile": "old.zip"\n}')


def timed_update(launcher, home, feed):
    env = dict(os.environ, ORVANE_HOME=home, ORV_RELEASE_FEED=feed)
    start = time.perf_counter()
    r = subprocess.run([launcher, "--update"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    elapsed = time.perf_counter() - start
    if r.returncode != 0:
        sys.exit(f"--update failed: {r.stderr}")
    return elapsed


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--launcher", default="build-bench/orvane/orvane-launcher")
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    launcher = os.path.abspath(args.launcher)
    work = tempfile.mkdtemp(prefix="orvane-costly-arguments-")
    try:
        old, new = os.path.join(work, "old"), os.path.join(work, "new")
        make_build(old, "1.0.0")
        make_build(new, "2.0.0")
        archive = os.path.join(work, "build.zip")
        subprocess.run(["zip", "-q", "-r", archive, "."], cwd=new, check=True)
        server, feed = serve(os.path.join(work, "feed"), archive)
        home, links = os.path.join(work, "home"), os.path.join(work, "links")
        make_links(links)
        with_it, without = [], []
        for _ in range(args.runs):  # alternate, so that both sides see the same machine
            costly = start_costly(links)
            try:
                install_old(old, home)
                with_it.append(timed_update(launcher, home, feed))
            finally:
                costly.kill()
                costly.wait()
            install_old(old, home)
            without.append(timed_update(launcher, home, feed))
        server.shutdown()
        added = statistics.median(a - b for a, b in zip(with_it, without))
        print(f"swapping --update, over {args.runs} runs each:")
        print(f"  with the costly process  median {statistics.median(with_it):7.3f} s  runs {[round(t, 3) for t in with_it]}")
        print(f"  without it               median {statistics.median(without):7.3f} s  runs {[round(t, 3) for t in without]}")
        print(f"  added by the process     {added:+.3f} s, median of the pairs' differences (goal: at most 1 s)")
        return 0 if added <= 1.0 else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
