"""Many small TSurf objects in one file: the pre-scan splits the file and
describes each object, the reader reads each object's byte range. The
control holds the same objects one per file, side by side in one folder.
Scale 1 is 2000 objects (about 0.2 MB)."""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import _gocad  # noqa: E402

WHAT = "many objects in one file (control: one object per file)"

TSURF = ("GOCAD TSurf 1\nHEADER {{\nname:s{0}\n*solid*color:0.2 0.4 0.6 1\n}}\nTFACE\n"
         "VRTX 1 0 0 0\nVRTX 2 1 0 0\nVRTX 3 0 1 0\nTRGL 1 2 3\nEND\n")


def generate(kind, scale, folder):
    count = int(2000 * scale)
    objects = [TSURF.format(f"{i:06d}") for i in range(count)]
    if kind == "crafted":
        _gocad.write_model(folder, "objects.ts", "".join(objects))
    else:
        for i, text in enumerate(objects):
            _gocad.write_model(folder, f"o{i:06d}.ts", text)
    return f"{sum(len(o) for o in objects)} bytes, {count} objects"
