"""Many parts of one TSurf under a large HEADER block: every part is a member
of the object's geometry with the object's name and keyed properties (the
HEADER keys), and names three vertices of the first part, which it copies.
The control has the same lines with each part opener written as a comment of
the same length: one part with as many triangles. Scale 1 is a 1 MB file,
a fifth of it HEADER keys."""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import _gocad  # noqa: E402

WHAT = "many parts under a large HEADER block (control: the same lines in one part)"


def generate(kind, scale, folder):
    size = int(1_000_000 * scale)
    keys = size // 5 // 40
    head = ["GOCAD TSurf 1\nHEADER {\nname:parts\n"]
    head += [f"key{i:06d}:{'v' * 28}\n" for i in range(keys)]
    head.append("}\nTFACE\nVRTX 1 0 0 0\nVRTX 2 1 0 0\nVRTX 3 0 1 0\nTRGL 1 2 3\n")
    opener = "TFACE\n" if kind == "crafted" else "#TFAC\n"
    part = opener + "TRGL 1 2 3\n"
    parts = (size - sum(len(h) for h in head) - 64) // len(part)
    text = _gocad.padded(head + [part] * parts, size)
    _gocad.write_model(folder, "parts.ts", text)
    return f"{len(text)} bytes, {keys} HEADER keys, {parts + 1} parts, {parts + 1} triangles"
