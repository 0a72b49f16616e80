#!/usr/bin/env python3
"""Writes hand-made archives for the unpacking tests: hostile names, broken data, links.

Usage: craft_archives.py OUT_DIR OUTSIDE_DIR
OUTSIDE_DIR is a folder the tests watch: no archive may write into it.
"""
import gzip
import io
import os
import struct
import sys
import tarfile
import zlib

GAME = b"#!/bin/sh\necho game\n"
DEEP = 1500


def zip_bytes(entries):
    """entries: dicts with name (bytes), data, method (0 or 8), flags, extra, crc, store_as."""
    out = io.BytesIO()
    central = []
    for e in entries:
        data = e.get("data", b"")
        method = e.get("method", 0)
        body = data if method == 0 else zlib.compress(data, 6)[2:-4]
        body = e.get("store_as", body)
        crc = e.get("crc", zlib.crc32(data))
        flags = e.get("flags", 0)
        name = e["name"]
        extra = e.get("extra", b"")
        offset = out.tell()
        out.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, method, 0, 0x21, crc,
                              len(body), len(data), len(name), 0))
        out.write(name)
        out.write(body)
        central.append(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x031E, 20, flags, method, 0, 0x21,
                                   crc, len(body), len(data), len(name), len(extra), 0, 0, 0,
                                   e.get("external", 0o100644 << 16), offset) + name + extra)
    cd_offset = out.tell()
    for c in central:
        out.write(c)
    cd_size = out.tell() - cd_offset
    out.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), cd_size, cd_offset, 0))
    return out.getvalue()


def unicode_path_field(raw_name, utf8_name, crc=None):
    body = struct.pack("<BI", 1, zlib.crc32(raw_name) if crc is None else crc) + utf8_name
    return struct.pack("<HH", 0x7075, len(body)) + body


def write(out_dir, name, data):
    with open(os.path.join(out_dir, name), "wb") as f:
        f.write(data)


def tar_gz(members):
    """members: (TarInfo, data or None)."""
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w", format=tarfile.PAX_FORMAT) as t:
        for info, data in members:
            if data is not None:
                info.size = len(data)
                t.addfile(info, io.BytesIO(data))
            else:
                t.addfile(info)
    return gzip.compress(buf.getvalue())


def member(name, data=b"", mode=0o644, mtime=1_600_000_000, kind=tarfile.REGTYPE, link=""):
    info = tarfile.TarInfo(name)
    info.mode = mode
    info.mtime = mtime
    info.type = kind
    info.linkname = link
    return info, (data if kind == tarfile.REGTYPE else None)


