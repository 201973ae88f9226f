"""Many files without extension (each named on the console with its full
path) in a folder at the bottom of a chain, against the same files one
folder deep. Scale 1 is 5000 files 500 folders deep; scale s is 5000 s
files, the depth as at scale 1."""
import os
from _models import chain, deepest

WHAT = "files without extension deep in a chain of folders (control: one folder deep)"


def generate(kind, scale, folder):
    count = int(5000 * scale)
    depth = deepest(folder, 2, 500) if kind == "crafted" else 1
    path = chain(folder, depth)
    for i in range(count):
        open(os.path.join(path, f"f{i}"), "w").close()
    return f"{count} files without extension, {depth} folders deep"
