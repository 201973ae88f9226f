"""Many parts of a TSurf with 255 property columns, each part a single
triangle on the first part's three vertices: every part copies the three
vertices, and would copy their 255 values (6 KB for 17 bytes of text) if the
reader kept columns that no writer reads; it keeps only the texture columns,
so the copies carry points alone, as in small_parts. The control has the
same lines with each part opener written as a comment of the same length:
one part with as many triangles and no copies. Scale 1 is a 1 MB file."""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import _gocad  # noqa: E402

WHAT = "many one-triangle parts copying vertices with 255 columns (control: one part)"

COLUMNS = 255


def generate(kind, scale, folder):
    size = int(1_000_000 * scale)
    values = _gocad.vertex_values(COLUMNS)
    head = [f"GOCAD TSurf 1\nHEADER {{\nname:copies\n}}\nPROPERTIES p\nESIZES {COLUMNS}\n"
            "NO_DATA_VALUES -99\nTFACE\n"]
    head += [f"PVRTX {v} {v % 2} {v // 2} 0{values}\n" for v in (1, 2, 3)]
    head.append("TRGL 1 2 3\n")
    opener = "TFACE\n" if kind == "crafted" else "#TFAC\n"
    part = opener + "TRGL 1 2 3\n"
    text, parts = _gocad.repeated(head, part, size)
    _gocad.write_model(folder, "copies.ts", text)
    return f"{len(text)} bytes, {COLUMNS} columns, {parts + 1} parts, {parts + 1} triangles"
