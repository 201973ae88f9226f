"""A TSurf with two property columns whose body is mostly ATOM lines (each a
new point at vertex 1's place, with its values) and REC lines (a row of
values without a point). The control has as many vertex lines of the same
length in their place. Scale 1 is a 1 MB file."""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import _gocad  # noqa: E402

WHAT = "many ATOM and REC lines (control: vertex lines of the same length)"


def generate(kind, scale, folder):
    size = int(1_000_000 * scale)
    head = ["GOCAD TSurf 1\nHEADER {\nname:atoms\n}\nPROPERTIES a b\nESIZES 1 1\n"
            "NO_DATA_VALUES -99 -99\nTFACE\nPVRTX 1 0 0 0 1 2\nPVRTX 2 1 0 0 1 2\n"
            "PVRTX 3 0 1 0 1 2\nTRGL 1 2 3\n"]
    lines = []
    n = 4
    total = len(head[0])
    while total < size - 200:
        if kind == "crafted":
            line = f"ATOM {n} 1 1 2\n" if n % 2 == 0 else f"REC {n} 0 1 2\n"
        else:
            line = f"PVRTX {n} 0 0 0 1 2\n"
        line = line[:-1] + " " * max(0, 24 - len(line)) + "\n"
        lines.append(line)
        total += len(line)
        n += 1
    text = _gocad.padded(head + lines, size)
    _gocad.write_model(folder, "atoms.ts", text)
    return f"{len(text)} bytes, {len(lines)} atom, record or vertex lines"
