"""Objects whose header lines run just past the 64 KiB the pre-scan first
reads of each object: each header is read twice there. The control's headers
stop just short of it, with the bytes moved into a comment after the part
opener. Scale 1 is 16 objects (about 1 MB) in one file."""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import _gocad  # noqa: E402

WHAT = "headers just past the pre-scan's first 64 KiB (control: just short of it)"


def generate(kind, scale, folder):
    count = int(16 * scale)
    header_bytes = 65536 + 1024 if kind == "crafted" else 65536 - 1024
    objects = []
    for i in range(count):
        head = f"GOCAD TSurf 1\nHEADER {{\nname:h{i:04d}\n}}\n"
        comment = "#" + "x" * (header_bytes - len(head) - 2) + "\n"
        rest = "#" + "x" * (2048 - 2 if kind == "control" else 0) + "\n"
        objects.append(head + comment + "TFACE\n" + rest +
                       "VRTX 1 0 0 0\nVRTX 2 1 0 0\nVRTX 3 0 1 0\nTRGL 1 2 3\nEND\n")
    _gocad.write_model(folder, "headers.ts", "".join(objects))
    return f"{sum(len(o) for o in objects)} bytes, {count} objects"
