"""Many small TSurf objects in one file placed at the bottom of a chain of
nested folders, against the same file one folder deep. Scale 1 is 100
objects (a file of about 10 KB) 500 folders deep; scale s is 100 s objects
and 500 s folders, as deep as the system's limit on path length allows
(the depth stops short of it, so the crafted tree stays convertible)."""
import os
from _models import chain, deepest, tsurf

WHAT = "many small TSurf objects in one file, deep in a chain of folders (control: one folder deep)"


def generate(kind, scale, folder):
    objects = int(100 * scale)
    depth = deepest(folder, 2, int(500 * scale)) if kind == "crafted" else 1
    path = chain(folder, depth)
    with open(os.path.join(path, "s.ts"), "w") as f:
        for i in range(objects):
            f.write(tsurf(i))
    size = os.path.getsize(os.path.join(path, "s.ts"))
    return f"{objects} objects in one file of {size} bytes, {depth} folders deep"
