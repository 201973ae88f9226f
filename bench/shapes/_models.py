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
