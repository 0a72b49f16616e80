#!/usr/bin/env python3
"""Writes the seed archives of the unpack_zip and unpack_tar fuzz targets.

Usage: make_unpack_seeds.py   (writes into fuzz/corpus/unpack_zip and fuzz/corpus/unpack_tar)
The tar seeds are plain tar streams: the fuzz target compresses what is no gzip stream.
"""
import gzip
import io
import os
import struct
import tarfile
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
TRAP = "/tmp/orvane-fuzz-trap"
GAME = b"#!/bin/sh\necho game\n"


def zip_bytes(entries):
    """entries: (name bytes, data, method, flags, extra, external attributes)."""
    out = io.BytesIO()
    central = []
    for name, data, method, flags, extra, external in entries:
        body = data if method == 0 else zlib.compress(data, 9)[2:-4]
        crc = zlib.crc32(data)
        offset = out.tell()
        out.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, method, 0, 0x21, crc,
                              len(body), len(data), len(name), 0) + name + body)
        central.append(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x031E, 20, flags, method, 0, 0x21, crc,
                                   len(body), len(data), len(name), len(extra), 0, 0, 0, external, offset)
                       + name + extra)
    start = out.tell()
    for c in central:
        out.write(c)
    out.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), out.tell() - start, start, 0))
    return out.getvalue()


def entry(name, data=b"", method=0, flags=0, extra=b"", external=0o100644 << 16):
    return (name, data, method, flags, extra, external)


def tar_bytes(members, fmt=tarfile.PAX_FORMAT):
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w", format=fmt) as t:
        for name, kind, data, link, mode in members:
            info = tarfile.TarInfo(name)
            info.type, info.linkname, info.mode, info.mtime = kind, link, mode, 1_600_000_000
            if kind == tarfile.REGTYPE:
                info.size = len(data)
                t.addfile(info, io.BytesIO(data))
            else:
                t.addfile(info)
    raw = buf.getvalue().rstrip(b"\0")
    return raw + b"\0" * (-len(raw) % 512) + b"\0" * 1024


def member(name, data=b"", kind=tarfile.REGTYPE, link="", mode=0o644):
    return (name, kind, data, link, mode)


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    zips = os.path.join(HERE, "corpus", "unpack_zip")
    write(zips, "build.zip", zip_bytes([
        entry(b"orvane.exe", GAME),
        entry(b"saves/"),
        entry(b"data/level.txt", b"level one " * 20, method=8),
        entry(b"bin\\tool.txt", b"tool"),
    ]))
    write(zips, "names.zip", zip_bytes([
        entry(b"../up.txt", b"x"),
        entry(b"a/../../up2.txt", b"x"),
        entry(b"/root.txt", b"x"),
        entry(b"C:/drive.txt", b"x"),
        entry(b"\\\\server\\share\\unc.txt", b"x"),
        entry(b"nul\x00.txt", b"x"),
        entry(b"docs/../readme.txt", b"readme"),
        entry(b"./dot/./x.txt", b"dot"),
        entry(b"link", b"../outside", external=0o120777 << 16),
    ]))
    body = struct.pack("<BI", 1, zlib.crc32(b"raw.txt")) + "ünï.txt".encode()
    write(zips, "encodings.zip", zip_bytes([
        entry(b"caf\x82.txt", b"cp437"),
        entry("café.txt".encode(), b"utf8", flags=0x800),
        entry(b"raw.txt", b"field", extra=struct.pack("<HH", 0x7075, len(body)) + body),
    ]))
    z64 = io.BytesIO()
    with zipfile.ZipFile(z64, "w", allowZip64=True) as z:
        with z.open("big/orvane.exe", "w", force_zip64=True) as f:
            f.write(GAME)
    write(zips, "zip64.zip", z64.getvalue())

    tars = os.path.join(HERE, "corpus", "unpack_tar")
    write(tars, "build.tar", tar_bytes([
        member("orvane.exe", GAME, mode=0o755),
        member("locked", kind=tarfile.DIRTYPE, mode=0o555),
        member("locked/f.txt", b"in a read-only folder"),
        member("ro.txt", b"read-only", mode=0o444),
    ], fmt=tarfile.USTAR_FORMAT))
    write(tars, "links.tar", tar_bytes([
        member("v1/a.txt", b"A"),
        member("current", kind=tarfile.SYMTYPE, link="v1"),
        member("current/c.txt", b"C"),
        member("b.txt", kind=tarfile.LNKTYPE, link="v1/a.txt"),
        member("up", kind=tarfile.SYMTYPE, link="../.."),
        member("up/evil.txt", b"x"),
    ]))
    write(tars, "escape.tar", tar_bytes([
        member("trap", kind=tarfile.SYMTYPE, link=TRAP),
        member("trap/evil.txt", b"x"),
        member("h", kind=tarfile.LNKTYPE, link="../outside"),
        member("f.txt", kind=tarfile.SYMTYPE, link=TRAP + "/f.txt"),
        member("f.txt", b"replaced"),
        member("../x.txt", b"x"),
    ]))
    write(tars, "gnu-long.tar", tar_bytes([
        member("long/" + "n" * 120 + ".txt", b"long"),
        member("l" * 110, kind=tarfile.SYMTYPE, link="t" * 110),
    ], fmt=tarfile.GNU_FORMAT))
    write(tars, "small.tar.gz", gzip.compress(tar_bytes([member("orvane.exe", GAME)]), mtime=0))


if __name__ == "__main__":
    main()
