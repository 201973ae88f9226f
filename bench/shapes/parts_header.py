"""Many parts of one TSurf under a large HEADER block: every part is a member
of the object's geometry with the object's name and keyed properties (the
HEADER keys), and names three vertices of the first part, which it copies.
The control has the same parts, with the HEADER keys written as comments of
the same length before the block: what the keys cost over the parts is the
difference. (Many parts against one part of as many triangles is the shape
small_parts.) Scale 1 is a 1 MB file, a fifth of it HEADER keys."""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import _gocad  # noqa: E402

WHAT = "many parts under a large HEADER block (control: the keys as comments, same parts)"


def generate(kind, scale, folder):
    size = int(1_000_000 * scale)
    keys = size // 5 // 40
    lines = [f"{'k' if kind == 'crafted' else '#'}ey{i:06d}:{'v' * 28}\n" for i in range(keys)]
    head = ["GOCAD TSurf 1\n"]
    if kind == "crafted":
        head += ["HEADER {\nname:parts\n"] + lines + ["}\n"]
    else:
        head += lines + ["HEADER {\nname:parts\n}\n"]
    head.append("TFACE\nVRTX 1 0 0 0\nVRTX 2 1 0 0\nVRTX 3 0 1 0\nTRGL 1 2 3\n")
    part = "TFACE\nTRGL 1 2 3\n"
    text, parts = _gocad.repeated(head, part, size)
    _gocad.write_model(folder, "parts.ts", text)
    return f"{len(text)} bytes, {keys} HEADER keys, {parts + 1} parts, {parts + 1} triangles"
