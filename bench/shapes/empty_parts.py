"""Many empty parts of one TSurf: a part opener and a comment line, again and
again, after one triangle. Each part is an empty member of the object's
geometry (the reader holds a run of them as two members and a count). The
control has the same lines with each part opener written as a comment of the
same length. Scale 1 is a 1 MB file."""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import _gocad  # noqa: E402

WHAT = "many empty parts (control: the same lines as comments)"


def generate(kind, scale, folder):
    size = int(1_000_000 * scale)
    head = ["GOCAD TSurf 1\nHEADER {\nname:empty\n}\nTFACE\n"
            "VRTX 1 0 0 0\nVRTX 2 1 0 0\nVRTX 3 0 1 0\nTRGL 1 2 3\n"]
    part = ("TFACE\n" if kind == "crafted" else "#TFAC\n") + "#\n"
    text, parts = _gocad.repeated(head, part, size)
    _gocad.write_model(folder, "empty.ts", text)
    return f"{len(text)} bytes, {parts + 1} parts"
