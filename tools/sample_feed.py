#!/usr/bin/env python3
"""A small local release feed: builds a sample game build and serves it with its manifest.

Prints the feed URL on the first line of standard output, then serves until killed.
The sample game is a shell script named orvane.exe that prints a line and exits. Every run
serves the same archive, byte for byte, and takes its temporary folder away when it ends.
"""
import functools
import hashlib
import http.server
import io
import json
import os
import shutil
import signal
import sys
import tempfile
import zipfile

VERSION = os.environ.get("ORV_SAMPLE_VERSION", "0.3.0")

GAME = """#!/bin/sh
echo "Orvane sample build {version} running in $(pwd)"
echo "this line goes to the error stream" >&2
sleep "${{ORV_SAMPLE_RUN_SECONDS:-2}}"
exit 0
""".format(version=VERSION)


def build_zip() -> bytes:
    # A fixed date for every entry: the same version is the same archive on every run.
    files = [
        ("orvane.exe", GAME),
        ("data/readme.txt", "Sample data file of the Orvane sample build.\n"),
        ("data/levels/level1.txt", "level one\n" * 200),
    ]
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in files:
            info = zipfile.ZipInfo(name, date_time=(2026, 12, 1, 12, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o600 << 16  # what writestr gives a bare name
            z.writestr(info, text)
    return buf.getvalue()


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *a):
        pass


def main() -> None:
    # Killed with SIGTERM (run.sh, the benchmarks), it still takes its folder away.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    root = tempfile.mkdtemp(prefix="orvane-feed-")
    try:
        serve(root)
    finally:
        shutil.rmtree(root, ignore_errors=True)


def serve(root: str) -> None:
    archive = build_zip()
    name = f"orvane-{VERSION}-windows-x86_64.zip"
    os.makedirs(os.path.join(root, "files"))
    with open(os.path.join(root, "files", name), "wb") as f:
        f.write(archive)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(QuietHandler, directory=root))
    port = server.server_address[1]
    manifest = {
        "version": VERSION,
        "commit": "sample",
        "publishedAt": "2026-12-01T12:00:00Z",
        "game": {
            "windows-x86_64": {
                "file": name,
                "url": f"http://127.0.0.1:{port}/files/{name}",
                "size": len(archive),
                "sha256": hashlib.sha256(archive).hexdigest(),
            }
        },
        "launcher": {"version": "0.1.711", "files": {}},
    }
    os.makedirs(os.path.join(root, "api", "releases"))
    with open(os.path.join(root, "api", "releases", "latest"), "w") as f:
        json.dump(manifest, f, indent=2)

    print(f"http://127.0.0.1:{port}/api/releases/latest", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
