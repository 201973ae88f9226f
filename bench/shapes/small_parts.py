"""Many parts of one TSurf, each a single triangle on the first part's three
vertices, which it copies: every part holds its own three vertices, after
the part before it in the object's member. The control has the same lines with each part
opener written as a comment of the same length: one part with as many
triangles and no copies. The outputs differ as the geometries do: each part
is an OBJ group with its three vertices, and the merged mesh of the USD file
holds them too, so the crafted outputs are about 5.6 times the control's.
Scale 1 is a 1 MB file."""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import _gocad  # noqa: E402

WHAT = "many one-triangle parts copying three vertices (control: the same lines in one part)"


def generate(kind, scale, folder):
    size = int(1_000_000 * scale)
    head = ["GOCAD TSurf 1\nHEADER {\nname:parts\n}\n"
            "TFACE\nVRTX 1 0 0 0\nVRTX 2 1 0 0\nVRTX 3 0 1 0\nTRGL 1 2 3\n"]
    opener = "TFACE\n" if kind == "crafted" else "#TFAC\n"
    part = opener + "TRGL 1 2 3\n"
    text, parts = _gocad.repeated(head, part, size)
    _gocad.write_model(folder, "parts.ts", text)
    return f"{len(text)} bytes, {parts + 1} parts, {parts + 1} triangles"
