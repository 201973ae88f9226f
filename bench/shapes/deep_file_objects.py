"""Many small TSurf objects in one file placed at the bottom of a chain of
nested folders, against the same file one folder deep. Scale 1 is 100
objects (a file of about 10 KB) 500 folders deep; scale s is 100 s objects
and 500 s folders, as deep as the system's limit on path length allows
(the depth stops short of it, so the crafted tree stays convertible)."""
import os

WHAT = "many small TSurf objects in one file, deep in a chain of folders (control: one folder deep)"

TSURF = """GOCAD TSurf 1
HEADER {
name:s%d
}
TFACE
VRTX 1 0 0 0
VRTX 2 1 0 0
VRTX 3 0 1 0
TRGL 1 2 3
END
"""

# The longest path the system takes, with room for the output names and
# the file's own name.
PATH_LIMIT = os.pathconf("/", "PC_PATH_MAX") if hasattr(os, "pathconf") else 4096


def generate(kind, scale, folder):
    objects = int(100 * scale)
    depth = 1
    if kind == "crafted":
        # Two bytes per folder ("d/"); keep 64 bytes for the file name.
        room = (PATH_LIMIT - len(os.path.abspath(folder)) - 64) // 2
        depth = max(1, min(int(500 * scale), room))
    path = folder
    for _ in range(depth):
        path = os.path.join(path, "d")
        os.mkdir(path)
    with open(os.path.join(path, "s.ts"), "w") as f:
        for i in range(objects):
            f.write(TSURF % i)
    size = os.path.getsize(os.path.join(path, "s.ts"))
    return f"{objects} objects in one file of {size} bytes, {depth} folders deep"
