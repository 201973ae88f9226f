"""Many small stratigraphic grids (2 x 2 x 2 nodes) in one file, each naming
one large node-flags file, against the same grids each naming a flags file
of its own (the same bytes in all). A grid converted to its mesh takes one
flag word per node. Scale 1 is 64 grids and 16 MB of flags."""
import os

WHAT = ("small SGrids that all name one large node-flags file "
        "(control: each names its own, the same bytes in all)")

GRID = """GOCAD SGrid 1
HEADER {
name:g%05d
}
AXIS_N 2 2 2
PROP_ALIGNMENT CELLS
POINTS_FILE points@@
FLAGS_FILE %s
END
"""


def generate(kind, scale, folder):
    # The program converts the files of sub-folders only.
    folder = os.path.join(folder, "grids")
    os.makedirs(folder)
    count = int(64 * scale)
    total = int(16_000_000 * scale) // 4 * 4
    each = total // count // 4 * 4
    text = []
    for i in range(count):
        name = "flags@@" if kind == "crafted" else "flags%05d@@" % i
        text.append(GRID % (i, name))
        if kind == "control":
            with open(os.path.join(folder, name), "wb") as f:
                f.write(bytes(each))
    if kind == "crafted":
        with open(os.path.join(folder, "flags@@"), "wb") as f:
            f.write(bytes(total))
    with open(os.path.join(folder, "grids.sg"), "w") as f:
        f.write("".join(text))
    with open(os.path.join(folder, "points@@"), "wb") as f:
        f.write(bytes(8 * 12))
    files = 1 if kind == "crafted" else count
    return f"{count} grids naming {files} node-flags files of {total} bytes in all"