def main():
    out, outside = sys.argv[1], os.path.abspath(sys.argv[2])
    os.makedirs(out, exist_ok=True)

    # ZIP names that must be skipped, next to ones that must be written.
    write(out, "names.zip", zip_bytes([
        {"name": b"orvane.exe", "data": GAME},
        {"name": b"../evil1.txt", "data": b"x"},
        {"name": b"a/../../evil2.txt", "data": b"x"},
        {"name": b"/evil3.txt", "data": b"x"},
        {"name": b"\\evil4.txt", "data": b"x"},
        {"name": b"C:/evil5.txt", "data": b"x"},
        {"name": b"C:evil6.txt", "data": b"x"},
        {"name": b"..\\evil7.txt", "data": b"x"},
        {"name": b"sub\\..\\..\\evil8.txt", "data": b"x"},
        {"name": b"nul\x00/../../evil9.txt", "data": b"x"},
        {"name": b"evil\x00.txt", "data": b"x"},
        {"name": b"\\\\server\\share\\evil10.txt", "data": b"x"},
        {"name": b"docs/../readme.txt", "data": b"readme", "method": 8},
        {"name": b"./dot.txt", "data": b"dot"},
        {"name": b"saves/", "data": b""},
        {"name": b"config\\", "data": b""},
        {"name": b"bin\\tool.txt", "data": b"tool"},
        # A link entry is written as a plain file holding the link's text.
        {"name": b"link", "data": outside.encode(), "external": 0o120777 << 16},
    ]))
    # Names by the UTF-8 flag, code page 437 and the Unicode path field.
    write(out, "encodings.zip", zip_bytes([
        {"name": b"orvane.exe", "data": GAME},
        {"name": b"caf\x82.txt", "data": b"cp437"},
        {"name": "café-utf8.txt".encode(), "data": b"utf8", "flags": 0x800},
        {"name": b"raw-name.txt", "data": b"field", "extra": unicode_path_field(b"raw-name.txt", "ünï.txt".encode())},
    ]))
    # libzip refuses a name flagged as UTF-8 that is not.
    write(out, "bad-utf8.zip", zip_bytes([
        {"name": b"orvane.exe", "data": GAME},
        {"name": b"bad\xff.txt", "data": b"lossy", "flags": 0x800},
    ]))
    write(out, "unicode-mismatch.zip", zip_bytes([
        {"name": b"orvane.exe", "data": GAME},
        {"name": b"raw-name.txt", "data": b"x", "extra": unicode_path_field(b"raw-name.txt", b"other.txt", crc=1)},
    ]))
    # An encrypted entry fails the whole archive although its name would be skipped.
    write(out, "encrypted-skipped.zip", zip_bytes([
        {"name": b"orvane.exe", "data": GAME},
        {"name": b"../secret.txt", "data": b"0123456789ab" + b"secret", "flags": 0x1},
    ]))
    write(out, "method.zip", zip_bytes([
        {"name": b"orvane.exe", "data": GAME},
        {"name": b"x.txt", "data": b"xz", "method": 14},
    ]))
    write(out, "crc.zip", zip_bytes([
        {"name": b"orvane.exe", "data": GAME},
        {"name": b"c.txt", "data": b"checksum", "crc": 12345},
    ]))
    # An empty entry whose stored CRC-32 is not the one of no bytes.
    write(out, "empty-crc.zip", zip_bytes([
        {"name": b"orvane.exe", "data": GAME},
        {"name": b"empty.txt", "data": b"", "crc": 0x1234},
    ]))
    # Broken entries among good ones, for the comparison of sequential and parallel
    # unpacking: the error must be the earlier entry's, whatever fails first in time.
    def numbered(n, broken):
        entries = [{"name": b"orvane.exe", "data": GAME}]
        for i in range(1, n):
            data = bytes((i * 37 + j) % 251 for j in range(4096 * i))
            entries.append(dict({"name": b"f%d.bin" % i, "data": data, "method": 8}, **broken.get(i, {})))
        return entries
    wrong_crc = {"crc": 1}
    bad_method = {"method": 14}
    zero_crc = {"data": b"", "method": 0, "crc": 7}
    write(out, "broken-3-7.zip", zip_bytes(numbered(9, {2: wrong_crc, 6: bad_method})))
    write(out, "broken-3-7-late.zip", zip_bytes(numbered(9, {2: bad_method, 6: wrong_crc})))
    write(out, "broken-3-7-empty.zip", zip_bytes(numbered(9, {2: zero_crc, 6: {"store_as": b"\xff" * 64}})))
    # One name twice: the later entry wins, but the earlier one's damage still counts.
    write(out, "same-name.zip", zip_bytes([
        {"name": b"orvane.exe", "data": GAME},
        {"name": b"a.txt", "data": b"first" * 1000, "method": 8},
        {"name": b"a.txt", "data": b"second"},
    ]))
    write(out, "same-name-broken.zip", zip_bytes([
        {"name": b"orvane.exe", "data": GAME},
        {"name": b"a.txt", "data": b"first" * 1000, "method": 8, "crc": 1},
        {"name": b"a.txt", "data": b"second"},
    ]))
    # A file where a later entry needs a folder, and the other way round.
    write(out, "file-then-folder.zip", zip_bytes([
        {"name": b"orvane.exe", "data": GAME},
        {"name": b"a", "data": b"a file"},
        {"name": b"a/b.txt", "data": b"b"},
    ]))
    write(out, "folder-then-file.zip", zip_bytes([
        {"name": b"orvane.exe", "data": GAME},
        {"name": b"d/", "data": b""},
        {"name": b"d", "data": b"a file"},
    ]))
    payload = bytes(range(256)) * 64
    good = zlib.compress(payload, 6)[2:-4]
    broken = bytearray(good)
    for i in range(10, 60):
        broken[i] ^= 0x5A
    write(out, "deflate.zip", zip_bytes([
        {"name": b"orvane.exe", "data": GAME},
        {"name": b"d.bin", "data": payload, "method": 8, "store_as": bytes(broken)},
    ]))

    # Tar entries: ".." skipped, roots and drives dropped.
    write(out, "names.tar.gz", tar_gz([
        member("orvane.exe", GAME),
        member("../evil1.txt", b"x"),
        member("a/../../evil2.txt", b"x"),
        member("ok/../skipped.txt", b"x"),
        member("..\\evil3.txt", b"x"),
        member("/abs.txt", b"abs"),
        member("C:\\drive.txt", b"drive"),
        member("./dot.txt", b"dot"),
        member("sub\\inner.txt", b"inner"),
        member(".", kind=tarfile.DIRTYPE, mode=0o755),
    ]))
    # Links that lead outside fail the unpacking and write nothing there.
    write(out, "symlink-out.tar.gz", tar_gz([
        member("orvane.exe", GAME),
        member("out", kind=tarfile.SYMTYPE, link=outside),
        member("out/evil.txt", b"x"),
    ]))
    write(out, "symlink-out-deep.tar.gz", tar_gz([
        member("orvane.exe", GAME),
        member("out", kind=tarfile.SYMTYPE, link=outside),
        member("out/made/evil.txt", b"x"),
    ]))
    write(out, "symlink-up.tar.gz", tar_gz([
        member("orvane.exe", GAME),
        member("sub/up", kind=tarfile.SYMTYPE, link="../.."),
        member("sub/up/evil.txt", b"x"),
    ]))
    write(out, "symlink-folder.tar.gz", tar_gz([
        member("orvane.exe", GAME),
        member("out", kind=tarfile.SYMTYPE, link=outside),
        member("out", kind=tarfile.DIRTYPE, mode=0o555),
    ]))
    write(out, "symlink-backslash.tar.gz", tar_gz([
        member("orvane.exe", GAME),
        member("up", kind=tarfile.SYMTYPE, link="..\\.."),
        member("up/evil.txt", b"x"),
    ]))
    write(out, "hardlink-abs.tar.gz", tar_gz([
        member("orvane.exe", GAME),
        member("h", kind=tarfile.LNKTYPE, link=os.path.join(outside, "watched.txt")),
    ]))
    write(out, "hardlink-up.tar.gz", tar_gz([
        member("orvane.exe", GAME),
        member("h", kind=tarfile.LNKTYPE, link="../../" + os.path.basename(outside) + "/watched.txt"),
    ]))
    # An earlier link at a file's place is replaced, not written through.
    write(out, "replace-link.tar.gz", tar_gz([
        member("orvane.exe", GAME),
        member("f.txt", kind=tarfile.SYMTYPE, link=os.path.join(outside, "watched.txt")),
        member("f.txt", b"replaced"),
    ]))
    # Links that stay inside are fine.
    write(out, "links.tar.gz", tar_gz([
        member("orvane.exe", GAME),
        member("v1/a.txt", b"A"),
        member("current", kind=tarfile.SYMTYPE, link="v1"),
        member("current/c.txt", b"C"),
        member("b.txt", kind=tarfile.LNKTYPE, link="v1/a.txt"),
    ]))
    # The game's executable as a link: it must end at a file inside the build.
    for name, link, extra in [
        ("exe-link-abs", os.path.join(outside, "watched.txt"), []),
        ("exe-link-up", "../../" + os.path.basename(outside) + "/watched.txt", []),
        ("exe-link-folder", "bin", [member("bin/game.sh", GAME)]),
        ("exe-link-inside", "bin/game.sh", [member("bin/game.sh", GAME)]),
    ]:
        write(out, name + ".tar.gz", tar_gz(extra + [member("orvane.exe", kind=tarfile.SYMTYPE, link=link)]))
    # A file where a later entry needs a folder.
    write(out, "parent-file.tar.gz", tar_gz([
        member("orvane.exe", GAME),
        member("f", b"a file"),
        member("f/x.txt", b"x"),
    ]))
    # A build deeper than a desktop's limit of open files.
    write(out, "deep.tar.gz", tar_gz([
        member("orvane.exe", GAME),
        member("d/" * DEEP + "bottom.txt", b"bottom"),
    ]))
    # Modes and times; the read-only folder comes before its file and is applied last.
    long_name = "long/" + "n" * 150 + ".txt"
    write(out, "modes.tar.gz", tar_gz([
        member("orvane.exe", GAME, mode=0o755),
        member("locked", kind=tarfile.DIRTYPE, mode=0o555),
        member("locked/f.txt", b"in a read-only folder"),
        member("ro.txt", b"read-only", mode=0o444, mtime=1_000_000_000),
        member("zero.txt", b"zero time", mtime=0),
        member(long_name, b"long"),
        member("ünïcode.txt", b"pax name"),
    ]))
    # Data that ends early.
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.USTAR_FORMAT) as t:
        for info, data in [member("orvane.exe", GAME), member("big.bin", os.urandom(100_000))]:
            info.size = len(data)
            t.addfile(info, io.BytesIO(data))
    write(out, "truncated.tar.gz", gzip.compress(raw.getvalue()[:512 * 3 + 50_000]))
    write(out, "plain.tgz", raw.getvalue())
    # Damage inside the deflate data of a compressible archive. (A wrong gzip checksum
    # alone goes unseen: the tar reader stops at the end marker, before the trailer.)
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.USTAR_FORMAT) as t:
        for info, data in [member("orvane.exe", GAME), member("text.txt", b"lorem ipsum dolor sit amet " * 20000)]:
            info.size = len(data)
            t.addfile(info, io.BytesIO(data))
    gz = bytearray(gzip.compress(raw.getvalue()))
    for i in range(len(gz) // 2, len(gz) // 2 + 64):
        gz[i] ^= 0xA5
    write(out, "damaged.tgz", bytes(gz))
    # The second header's checksum is wrong: the reader warns and would skip it.
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.USTAR_FORMAT) as t:
        for info, data in [member("orvane.exe", GAME), member("a.txt", b"a"), member("b.txt", b"b")]:
            info.size = len(data)
            t.addfile(info, io.BytesIO(data))
    tar = bytearray(raw.getvalue())
    second = 512 * 2  # orvane.exe's header and one block of data
    tar[second + 148:second + 156] = b"0000000\0"
    write(out, "header-checksum.tar.gz", gzip.compress(bytes(tar)))
    # A name that is not text.
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.USTAR_FORMAT, encoding="latin-1") as t:
        info = tarfile.TarInfo("bad\xff.txt")
        info.size = 1
        t.addfile(info, io.BytesIO(b"x"))
    write(out, "badname.tar.gz", gzip.compress(raw.getvalue()))


if __name__ == "__main__":
    main()
