"""An OBJ whose one material's six maps name a file at the end of a long
path, with one short "o" group per model, against maps naming a file beside
the OBJ (the long path and its folders are there too). Scale 1 is a path of
300 folders and 5,000 groups."""
import os

WHAT = ("an OBJ whose material's maps name a long path, one short o group per model "
        "(control: the maps name a file beside the OBJ)")

MAPS = ("map_Kd", "map_Ka", "map_Ks", "map_Bump", "map_Ns", "map_d")


def generate(kind, scale, folder):
    depth = 300
    groups = int(5000 * scale)
    data = os.path.join(folder, "data")
    deep = os.path.join(data, *(["t"] * depth))
    os.makedirs(deep)
    with open(os.path.join(deep, "t.png"), "w") as f:
        f.write("x")
    with open(os.path.join(data, "t.png"), "w") as f:
        f.write("x")
    long_path = "/".join(["t"] * depth) + "/t.png"
    texture = long_path if kind == "crafted" else "t.png"
    pad = len(long_path) - len(texture)
    with open(os.path.join(data, "model.mtl"), "w") as f:
        f.write("newmtl m\nKd 1 0 0\n")
        for m in MAPS:
            f.write(f"{m} {texture}\n" + (f"# {'x' * (pad - 3)}\n" if pad else ""))
    lines = ["mtllib model.mtl", "usemtl m", "v 0 0 0", "v 1 0 0", "v 0 1 0"]
    for i in range(groups):
        lines += [f"o g{i}", "f 1 2 3"]
    with open(os.path.join(data, "model.obj"), "w") as f:
        f.write("\n".join(lines) + "\n")
    return f"a path of {depth} folders, {groups} groups, {len(MAPS)} maps"
