"""The property of property_esizes.py with its name as long as the read's
budget lets a few parts copy its 255 columns: the object's own columns and
the copies taken by three parts that each hold one vertex just fit into the
budget (40 bytes per input byte and 40 MiB). The control declares as many
columns with the same name bytes between them (255 properties of ESIZES 1).
Both have the same parts, vertices and triangles, and are padded to the same
size by a comment. Scale 1 is a 1 MB file."""
import os

WHAT = "a long property name with ESIZES 255 copied by a few parts, within the read budget"

COLUMNS = 255
PARTS = 3


def generate(kind, scale, folder):
    size = int(1_000_000 * scale)
    budget = 40 * size + (40 << 20)
    # The object's columns and one copy per part, each column's name plus
    # about 240 bytes of record and store.
    name_bytes = int(budget * 0.95 / ((PARTS + 1) * COLUMNS)) - 240
    name_bytes = min(name_bytes, size // 2)
    if kind == "crafted":
        names = ["p" * name_bytes]
        esizes = [str(COLUMNS)]
    else:
        per = name_bytes // COLUMNS
        names = [f"p{i:03d}" + "p" * (per - 4) for i in range(COLUMNS)]
        esizes = ["1"] * COLUMNS
    head = (
        "GOCAD TSurf 1\nHEADER {\nname:names\n}\n"
        f"PROPERTIES {' '.join(names)}\n"
        f"ESIZES {' '.join(esizes)}\n"
        f"NO_DATA_VALUES {' '.join(['-99'] * len(names))}\n"
    )
    values = " 0" * COLUMNS
    parts = []
    vertex = 0
    for p in range(PARTS):
        lines = ["TFACE\n"]
        for _ in range(3):
            vertex += 1
            lines.append(f"PVRTX {vertex} {vertex % 7} {vertex % 5} 0{values}\n")
        lines.append(f"TRGL {vertex - 2} {vertex - 1} {vertex}\n")
        parts.append("".join(lines))
    text = head + "".join(parts)
    pad = size - len(text) - len("END\n") - 2
    text += "#" + "x" * max(pad, 0) + "\n" + "END\n"
    os.makedirs(f"{folder}/m", exist_ok=True)
    with open(f"{folder}/m/names.ts", "w") as f:
        f.write(text)
    return (f"{len(text)} bytes, a {name_bytes}-byte name, {COLUMNS} columns, "
            f"{PARTS} parts, {vertex} vertices")
