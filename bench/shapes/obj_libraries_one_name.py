"""An OBJ naming many MTL libraries that each define the same material, then
many "usemtl" lines of it, against libraries that each define a material of
their own (one of them named by the "usemtl" lines). Scale 1 is 2,000
libraries and 200,000 "usemtl" lines (2.6 MB of OBJ)."""
import os

WHAT = ("an OBJ naming many MTL libraries that each define one material name, then many "
        "usemtl lines of it (control: each library its own name)")


def generate(kind, scale, folder):
    libraries = int(2000 * scale)
    usemtl = int(200000 * scale)
    data = os.path.join(folder, "data")
    os.makedirs(data)
    lines = []
    for i in range(libraries):
        # Names of one length in both kinds, so the files are of one size.
        name = "m000000" if kind == "crafted" else f"m{i:06d}"
        with open(os.path.join(data, f"l{i:06d}.mtl"), "w") as f:
            f.write(f"newmtl {name}\nKd 0.5 0.5 0.5\n")
        lines.append(f"mtllib l{i:06d}.mtl")
    lines += ["v 0 0 0", "v 1 0 0", "v 0 1 0", "f 1 2 3"]
    lines += ["usemtl m000000"] * usemtl
    lines.append("f 1 2 3")
    with open(os.path.join(data, "model.obj"), "w") as f:
        f.write("\n".join(lines) + "\n")
    return f"{libraries} libraries, {usemtl} usemtl lines"
