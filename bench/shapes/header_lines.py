"""A TSurf whose header (the lines before its first part opener or element
line) is a long run of short lines that no header step takes: comments and
lines of unknown keys. The control has the same lines after its part opener,
in the body. Scale 1 is a 1 MB file."""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import _gocad  # noqa: E402

WHAT = "a header of many short comment and unknown lines (control: the same lines in the body)"


def generate(kind, scale, folder):
    size = int(1_000_000 * scale)
    head = "GOCAD TSurf 1\nHEADER {\nname:lines\n}\n"
    face = "VRTX 1 0 0 0\nVRTX 2 1 0 0\nVRTX 3 0 1 0\nTRGL 1 2 3\n"
    pair = "#\nk v\n"
    count = (size - len(head) - len(face) - 64) // len(pair)
    if kind == "crafted":
        lines = [head] + [pair] * count + ["TFACE\n", face]
    else:
        lines = [head, "TFACE\n"] + [pair] * count + [face]
    text = _gocad.padded(lines, size)
    _gocad.write_model(folder, "lines.ts", text)
    return f"{len(text)} bytes, {2 * count} short lines"
