"""An OBJ whose first "mtllib" names a library of a 1 MB name that does not
exist, followed by many "mtllib" lines of a library that loads, against the
long text in a comment and a short missing name. The failure is remembered
until another library fails. Scale 1 is a name of 1 MB and 50,000 lines."""
import os

WHAT = ("an OBJ whose first library has a long name that fails, then many mtllib lines that "
        "load (control: the long text in a comment)")


def generate(kind, scale, folder):
    name_bytes = int(1000000 * scale)
    lines_count = int(50000 * scale)
    data = os.path.join(folder, "data")
    os.makedirs(data)
    with open(os.path.join(data, "good.mtl"), "w") as f:
        f.write("newmtl m\nKd 1 0 0\n")
    long_text = "x" * name_bytes
    if kind == "crafted":
        lines = ["mtllib " + long_text]
    else:
        lines = ["# " + long_text + "xxxxx", "mtllib none"]
    lines += ["mtllib good.mtl"] * lines_count + ["usemtl m", "v 0 0 0", "f 1 1 1"]
    with open(os.path.join(data, "model.obj"), "w") as f:
        f.write("\n".join(lines) + "\n")
    return f"a failing name of {name_bytes} bytes, {lines_count} mtllib lines"
