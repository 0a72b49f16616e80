"""Cross-checks the launcher's binary VDF code against python3-vdf.

read-all DIR COUNT        reads DIR/ours_N.vdf, writes the tree as DIR/ours_N.json and
                          python3-vdf's own bytes for it as DIR/ours_N.redump.vdf
write-samples DIR COUNT   writes DIR/sample_N.vdf (python3-vdf's bytes) and DIR/sample_N.json

Canonical JSON: a map is a list of [key, kind, value]; kinds are map, str, int32, float32 (the
four bytes in hex) and uint64.
"""
import json
import random
import struct
import sys

import vdf


def canon(tree):
    out = []
    for key, value in tree.items():
        if isinstance(value, dict):
            out.append([key, "map", canon(value)])
        elif isinstance(value, vdf.UINT_64):
            out.append([key, "uint64", int(value)])
        elif isinstance(value, str):
            out.append([key, "str", value])
        elif isinstance(value, float):
            out.append([key, "float32", struct.pack("<f", value).hex()])
        elif isinstance(value, int) and type(value) is int:
            out.append([key, "int32", value])
        else:
            raise TypeError("unexpected value %r" % (value,))
    return out


def load(data):
    return vdf.binary_loads(data, mapper=vdf.VDFDict, merge_duplicate_keys=False)


KEYS = ["", "0", "1", "2", "appid", "AppName", "Exe", "tags", "caf\u00e9", "\u65e5\u672c", "a b"]
TEXTS = ["", "Orvane", '"C:\\Games\\Orvane Launcher\\orvane.exe"', "--play", "\u00fc\u00df", "x" * 300]


def random_float(rng):
    while True:
        bits = rng.getrandbits(32)
        if (bits >> 23) & 0xFF != 0xFF or bits & 0x7FFFFF == 0:  # NaNs may change bits
            return struct.unpack("<f", struct.pack("<I", bits))[0]


def random_map(rng, depth):
    m = vdf.VDFDict()
    for _ in range(rng.randint(0, 6)):
        key = rng.choice(KEYS)
        kind = rng.choice(["map", "str", "int32", "float32", "uint64"] if depth < 4 else ["str", "int32"])
        if kind == "map":
            m[key] = random_map(rng, depth + 1)
        elif kind == "str":
            m[key] = rng.choice(TEXTS)
        elif kind == "int32":
            m[key] = rng.choice([0, 1, -1, 2**31 - 1, -(2**31), rng.randint(-(2**31), 2**31 - 1)])
        elif kind == "float32":
            m[key] = random_float(rng)
        else:
            m[key] = vdf.UINT_64(rng.choice([0, 2**64 - 1, rng.getrandbits(64)]))
    return m


def shortcuts_sample():
    entry = vdf.VDFDict()
    entry["appid"] = -1294967296
    entry["AppName"] = "Orvane"
    entry["Exe"] = '"/opt/Orvane/orvane.AppImage"'
    entry["LastPlayTime"] = 1700000000
    entry["tags"] = vdf.VDFDict([("0", "favorite")])
    shortcuts = vdf.VDFDict([("0", entry), ("0", vdf.VDFDict())])
    return vdf.VDFDict([("shortcuts", shortcuts)])


def main():
    mode = sys.argv[1]
    if mode == "read-all":
        folder, count = sys.argv[2], int(sys.argv[3])
        for n in range(count):
            with open("%s/ours_%d.vdf" % (folder, n), "rb") as f:
                tree = load(f.read())
            with open("%s/ours_%d.json" % (folder, n), "w") as f:
                json.dump(canon(tree), f)
            with open("%s/ours_%d.redump.vdf" % (folder, n), "wb") as f:
                f.write(vdf.binary_dumps(tree))
    elif mode == "write-samples":
        folder, count = sys.argv[2], int(sys.argv[3])
        rng = random.Random(20240611)
        trees = [shortcuts_sample()]
        while len(trees) < count:
            tree = random_map(rng, 0)
            if len(tree):  # python3-vdf writes nothing at all for an empty root
                trees.append(tree)
        for n, tree in enumerate(trees):
            with open("%s/sample_%d.vdf" % (folder, n), "wb") as f:
                f.write(vdf.binary_dumps(tree))
            with open("%s/sample_%d.json" % (folder, n), "w") as f:
                json.dump(canon(tree), f)
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
