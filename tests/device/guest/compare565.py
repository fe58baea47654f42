#!/usr/bin/env python3
"""compare565.py CAPTURE SCREENDUMP: both decoded by ImageMagick to 8-bit RGB,
reduced to RGB565 (top 5/6/5 bits), must match pixel for pixel and show
dispcheck's pattern (white, red, green, blue rectangles on the diagonal)."""

import subprocess
import sys

W, H = 1024, 768


def decode(path):
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True,
                         capture_output=True).stdout
    ident = subprocess.run(["identify", "-format", "%w %h", path], check=True,
                           capture_output=True, text=True).stdout.split()
    if [int(x) for x in ident] != [W, H] or len(raw) != W * H * 3:
        sys.exit(f"{path}: {ident} and {len(raw)} bytes, expected {W}x{H}")
    return raw


def to565(raw, i):
    r, g, b = raw[3 * i], raw[3 * i + 1], raw[3 * i + 2]
    return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)


def main():
    cap, dump = decode(sys.argv[1]), decode(sys.argv[2])
    bad = []
    for i in range(W * H):
        a, b = to565(cap, i), to565(dump, i)
        if a != b:
            bad.append((i % W, i // W, a, b))
    # dispcheck's pattern at the rectangles' centres and the background.
    expect = {(10, 10): 0xFFFF, (W * 2 // 8, H * 2 // 8): 0xF800,
              (W * 4 // 8, H * 4 // 8): 0x07E0, (W * 6 // 8, H * 6 // 8): 0x001F,
              (W - 10, 10): 0xFFFF, (10, H - 10): 0xFFFF}
    for (x, y), v in expect.items():
        got = to565(dump, y * W + x)
        if got != v:
            print(f"screen at ({x},{y}) is {got:#06x}, pattern says {v:#06x}")
            bad.append((x, y, got, v))
        got = to565(cap, y * W + x)
        if got != v:
            print(f"capture at ({x},{y}) is {got:#06x}, pattern says {v:#06x}")
    if bad:
        print(f"{len(bad)} pixels differ; first: " +
              ", ".join(f"({x},{y}) capture {a:#06x} screen {b:#06x}" for x, y, a, b in bad[:5]))
        return 1
    print(f"capture equals the screen: {W}x{H} pixels in RGB565")
    return 0


if __name__ == "__main__":
    sys.exit(main())
