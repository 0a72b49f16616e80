#!/usr/bin/env python3
"""Prints the background's drift for ui/style.css: the ease-in-out path from scale 1.03 to 1.09
(and 1 % upwards) in STEPS equal steps, each keyframe placed where the smooth curve is halfway
to it and held until the next. The picture then changes only when it has moved by a step (at most
a pixel sideways at 1920 x 1080: 0.06 x 960 px / 60), and is never more than half a step off
the smooth path. Each change repaints the whole window: fewer steps cost less, larger ones show.

    python3 tools/drift_keyframes.py > keyframes.css

The keyframes set --drift-scale and --drift-rise, which the background and the panel's copy of
it turn into their places.
"""
STEPS = 60
SCALE_FROM, SCALE_TO, RISE = 1.03, 1.09, 1.0  # rise in % of the height


def bezier(u, p1, p2):
    return 3 * (1 - u) ** 2 * u * p1 + 3 * (1 - u) * u * u * p2 + u ** 3


def time_at(progress):
    """When ease-in-out, cubic-bezier(0.42, 0, 0.58, 1), reaches this progress."""
    lo, hi = 0.0, 1.0
    for _ in range(60):
        mid = (lo + hi) / 2
        if bezier(mid, 0.0, 1.0) < progress:
            lo = mid
        else:
            hi = mid
    return bezier((lo + hi) / 2, 0.42, 0.58)


def place(step):
    """The drift's custom properties at a step: the scale, and the rise in % of the height."""
    f = step / STEPS
    scale = SCALE_FROM + (SCALE_TO - SCALE_FROM) * f
    return f"--drift-scale: {scale:.4f}; --drift-rise: {RISE * f:.4f};"


def main():
    print("@keyframes drift {")
    for step in range(STEPS + 1):
        at = 0.0 if step == 0 else time_at((step - 0.5) / STEPS)
        print(f"  {at * 100:.3f}% {{ {place(step)} }}")
    print(f"  100% {{ {place(STEPS)} }}")
    print("}")


if __name__ == "__main__":
    main()
