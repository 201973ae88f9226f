"""Many tiny TSurf objects in one file, against as many files of one object
each in one folder (the same bytes and objects). Scale 1 is 2000 objects."""
import os
from _models import tsurf

WHAT = "many tiny TSurf objects in one file (control: one file per object)"


def generate(kind, scale, folder):
    count = int(2000 * scale)
    path = os.path.join(folder, "A")
    os.mkdir(path)
    if kind == "crafted":
        with open(os.path.join(path, "s.ts"), "w") as f:
            f.write("".join(tsurf(i) for i in range(count)))
    else:
        for i in range(count):
            with open(os.path.join(path, f"s{i}.ts"), "w") as f:
                f.write(tsurf(i))
    return f"{count} objects"
