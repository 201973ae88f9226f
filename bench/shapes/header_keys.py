"""A TSurf whose HEADER block holds many short keys: the pre-scan keeps them
as the object's header properties, the reader as its keyed properties. The
control has as many lines of the same length as comments before the block.
Scale 1 is a 1 MB file."""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import _gocad  # noqa: E402

WHAT = "a HEADER block of many short keys (control: the same lines as comments)"


def generate(kind, scale, folder):
    size = int(1_000_000 * scale)
    keys = (size - 200) // 10
    lines = [f"k{i:06x}:v\n" if kind == "crafted" else f"#{i:06x}:v\n" for i in range(keys)]
    head = ["GOCAD TSurf 1\n"]
    if kind == "crafted":
        head += ["HEADER {\nname:keys\n"] + lines + ["}\n"]
    else:
        head += lines + ["HEADER {\nname:keys\n}\n"]
    body = ["TFACE\nVRTX 1 0 0 0\nVRTX 2 1 0 0\nVRTX 3 0 1 0\nTRGL 1 2 3\n"]
    text = _gocad.padded(head + body, size)
    _gocad.write_model(folder, "keys.ts", text)
    return f"{len(text)} bytes, {keys} header lines"
