"""Many small stratigraphic grids (2 x 2 x 2 nodes) in one file, each with
region flags in one large file (its array as long as the file), against
the same grids each with a region flags file of its own (the same bytes in
all). A grid converted to its mesh takes no region flags. Scale 1 is 64
grids and 16 MB of region flags."""
import os

WHAT = ("small SGrids whose region flags all lie in one large file "
        "(control: each has its own, the same bytes in all)")

GRID = """GOCAD SGrid 1
HEADER {
name:g%05d
}
AXIS_N 2 2 2
PROP_ALIGNMENT CELLS
POINTS_FILE points@@
REGION r 1
REGION_FLAGS_FILE %s
REGION_FLAGS_ARRAY_LENGTH %d
REGION_FLAGS_BIT_LENGTH 8
REGION_FLAGS_ESIZE 1
REGION_FLAGS_OFFSET 0
END
"""


def generate(kind, scale, folder):
    # The program converts the files of sub-folders only.
    folder = os.path.join(folder, "grids")
    os.makedirs(folder)
    count = int(64 * scale)
    total = int(16_000_000 * scale)
    each = total // count
    text = []
    for i in range(count):
        if kind == "crafted":
            text.append(GRID % (i, "regions@@", total))
        else:
            name = "regions%05d@@" % i
            text.append(GRID % (i, name, each))
            with open(os.path.join(folder, name), "wb") as f:
                f.write(bytes(each))
    if kind == "crafted":
        with open(os.path.join(folder, "regions@@"), "wb") as f:
            f.write(bytes(total))
    with open(os.path.join(folder, "grids.sg"), "w") as f:
        f.write("".join(text))
    with open(os.path.join(folder, "points@@"), "wb") as f:
        f.write(bytes(8 * 12))
    files = 1 if kind == "crafted" else count
    return f"{count} grids naming {files} region flags files of {total} bytes in all"
