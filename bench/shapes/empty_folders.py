"""Many empty folders side by side, against as many folders that each hold
one ignored file. Every folder is a record of the index, empty or not, and
the walk must open each to know what it holds: an empty folder should cost
no more than one that holds something. (Against as many ignored files in
one folder, which make no record and need no opening, the run writes an
index of 125 bytes a folder against one of 144 bytes in all, and opens each
folder as any walk of a tree must.) Scale 1 is 20000 folders."""
import os

WHAT = "many empty folders (control: as many folders holding one ignored file each)"


def generate(kind, scale, folder):
    count = int(20000 * scale)
    path = os.path.join(folder, "A")
    os.mkdir(path)
    for i in range(count):
        os.mkdir(os.path.join(path, f"e{i}"))
        if kind == "control":
            open(os.path.join(path, f"e{i}", "x.txt"), "w").close()
    return f"{count} {'empty folders' if kind == 'crafted' else 'folders holding an ignored file'}"
