"""Many parts of a TSurf with one property, each a REC line (a row of values
without a point) and a triangle on the first part's three vertices, which it
copies: every part shifts the rows of the parts after it by one, and each
copy reads its values past all the shifts before. The control has the same
lines with each part opener written as a comment of the same length: one
part. Scale 1 is a 1 MB file."""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import _gocad  # noqa: E402

WHAT = "many parts of a REC line and a copying triangle each (control: the same lines in one part)"


def generate(kind, scale, folder):
    size = int(1_000_000 * scale)
    head = ["GOCAD TSurf 1\nHEADER {\nname:records\n}\nPROPERTIES p\nESIZES 1\n"
            "NO_DATA_VALUES -99\nTFACE\nPVRTX 1 0 0 0 1\nPVRTX 2 1 0 0 2\nPVRTX 3 0 1 0 3\n"
            "TRGL 1 2 3\n"]
    opener = "TFACE\n" if kind == "crafted" else "#TFAC\n"
    part = opener + "REC 9 0 5\nTRGL 1 2 3\n"
    text, parts = _gocad.repeated(head, part, size)
    _gocad.write_model(folder, "records.ts", text)
    return f"{len(text)} bytes, {parts + 1} parts, {parts} REC lines"
