"""One TSurf object with a long name and many TFACE parts of one triangle
each: every part of an object carries the object's name, so a reader or
writer that copies the name into each part holds it once per part. The
control has the same parts under a short name, padded to the same size by a
comment. The parts are as many as the GOCAD reader's budget for part
headers admits (a name of half the file, 40 bytes a byte of the file plus
40 MiB, most of it), so that a reader that charges the name to each part
still reads the file. The writers name their files after the object, and
no file system takes a name that long: the crafted conversion ends with
that error once the file is read and its parts made, so what it shows is
the cost of the read. Scale 1 is a 1 MB file."""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import _gocad  # noqa: E402

WHAT = "a TSurf with a long name and many parts (control: a short name, same parts)"


def generate(kind, scale, folder):
    size = int(1_000_000 * scale)
    name_bytes = size // 2
    budget = 40 * size + (40 << 20)
    parts = int(0.9 * budget / (name_bytes + 512))
    name = "n" * name_bytes if kind == "crafted" else "n"
    lines = [f"GOCAD TSurf 1\nHEADER {{\nname:{name}\n}}\n"]
    for p in range(parts):
        v = 3 * p + 1
        lines.append(f"TFACE\nVRTX {v} {p} 0 0\nVRTX {v + 1} {p} 1 0\nVRTX {v + 2} {p} 0 1\n"
                     f"TRGL {v} {v + 1} {v + 2}\n")
    text = _gocad.padded(lines, size)
    _gocad.write_model(folder, "parts.ts", text)
    return f"{len(text)} bytes, a name of {len(name)} bytes, {parts} parts"
