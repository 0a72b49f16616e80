#!/usr/bin/env python3
"""Benchmarks of download + verify and of unpack + swap, each against its comparison
command in the same run. Figures go to standard output as a small table.

    cmake -S bench -B build-bench -G Ninja && cmake --build build-bench
    python3 bench/run_benchmarks.py --bin build-bench --work /tmp/orvane-bench [--runs 3] [--only download|unpack]

Needs about 6 GiB free in --work (a 1 GiB artifact, a 1 GiB build, its two archives and
the unpacked copies), and curl, tee, openssl, zip, tar, bsdtar and GNU time.

download: bench_download fetches a 1 GiB random artifact from a local sendfile server
  (download_artifact: .part file, SHA-256 while writing, size and digest check, rename)
  against `curl -s URL | tee FILE | openssl dgst -sha256` from the same server.
  Goal: at least 90 % of the pipeline's throughput, peak RSS under 64 MiB.
unpack: bench_unpack installs a 1 GiB build of many files (install_archive: unpack into
  game.new, check, swap) from a ZIP made by `zip` and a .tar.gz made by `tar`, against
  `bsdtar -xf ARCHIVE -C DIR`, also followed by `sync -f` as the launcher flushes the build.
  Goals: ZIP at most 0.5x of bsdtar + sync (entries inflated on every core), tar.gz at most
  1.1x of it.
Every run starts from an empty output folder after `sync`; the runs alternate, and the
median of each side is reported.
"""
import argparse
import hashlib
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

GIB = 1 << 30


