#!/usr/bin/env python3
"""Fails when an #include in src/ runs against the layer order of the folders.

common <- platform <- net <- app <- {release, install, steam, pad} <- commands <- {main, shell}:
a folder includes only its own files and folders below it; the feature folders do not include
each other, except install/ using release/'s manifest records.
"""
import pathlib
import re
import sys

RANK = {"common": 0, "platform": 1, "net": 2, "app": 3,
        "release": 4, "install": 4, "steam": 4, "pad": 4,
        "commands": 5, "main": 6, "shell": 6}
ALLOWED_SIDEWAYS = {("install", "release")}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(path: pathlib.Path, src: pathlib.Path) -> str:
    rel = path.relative_to(src)
    return "main" if len(rel.parts) == 1 else rel.parts[0]


def main() -> int:
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent / "src")
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in {".cpp", ".hpp", ".h"}:
            continue
        here = folder_of(path, src)
        if here not in RANK:
            faults.append(f"{path.relative_to(src)}: folder {here} has no place in the layer order")
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m or "/" not in m.group(1):
                continue
            there = m.group(1).split("/")[0]
            if there == here or there not in RANK:
                continue
            if RANK[there] < RANK[here] or (here, there) in ALLOWED_SIDEWAYS:
                continue
            faults.append(f"{path.relative_to(src)}:{number}: {here}/ includes {m.group(1)}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
