"""Folders and files whose names are as long as the system allows (255
bytes), two folders deep, each folder holding a tiny TSurf and a file
without extension, against the same tree with 8-byte names. Scale 1 is 1000
folders."""
import os
from _models import tsurf

WHAT = "folders and files with 255-byte names (control: 8-byte names)"


def generate(kind, scale, folder):
    count = int(1000 * scale)
    width = 255 if kind == "crafted" else 8

    def name(prefix, i, extension=""):
        base = f"{prefix}{i}"
        return base + "n" * (width - len(base) - len(extension)) + extension

    top = os.path.join(folder, name("t", 0))
    os.mkdir(top)
    for i in range(count):
        path = os.path.join(top, name("f", i))
        os.mkdir(path)
        with open(os.path.join(path, name("s", i, ".ts")), "w") as f:
            f.write(tsurf(i))
        open(os.path.join(path, name("r", i)), "w").close()
    return f"{count} folders, {count} TSurf files, {count} files without extension, {width}-byte names"
