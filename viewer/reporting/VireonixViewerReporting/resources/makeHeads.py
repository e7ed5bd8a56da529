#!/usr/bin/env python3
"""Writes the report's head pictures with the implant (our own drawings): for each side and
position the implant-position icon's bar, on a head seen from above with the nose at the top."""
import os, sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "VireonixViewer",
                                "VireonixViewerGUI", "VireonixViewerPatientManager", "resources"))
from makeIcons import implant_bar, layered, png

SIZE, CX, CY, RX, RY = 120, 60.0, 60.0, 48.0, 56.0

def outline(x, y):
    r = ((x - CX) / RX) ** 2 + ((y - CY) / RY) ** 2
    if 0.90 <= r <= 1.0 or (55 <= x <= 65 and 2 <= y <= 6):
        return (90, 90, 90, 255)
    return (245, 235, 225, 255) if r < 0.90 else None

out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "Reporting")
for side in ("left", "right"):
    for n in range(6):
        # The icon's circle of radius 29 becomes the head's width; the bar keeps its place and angle.
        png(os.path.join(out, "headwithimplant_Page_%d_%s.png" % (n + 1, side)), SIZE, SIZE,
            layered(implant_bar(side, n, CX, CY, RX), outline))
