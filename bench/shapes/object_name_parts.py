"""Many parts of one TSurf whose HEADER gives it a long name: every part is a
member of the object's geometry and carries the object's name. The control
has the same lines with each part opener written as a comment of the same
length: one part. Scale 1 is a 1 MB file, a fifth of it the name."""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import _gocad  # noqa: E402

WHAT = "many parts of an object with a long name (control: the same lines in one part)"


def generate(kind, scale, folder):
    size = int(1_000_000 * scale)
    name = "n" * (size // 5)
    head = [f"GOCAD TSurf 1\nHEADER {{\nname:{name}\n}}\nTFACE\n"
            "VRTX 1 0 0 0\nVRTX 2 1 0 0\nVRTX 3 0 1 0\nTRGL 1 2 3\n"]
    part = ("TFACE\n" if kind == "crafted" else "#TFAC\n") + "TRGL 1 2 3\n"
    parts = (size - len(head[0]) - 64) // len(part)
    text = _gocad.padded(head + [part] * parts, size)
    _gocad.write_model(folder, "named.ts", text)
    return f"{len(text)} bytes, a {len(name)}-byte name, {parts + 1} parts"
