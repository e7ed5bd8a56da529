#!/usr/bin/env python3
"""Writes the patient manager's small icons (our own drawings) as PNG files."""
import math, os, struct, zlib, sys

def png(path, w, h, pixel):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(w)) for y in range(h))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))

CLEAR = (0, 0, 0, 0)

def disc(cx, cy, r, colour):
    return lambda x, y: colour if (x - cx) ** 2 + (y - cy) ** 2 <= r * r else None

def layered(*layers):
    def pixel(x, y):
        for layer in layers:
            c = layer(x, y)
            if c is not None:
                return c
        return CLEAR
    return pixel

def implant_bar(side, n, cx, cy, radius):
    """The implant of position n on a side as a bar in a head of that centre and radius: the
    bar of the implant-position icons, which the report's head pictures repeat."""
    angle = math.radians(-60 + 24 * n)
    bx = cx + (12.5 if side == "right" else -11.5) / 29.0 * radius
    by = cy - 1.5 / 29.0 * radius
    half_length, half_width = 10.0 / 29.0 * radius, 2.0 / 29.0 * radius
    def bar(x, y):
        dx, dy = x - bx, y - by
        along = dx * math.cos(angle) + dy * math.sin(angle)
        across = -dx * math.sin(angle) + dy * math.cos(angle)
        return (200, 60, 60, 255) if abs(along) <= half_length and abs(across) <= half_width else None
    return bar

def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    # host connected: green disc with a white bar; disconnected: grey ring with a red cross
    png(os.path.join(out, "haldenHostConnected.png"), 20, 20,
        layered(lambda x, y: (255, 255, 255, 255) if 5 <= x <= 14 and 9 <= y <= 10 else None, disc(9.5, 9.5, 9, (40, 160, 60, 255))))
    png(os.path.join(out, "haldenHostDisconnected.png"), 20, 20,
        layered(lambda x, y: (200, 40, 40, 255) if abs(x - y) <= 1 or abs(x + y - 19) <= 1 else None,
                lambda x, y: (130, 130, 130, 255) if 7 <= math.hypot(x - 9.5, y - 9.5) <= 9 else None))
    # open: a folder shape
    png(os.path.join(out, "openPatientSmallIcon.png"), 20, 20,
        layered(lambda x, y: (230, 170, 40, 255) if (2 <= x <= 17 and 6 <= y <= 16) or (2 <= x <= 8 and 4 <= y <= 6) else None))
    # connect: two linked rings
    png(os.path.join(out, "connectIcon.png"), 48, 48,
        layered(lambda x, y: (40, 110, 200, 255) if 8 <= math.hypot(x - 17, y - 24) <= 12 else None,
                lambda x, y: (40, 110, 200, 255) if 8 <= math.hypot(x - 31, y - 24) <= 12 else None))
    # implant positions: a head outline, the implant as a bar at one of six angles on the chosen side
    for side in ("left", "right"):
        for n in range(6):
            png(os.path.join(out, "implantlocIcons", "implantlocation_%s_%d.png" % (side, n)), 64, 64,
                layered(implant_bar(side, n, 31.5, 31.5, 29),
                        lambda x, y: (90, 90, 90, 255) if 26 <= math.hypot(x - 31.5, y - 31.5) <= 29 else None))
    # consent refused: a red disc with a white cross
    png(os.path.join(out, "invalid.png"), 20, 20,
        layered(lambda x, y: (255, 255, 255, 255) if (abs(x - y) <= 1 or abs(x + y - 19) <= 1) and 4 <= x <= 15 else None,
                disc(9.5, 9.5, 9, (200, 40, 40, 255))))


if __name__ == "__main__":
    main()
