"""Many folders side by side, each holding one tiny TSurf, against one
folder holding as many TSurf files. Scale 1 is 2000 folders."""
import os
from _models import tsurf

WHAT = "many folders of one tiny TSurf each (control: the files in one folder)"


def generate(kind, scale, folder):
    count = int(2000 * scale)
    for i in range(count):
        path = os.path.join(folder, f"f{i}" if kind == "crafted" else "A")
        os.makedirs(path, exist_ok=True)
        with open(os.path.join(path, f"s{i}.ts"), "w") as f:
            f.write(tsurf(i))
    return f"{count} TSurf files, {count if kind == 'crafted' else 1} folders"
