"""An OBJ file naming many material libraries, each its own small file, at
the bottom of a chain of folders, against the same one folder deep. Scale 1
is 2000 libraries 500 folders deep; scale s is 2000 s libraries, the depth
as at scale 1."""
import os
from _models import chain, deepest

WHAT = "an OBJ naming many libraries, deep in a chain of folders (control: one folder deep)"


def generate(kind, scale, folder):
    count = int(2000 * scale)
    depth = deepest(folder, 2, 500) if kind == "crafted" else 1
    path = os.path.join(chain(folder, depth), "A")
    os.mkdir(path)
    for i in range(count):
        with open(os.path.join(path, f"m{i}.mtl"), "w") as f:
            f.write(f"newmtl c{i}\nKd 1 0 0\n")
    with open(os.path.join(path, "s.obj"), "w") as f:
        f.write("".join(f"mtllib m{i}.mtl\n" for i in range(count)))
        f.write("v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl c0\nf 1 2 3\n")
    return f"{count} libraries, {depth} folders deep"
