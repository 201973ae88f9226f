"""An OBJ that names two material libraries in turn, line after line, each
defining the same 10,000 names, against the same lines with each library's
lines together (each library named again only right after itself). Scale 1
is 20,000 "mtllib" lines."""
import os

WHAT = ("an OBJ naming two libraries of the same 10,000 names in turn (control: the same "
        "lines, each library's together)")


def generate(kind, scale, folder):
    names = 10000
    lines_count = int(20000 * scale)
    data = os.path.join(folder, "data")
    os.makedirs(data)
    for library, kd in (("a", "1 0 0"), ("b", "0 1 0")):
        with open(os.path.join(data, f"{library}.mtl"), "w") as f:
            for i in range(names):
                f.write(f"newmtl m{i:05d}\nKd {kd}\n")
    if kind == "crafted":
        lines = [f"mtllib {'ab'[i % 2]}.mtl" for i in range(lines_count)]
    else:
        lines = [f"mtllib {'ab'[2 * i // lines_count]}.mtl" for i in range(lines_count)]
    lines += ["usemtl m00001", "v 0 0 0", "f 1 1 1"]
    with open(os.path.join(data, "model.obj"), "w") as f:
        f.write("\n".join(lines) + "\n")
    return f"2 libraries of {names} names, {lines_count} mtllib lines"
