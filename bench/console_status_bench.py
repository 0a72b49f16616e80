#!/usr/bin/env python3
"""Wall time of `orvane-launcher --status` against a local feed (goal: under 50 ms), beside
`curl -s FEED` against the same feed in the same run.

    python3 bench/console_status_bench.py --launcher build/orvane-launcher [--runs 30]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def timed(argv, env):
    start = time.perf_counter()
    subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return (time.perf_counter() - start) * 1000


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--launcher", default=os.path.join(ROOT, "build", "orvane-launcher"))
    ap.add_argument("--runs", type=int, default=30)
    args = ap.parse_args()
    feed_proc = subprocess.Popen([sys.executable, os.path.join(ROOT, "tools", "sample_feed.py")],
                                 stdout=subprocess.PIPE, text=True)
    try:
        feed = feed_proc.stdout.readline().strip()
        with tempfile.TemporaryDirectory() as home:
            env = dict(os.environ, ORVANE_HOME=home, ORV_RELEASE_FEED=feed)
            launcher, curl = [], []
            for _ in range(args.runs):  # alternate, so that both sides see the same machine
                launcher.append(timed([args.launcher, "--status"], env))
                curl.append(timed(["curl", "-s", feed], env))
        print(f"--status against a local feed: median {statistics.median(launcher):.1f} ms "
              f"(curl -s of the same feed: {statistics.median(curl):.1f} ms) over {args.runs} runs "
              f"(goal: under 50 ms)")
    finally:
        feed_proc.terminate()
        feed_proc.wait()


if __name__ == "__main__":
    main()
