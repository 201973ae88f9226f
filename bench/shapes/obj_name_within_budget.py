"""An OBJ whose one long "o" name is repeated by its models' records just
within what the read budget allows (about 40 MB of names in the index),
against a short name with the long text in a comment. Scale 1 is a name of
10,000 bytes over 4,000 models; at scale s the name is 10,000/s bytes over
4,000 s models, so the index holds about the same bytes of names."""
import os

WHAT = ("an OBJ with one long o name over many models, within the read budget (control: a "
        "short name, the long text in a comment)")


def generate(kind, scale, folder):
    name_bytes = int(10000 / scale)
    models = int(4000 * scale)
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
