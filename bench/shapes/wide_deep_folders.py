"""Many folders side by side, each with a sub-folder holding a tiny TSurf,
at the bottom of a chain (more folders than the walk keeps open, so it must
open most of them again by their paths), against the same one folder deep.
Scale 1 is 1000 folders 500 deep; scale s is 1000 s folders, the depth as at
scale 1."""
import os
from _models import chain, deepest, tsurf

WHAT = "many folders with a sub-folder each, deep in a chain (control: one folder deep)"


def generate(kind, scale, folder):
    count = int(1000 * scale)
    depth = deepest(folder, 2, 500, room=300) if kind == "crafted" else 1
    path = chain(folder, depth)
    for i in range(count):
        inner = os.path.join(path, f"w{i}", "x")
        os.makedirs(inner)
        with open(os.path.join(inner, "s.ts"), "w") as f:
            f.write(tsurf(i))
    return f"{count} folders of one sub-folder and one TSurf, {depth} folders deep"
