"""A chain of nested folders, one small TSurf in each, against as many
folders side by side (one level deep). Scale 1 is 300 folders."""
import os

WHAT = "a chain of nested folders, one small TSurf in each (control: the folders side by side)"

TSURF = """GOCAD TSurf 1
HEADER {
name:%s
*solid*color:0.2 0.4 0.6 1
}
TFACE
VRTX 1 0 0 0
VRTX 2 1 0 0
VRTX 3 0 1 0
TRGL 1 2 3
END
"""


def generate(kind, scale, folder):
    count = int(300 * scale)
    path = folder
    for i in range(count):
        # One-letter folder names keep the deepest path short of the
        # system's limit on path length.
        path = os.path.join(path if kind == "crafted" else folder, "d" if kind == "crafted" else f"d{i}")
        os.makedirs(path, exist_ok=True)
        with open(os.path.join(path, "s.ts"), "w") as f:
            f.write(TSURF % f"s{i}")
    return f"{count} folders, {count} TSurf files"
