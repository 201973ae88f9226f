"""Small model texts and folder helpers shared by the shapes."""
import os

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


def tsurf(i):
    return TSURF % i


def chain(folder, depth, name="d"):
    """`depth` nested folders `name` below `folder`, made one step at a
    time; returns the innermost."""
    path = folder
    for _ in range(depth):
        path = os.path.join(path, name)
        os.mkdir(path)
    return path


def deepest(folder, per_level, wanted, room=256):
    """How many folders of `per_level` bytes each ("/" included) fit below
    `folder` with `room` bytes left for the names inside, at most `wanted`:
    the system refuses longer paths."""
    limit = os.pathconf("/", "PC_PATH_MAX")
    fit = (limit - len(os.path.abspath(folder)) - room) // per_level
    return max(1, min(wanted, fit))


def write_long_name_obj(kind, folder, name_bytes, models):
    """An OBJ whose "o" line carries a name of `name_bytes` bytes (crafted),
    or a short name after the same text in a comment (control), followed by
    `models` usemtl switches, each closing a model of one face; with its
    two-material library, in folder/data."""
    data = os.path.join(folder, "data")
    os.makedirs(data)
    with open(os.path.join(data, "model.mtl"), "w") as f:
        f.write("newmtl a\nKd 1 0 0\nnewmtl b\nKd 0 1 0\n")
    long_text = "n" * name_bytes
    lines = ["mtllib model.mtl", "v 0 0 0", "v 1 0 0", "v 0 1 0"]
    if kind == "crafted":
        lines += ["o " + long_text]
    else:
        lines += ["# " + long_text[:-1], "o n"]
    for i in range(models):
        lines += ["usemtl " + "ab"[i % 2], "f 1 2 3"]
    with open(os.path.join(data, "model.obj"), "w") as f:
        f.write("\n".join(lines) + "\n")
    return f"a name of {name_bytes} bytes, {models} models"
