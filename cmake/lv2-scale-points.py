#!/usr/bin/env python3
"""Gives every enumerated parameter in a generated LV2 dsp.ttl scale points in the
parameter's own range.

The generated description declares a choice parameter's range as 0..n-1 (the values the
plug-in accepts in patch:Set messages) but writes its scale points at i/(n-1), the
normalised values. A host that offers the scale points as a menu would then send 0.5 for
the second of three entries, which the plug-in reads as the first. Here the i-th scale
point of a parameter becomes minimum + i * (maximum - minimum) / (n - 1): 0, 1, ..., n-1
for a choice, 0 and 1 for a switch. Running it twice changes nothing.

    lv2-scale-points.py path/to/dsp.ttl
"""
import re
import sys


def number(text):
    return float(text.strip())


def fmt(value):
    return str(int(round(value))) if abs(value - round(value)) < 1e-9 else repr(value)


def fix_subject(block):
    if "lv2:scalePoint" not in block:
        return block
    lo = re.search(r"lv2:minimum\s+([-+0-9.eE]+)", block)
    hi = re.search(r"lv2:maximum\s+([-+0-9.eE]+)", block)
    if not lo or not hi:
        return block
    lo, hi = number(lo.group(1)), number(hi.group(1))
    values = list(re.finditer(r"(rdf:value\s+)([-+0-9.eE]+)(\s*;)", block))
    if len(values) < 2:
        return block
    step = (hi - lo) / (len(values) - 1)
    out, last = [], 0
    for i, m in enumerate(values):
        out.append(block[last:m.start(2)])
        out.append(fmt(lo + i * step))
        last = m.end(2)
    out.append(block[last:])
    return "".join(out)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: lv2-scale-points.py DSP_TTL")
    path = sys.argv[1]
    with open(path, encoding="utf-8") as f:
        text = f.read()
    # Subjects are separated by a blank line after their closing " .".
    fixed = "\n\n".join(fix_subject(block) for block in text.split("\n\n"))
    if fixed != text:
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            f.write(fixed)
        import os
        os.replace(path + ".tmp", path)


if __name__ == "__main__":
    main()
