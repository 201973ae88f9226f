"""One TSurf property with a long name and ESIZES 255: every one of its 255
columns is named after it ("name", "name_1" ... "name_254"), so the file
states the name once and the columns would hold it 255 times. The control
declares as many columns with the same name bytes between them: 255
properties of ESIZES 1, each named with a 255th of the bytes. Both have the
same vertex lines (one value per column) and triangles. Scale 1 is a 1 MB
file, half of it the name."""

import os

WHAT = "a TSurf property with a long name and ESIZES 255 (control: 255 properties, same name bytes)"

COLUMNS = 255


def generate(kind, scale, folder):
    size = int(1_000_000 * scale)
    name_bytes = size // 2
    if kind == "crafted":
        names = ["p" * name_bytes]
        esizes = [str(COLUMNS)]
    else:
        per = name_bytes // COLUMNS
        names = [f"p{i:03d}" + "p" * (per - 4) for i in range(COLUMNS)]
        esizes = ["1"] * COLUMNS
    head = (
        "GOCAD TSurf 1\nHEADER {\nname:esizes\n}\n"
        f"PROPERTIES {' '.join(names)}\n"
        f"ESIZES {' '.join(esizes)}\n"
        f"NO_DATA_VALUES {' '.join(['-99'] * len(names))}\n"
    )
    values = " 0" * COLUMNS
    # As many vertex lines in both: what the crafted file has room for.
    vertices = (size - name_bytes - 8192) // (len(values) + 24)
    lines = [f"PVRTX {v} {v % 97} {v % 89} 0{values}\n" for v in range(1, vertices + 1)]
    triangles = []
    for v in range(1, vertices - 1, 3):
        triangles.append(f"TRGL {v} {v + 1} {v + 2}\n")
    text = head + "TFACE\n" + "".join(lines) + "".join(triangles)
    # Both files the same size: a comment makes up the difference.
    pad = size - len(text) - len("END\n") - 2
    text += "#" + "x" * max(pad, 0) + "\n" + "END\n"
    os.makedirs(f"{folder}/m", exist_ok=True)
    with open(f"{folder}/m/esizes.ts", "w") as f:
        f.write(text)
    return (f"{len(text)} bytes, {len(names)} properties, {COLUMNS} columns, "
            f"{vertices} vertices, {len(triangles)} triangles")
