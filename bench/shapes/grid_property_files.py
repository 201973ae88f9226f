"""A stratigraphic grid whose PROPERTY descriptors all name one data file,
against the same grid whose descriptors are not read (PROP_ESIZE 8 in place
of 4: no column, no file opened): the same text size, lines and
descriptors. The data file holds the grid's 8 cell values. Scale 1 is
16,500 descriptors (1.5 MB of text)."""
import os

WHAT = ("an SGrid whose PROPERTY descriptors all name one data file "
        "(control: the same descriptors, each of a size the reader does not read)")

HEADER = """GOCAD SGrid 1
HEADER {
name:props
}
AXIS_N 3 3 3
PROP_ALIGNMENT CELLS
POINTS_FILE props__points@@
"""

DESCRIPTOR = """PROPERTY %d p%07d
PROP_ESIZE %d %d
PROP_ETYPE %d IEEE
PROP_FILE %d values@@
"""


def generate(kind, scale, folder):
    # The program converts the files of sub-folders only.
    folder = os.path.join(folder, "grid")
    os.makedirs(folder)
    count = int(16500 * scale)
    esize = 4 if kind == "crafted" else 8
    parts = [HEADER]
    for i in range(count):
        n = i + 1
        parts.append(DESCRIPTOR % (n, i, n, esize, n, n))
    parts.append("END\n")
    text = "".join(parts)
    with open(os.path.join(folder, "props.sg"), "w") as f:
        f.write(text)
    with open(os.path.join(folder, "values@@"), "wb") as f:
        f.write(bytes(8 * 4))
    with open(os.path.join(folder, "props__points@@"), "wb") as f:
        f.write(bytes(27 * 3 * 4))
    read = count if kind == "crafted" else 0
    return (f"{count} descriptors, {read} of them read, naming one data file; "
            f"props.sg {len(text)} bytes")
