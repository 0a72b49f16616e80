#!/usr/bin/env python3
"""A small local release feed: builds a sample game build and serves it with its manifest.

Prints the feed URL on the first line of standard output, then serves until killed.
The sample game is a shell script named orvane.exe that prints a line and exits.
"""
import functools
import hashlib
import http.server
import io
import json
import os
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
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("orvane.exe", GAME)
        z.writestr("data/readme.txt", "Sample data file of the Orvane sample build.\n")
        z.writestr("data/levels/level1.txt", "level one\n" * 200)
    return buf.getvalue()


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *a):
        pass


def main() -> None:
    root = tempfile.mkdtemp(prefix="orvane-feed-")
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