def run_measured(argv, cwd=None):
    """Wall time in seconds and the peak RSS in MiB of the largest process of the command.

    GNU time measures, as a child forked from this script would count the script's own
    pages until its exec."""
    report = subprocess.run(["/usr/bin/time", "-f", "%e %M"] + argv, cwd=cwd, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    if report.returncode != 0:
        sys.exit(f"failed: {' '.join(argv)}\n{report.stderr}")
    elapsed, rss_kib = report.stderr.strip().splitlines()[-1].split()
    return float(elapsed), int(rss_kib) / 1024


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    subprocess.run(["sync"], check=True)


def make_artifact(path):
    if os.path.exists(path) and os.path.getsize(path) == GIB:
        return
    with open(path, "wb") as f:
        for _ in range(GIB // (64 << 20)):
            f.write(os.urandom(64 << 20))


def sha256_of(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while chunk := f.read(1 << 20):
            h.update(chunk)
    return h.hexdigest()


def bench_download(args, work):
    artifact = os.path.join(work, "artifact.bin")
    make_artifact(artifact)
    digest = sha256_of(artifact)
    server = subprocess.Popen([os.path.join(args.bin, "bench_download"), "serve", artifact], stdout=subprocess.PIPE, text=True)
    try:
        url = f"http://127.0.0.1:{server.stdout.readline().strip()}/artifact.bin"
        ours, theirs = [], []
        out = os.path.join(work, "download")
        for _ in range(args.runs):
            fresh(out)
            ours.append(run_measured([os.path.join(args.bin, "bench_download"), "fetch", url, str(GIB), digest, out]))
            fresh(out)
            theirs.append(run_measured(["bash", "-c", f"curl -s {url} | tee {out}/artifact.bin | openssl dgst -sha256"]))
        shutil.rmtree(out, ignore_errors=True)
    finally:
        server.kill()
        server.wait()
    report("download + verify 1 GiB", ours, theirs, "curl | tee | openssl", throughput=True)


def make_build(root):
    """About 1 GiB in 6,385 files (orvane.exe and 6,384 assets of 4 KiB to 512 KiB, about 167 KB on
    average) over three folder levels, part text-like, part random."""
    marker = os.path.join(root, ".complete")
    if os.path.exists(marker):
        return
    shutil.rmtree(root, ignore_errors=True)
    rng = random.Random(711)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(4000)]
    total, n = 0, 0
    os.makedirs(root)
    with open(os.path.join(root, "orvane.exe"), "wb") as f:
        f.write(b"#!/bin/sh\necho orvane\n")
    while total < GIB:
        folder = os.path.join(root, f"pack{n % 16:02d}", f"set{(n // 16) % 32:02d}")
        os.makedirs(folder, exist_ok=True)
        size = rng.choice([4096, 16384, 65536, 131072, 262144, 524288])
        if rng.random() < 0.5:
            text = b" ".join(rng.choice(words) for _ in range(size // 5 + 1))[:size]
            data = text
        else:
            data = os.urandom(size)
        with open(os.path.join(folder, f"asset{n:05d}.bin"), "wb") as f:
            f.write(data)
        total += size
        n += 1
    open(marker, "w").close()


def bench_unpack(args, work):
    src = os.path.join(work, "build")
    make_build(src)
    archives = {
        "zip": (os.path.join(work, "build.zip"), lambda out: ["zip", "-q", "-r", out, ".", "-x", ".complete"]),
        "tar.gz": (os.path.join(work, "build.tar.gz"), lambda out: ["tar", "--exclude=.complete", "-czf", out, "."]),
    }
    for kind, (path, command) in archives.items():
        if not os.path.exists(path):
            tmp = os.path.join(work, "partial." + kind)
            subprocess.run(command(tmp), cwd=src, check=True)
            os.rename(tmp, path)
        ours, theirs, synced = [], [], []
        home = os.path.join(work, "home")
        out = os.path.join(work, "bsdtar-out")
        for _ in range(args.runs):
            fresh(home)
            ours.append(run_measured([os.path.join(args.bin, "bench_unpack"), path, home]))
            fresh(out)
            theirs.append(run_measured(["bsdtar", "-xf", path, "-C", out]))
            # The launcher flushes the build to the disk before it counts; so does this one.
            fresh(out)
            synced.append(run_measured(["sh", "-c", 'bsdtar -xf "$1" -C "$2" && sync -f "$2"', "sh", path, out]))
        shutil.rmtree(home, ignore_errors=True)
        shutil.rmtree(out, ignore_errors=True)
        files = sum(len(f) for _, _, f in os.walk(src)) - 1
        report(f"unpack + swap {kind} ({files} files, {os.path.getsize(path) / GIB:.2f} GiB archive)", ours, theirs,
               "bsdtar -xf")
        t_synced = statistics.median(t for t, _ in synced)
        t_ours = statistics.median(t for t, _ in ours)
        print(f"  bsdtar -xf + sync -f median {t_synced:7.2f} s; time ratio {t_ours / t_synced:.2f}x")


def report(name, ours, theirs, other, throughput=False):
    t_ours = statistics.median(t for t, _ in ours)
    t_theirs = statistics.median(t for t, _ in theirs)
    rss_ours = max(r for _, r in ours)
    rss_theirs = max(r for _, r in theirs)
    print(f"{name}")
    print(f"  launcher   median {t_ours:7.2f} s  peak RSS {rss_ours:6.1f} MiB  runs {[round(t, 2) for t, _ in ours]}")
    print(f"  {other:<10} median {t_theirs:7.2f} s  peak RSS {rss_theirs:6.1f} MiB  runs {[round(t, 2) for t, _ in theirs]}")
    if throughput:
        print(f"  throughput {1024 / t_ours:7.0f} MiB/s vs {1024 / t_theirs:.0f} MiB/s: {100 * t_theirs / t_ours:.0f} % of the pipeline's")
    else:
        print(f"  time ratio {t_ours / t_theirs:.2f}x")
    sys.stdout.flush()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--bin", default="build-bench")
    p.add_argument("--work", default="/tmp/orvane-bench")
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--only", choices=["download", "unpack"])
    args = p.parse_args()
    args.bin = os.path.abspath(args.bin)
    os.makedirs(args.work, exist_ok=True)
    if args.only in (None, "download"):
        bench_download(args, args.work)
    if args.only in (None, "unpack"):
        bench_unpack(args, args.work)


if __name__ == "__main__":
    main()
