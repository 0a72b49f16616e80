#!/usr/bin/python3
"""Reads one element's text of the launcher's page from outside, through the accessibility bus
(AT-SPI), as a screen reader would: prints "<seconds> <text>" each time the text changes, the
seconds on the machine's monotonic clock (CLOCK_MONOTONIC, as std::chrono::steady_clock).

    page_text.py ELEMENT_ID [--every SECONDS] [--for SECONDS]

Runs until it is stopped or the time is up; an element not (yet) there reads as nothing.
"""
import argparse
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def find(node, element_id, depth=0):
    if node is None or depth > 40:
        return None
    try:
        if (node.get_attributes() or {}).get("id") == element_id:
            return node
        for i in range(node.get_child_count()):
            found = find(node.get_child_at_index(i), element_id, depth + 1)
            if found:
                return found
    except gi.repository.GLib.Error:
        pass  # a node that went away while it was read
    return None


def text_of(node):
    try:
        if "Text" not in node.get_interfaces():
            return node.get_name()
        return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))
    except gi.repository.GLib.Error:
        return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("element_id")
    ap.add_argument("--every", type=float, default=0.1)
    ap.add_argument("--for", dest="limit", type=float, default=600.0)
    args = ap.parse_args()
    end = time.monotonic() + args.limit
    node, last = None, None
    while time.monotonic() < end:
        if node is None:
            node = find(Atspi.get_desktop(0), args.element_id)
        text = text_of(node) if node is not None else None
        if node is not None and text is None:
            node = None  # gone: looked for again
        if text != last and text is not None:
            print(f"{time.monotonic():.3f} {text}", flush=True)
            last = text
        time.sleep(args.every)
    return 0


if __name__ == "__main__":
    sys.exit(main())
