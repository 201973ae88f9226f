"""A TSurf with many REGION lines and a colour key for each region in its
HEADER block: the pre-scan builds a region colour set of them. The control
has lines of the same length as comments. Scale 1 is a 1 MB file."""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import _gocad  # noqa: E402

WHAT = "many REGION lines with a colour key each (control: the same lines as comments)"


def generate(kind, scale, folder):
    size = int(1_000_000 * scale)
    regions = (size - 200) // 60
    mark = "" if kind == "crafted" else "#"
    colours = [f"{mark}*regions*r{i:06d}*solid*color:#ff8000\n" for i in range(regions)]
    entries = [f"{mark}REGION r{i:06d} {regions - i}\n" for i in range(regions)]
    if kind == "crafted":
        head = ["GOCAD TSurf 1\nHEADER {\nname:regions\n"] + colours + ["}\n"] + entries
    else:
        head = ["GOCAD TSurf 1\n"] + colours + ["HEADER {\nname:regions\n}\n"] + entries
    body = ["TFACE\nVRTX 1 0 0 0\nVRTX 2 1 0 0\nVRTX 3 0 1 0\nTRGL 1 2 3\n"]
    text = _gocad.padded(head + body, size)
    _gocad.write_model(folder, "regions.ts", text)
    return f"{len(text)} bytes, {regions} regions"
