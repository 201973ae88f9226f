"""Stratigraphic grids in one file that all name one points file and one
node-flags file (each grid as large as those files), against as many grids
of which the first names files as large as those and each other names small
files of its own: the same counts, about the same bytes and the same largest
grid, so that what the crafted input adds is only that its grids name the
large files again. (Converting the large grid itself costs what a grid of
that size costs, in both.) The node flags pick the faces of the first cell.
Scale 1 is 64 grids naming a grid of 80 x 80 x 80 nodes (6 MB of points, 2
MB of flags)."""
import array
import os
import sys

WHAT = ("SGrids that all name one points and one node-flags file "
        "(control: the first names files as large, the others small files of their own)")

GRID = """GOCAD SGrid 1
HEADER {
name:g%05d
}
ZPOSITIVE Elevation
AXIS_N %d %d %d
PROP_ALIGNMENT CELLS
POINTS_OFFSET 0
POINTS_FILE %s
FLAGS_OFFSET 0
FLAGS_FILE %s
END
"""


def write_grid(folder, points, flags, ni, nj, nk):
    """Node (i, j, k) at (i, j, k), big-endian floats; bit 28 on the eight
    nodes of the first cell."""
    plane = array.array("f")
    for j in range(nj):
        for i in range(ni):
            plane.extend((i, j, 0))
    with open(os.path.join(folder, points), "wb") as f:
        for k in range(nk):
            layer = array.array("f", plane)
            layer[2::3] = array.array("f", [k]) * (ni * nj)
            if sys.byteorder == "little":
                layer.byteswap()
            f.write(layer.tobytes())
    words = bytearray(4 * ni * nj * nk)
    for n in (0, 1, ni, ni + 1, ni * nj, ni * nj + 1, ni * nj + ni, ni * nj + ni + 1):
        words[4 * n:4 * n + 4] = (0x10000000).to_bytes(4, "big")
    with open(os.path.join(folder, flags), "wb") as f:
        f.write(words)


def generate(kind, scale, folder):
    # The program converts the files of sub-folders only.
    folder = os.path.join(folder, "grids")
    os.makedirs(folder)
    count = int(64 * scale)
    ni = nj = 80
    nk = int(80 * scale)
    text = []
    if kind == "crafted":
        write_grid(folder, "points@@", "flags@@", ni, nj, nk)
        for i in range(count):
            text.append(GRID % (i, ni, nj, nk, "points@@", "flags@@"))
        files = 1
    else:
        for i in range(count):
            points, flags = "points%05d@@" % i, "flags%05d@@" % i
            size = (ni, nj, nk) if i == 0 else (2, 2, 2)
            write_grid(folder, points, flags, *size)
            text.append(GRID % ((i,) + size + (points, flags)))
        files = count
    with open(os.path.join(folder, "grids.sg"), "w") as f:
        f.write("".join(text))
    data = sum(os.path.getsize(os.path.join(folder, n)) for n in os.listdir(folder)
               if n.endswith("@@"))
    return f"{count} grids naming {files} points and flags files, {data} bytes of data in all"
