"""Many separate short chains of folders, one tiny TSurf at the bottom of
each and none above it (x<i>/a/b/c/d/s.ts: no folder near a file's folder
was opened for a file before), against the same files one folder deep each.
Scale 1 is 1500 chains."""
import os
from _models import chain, tsurf

WHAT = "many short chains of folders, one tiny TSurf at the bottom of each (control: one folder deep each)"


def generate(kind, scale, folder):
    count = int(1500 * scale)
    for i in range(count):
        top = os.path.join(folder, f"x{i}")
        os.mkdir(top)
        bottom = top
        if kind == "crafted":
            for name in ("a", "b", "c", "d"):
                bottom = chain(bottom, 1, name)
        with open(os.path.join(bottom, "s.ts"), "w") as f:
            f.write(tsurf(i))
    depth = 5 if kind == "crafted" else 1
    return f"{count} chains {depth} folders deep, {count} TSurf files"
