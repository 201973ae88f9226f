"""An OBJ with one long "o" name and many "usemtl" switches after it, each
closing a model that carries the name, against a short name with the long
text in a comment. Scale 1 is a name of 80,000 bytes and 4,000 switches
(150 KB)."""
import os

WHAT = ("an OBJ with one long o name and many usemtl switches after it (control: a short "
        "name, the long text in a comment)")


def generate(kind, scale, folder):
    name_bytes = int(80000 * scale)
    switches = int(4000 * scale)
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
    for i in range(switches):
        lines += ["usemtl " + "ab"[i % 2], "f 1 2 3"]
    with open(os.path.join(data, "model.obj"), "w") as f:
        f.write("\n".join(lines) + "\n")
    return f"a name of {name_bytes} bytes, {switches} models"
