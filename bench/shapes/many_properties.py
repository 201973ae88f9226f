"""A TSurf declaring many properties of one component each, with a few
vertex lines carrying a value for each: a column and a name per property.
The control declares as many columns as the components of a few properties
(ESIZES 250), with the same name bytes, the same vertex lines and the same
size. Scale 1 is a 1 MB file."""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import _gocad  # noqa: E402

WHAT = "many one-component properties (control: as many columns from ESIZES 250)"

PER_PROPERTY = 250


def generate(kind, scale, folder):
    size = int(1_000_000 * scale)
    columns = size // 40 // PER_PROPERTY * PER_PROPERTY
    if kind == "crafted":
        names = [f"p{i:07d}" for i in range(columns)]
        sizes = ["1"] * columns
    else:
        count = columns // PER_PROPERTY
        names = [f"p{i:07d}" + "q" * (9 * (PER_PROPERTY - 1)) for i in range(count)]
        sizes = [str(PER_PROPERTY)] * count
    head = [f"GOCAD TSurf 1\nHEADER {{\nname:properties\n}}\nPROPERTIES {' '.join(names)}\n"
            f"ESIZES {' '.join(sizes)}\nNO_DATA_VALUES {' '.join(['0'] * len(names))}\nTFACE\n"]
    values = _gocad.vertex_values(columns)
    head += [f"PVRTX {v} {v % 2} {v // 2} 0{values}\n" for v in (1, 2, 3)]
    head.append("TRGL 1 2 3\n")
    text = _gocad.padded(head, size + columns * 8)
    _gocad.write_model(folder, "properties.ts", text)
    return f"{len(text)} bytes, {len(names)} properties, {columns} columns, 3 vertices"
