#!/usr/bin/env python3
"""Describes the status text in a picture of the window's status frame: how many lines of
text it holds, how many bright (text) pixels and how wide the text is, as "LINES PIXELS WIDTH".
The text is drawn light on the frame's dark glass; a star behind the glass is a dot, never a
line of text.

    status-text.py FRAME.png      (the status label's part of the frame: 260 x 38 pixels)
"""
import subprocess
import sys

out = subprocess.run(["convert", sys.argv[1], "-colorspace", "Gray", "-depth", "8", "gray:-"],
                     check=True, capture_output=True).stdout
size = subprocess.run(["identify", "-format", "%w %h", sys.argv[1]], check=True, capture_output=True, text=True).stdout
w, h = (int(v) for v in size.split())
bright = [[out[y * w + x] > 153 for x in range(w)] for y in range(h)]
rows = [sum(r) >= 10 for r in bright]   # a row through a line of text, not a star
lines, inside = 0, False
for r in rows:
    if r and not inside:
        lines += 1
    inside = r
columns = [x for x in range(w) if any(bright[y][x] for y in range(h) if rows[y])]
width = columns[-1] - columns[0] + 1 if columns else 0
print(lines, sum(map(sum, bright)), width)
