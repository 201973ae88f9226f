"""Many empty folders side by side, against as many empty files (ignored
without a word) in one folder. Scale 1 is 20000 entries."""
import os

WHAT = "many empty folders (control: as many ignored files in one folder)"


def generate(kind, scale, folder):
    count = int(20000 * scale)
    path = os.path.join(folder, "A")
    os.mkdir(path)
    for i in range(count):
        if kind == "crafted":
            os.mkdir(os.path.join(path, f"e{i}"))
        else:
            open(os.path.join(path, f"e{i}.txt"), "w").close()
    return f"{count} {'empty folders' if kind == 'crafted' else 'ignored files'}"
