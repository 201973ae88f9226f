"""One TSurf object whose PROPERTIES line declares columns with long names,
and many TFACE parts of one triangle each: every part holds a copy of the
object's columns, so a reader or writer that copies the column names into
each part holds them once per part. The control declares as many columns
with short names, padded to the same size by a comment. The names take half
the file and the parts the other half, at most as many parts as the GOCAD
reader's budget for part headers and columns admits (40 bytes a byte of the
file plus 40 MiB; about 500 bytes a part and 250 a column copy). Scale 1 is
a 1 MB file."""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import _gocad  # noqa: E402

WHAT = "a TSurf with long column names and many parts (control: short names, same parts)"

COLUMNS = 20


def part(p, values):
    v = 3 * p + 1
    return (f"TFACE\nVRTX {v} {p} 0 0{values}\nVRTX {v + 1} {p} 1 0{values}\n"
            f"VRTX {v + 2} {p} 0 1{values}\nTRGL {v} {v + 1} {v + 2}\n")


def generate(kind, scale, folder):
    size = int(1_000_000 * scale)
    per_name = size // 2 // COLUMNS
    budget = 40 * size + (40 << 20)
    values = _gocad.vertex_values(COLUMNS)
    by_budget = int(0.9 * budget / (500 + 250 * COLUMNS))
    by_size = (size - size // 2 - 1024) // len(part(10 * size, values))
    parts = min(by_budget, by_size)
    if kind == "crafted":
        names = [f"p{i:02d}" + "p" * (per_name - 3) for i in range(COLUMNS)]
    else:
        names = [f"p{i:02d}" for i in range(COLUMNS)]
    lines = [f"GOCAD TSurf 1\nHEADER {{\nname:columns\n}}\nPROPERTIES {' '.join(names)}\n"
             f"ESIZES {' '.join(['1'] * COLUMNS)}\n"
             f"NO_DATA_VALUES {' '.join(['-99'] * COLUMNS)}\n"]
    lines += [part(p, values) for p in range(parts)]
    text = _gocad.padded(lines, size)
    _gocad.write_model(folder, "columns.ts", text)
    return f"{len(text)} bytes, {COLUMNS} columns of {len(names[0])} bytes, {parts} parts"
