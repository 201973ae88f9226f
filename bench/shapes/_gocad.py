"""Pieces shared by the GOCAD shapes: where a model file goes and how two
files are made the same size."""
import os


def write_model(folder, file_name, text):
    """Writes `text` as folder/m/<file_name> (the input walk converts the
    files of sub-folders)."""
    os.makedirs(os.path.join(folder, "m"), exist_ok=True)
    with open(os.path.join(folder, "m", file_name), "w") as f:
        f.write(text)


def padded(lines, size, end="END\n"):
    """The lines, a comment line that brings the text to `size` bytes, and
    `end`."""
    text = "".join(lines)
    pad = size - len(text) - len(end) - 2
    return text + "#" + "x" * max(pad, 0) + "\n" + end


def repeated(head, part, size):
    """The head, then `part` as many times as fit in `size` bytes with room
    for the padding and the END line, padded to `size`: the text and the
    number of repeats."""
    parts = (size - sum(len(h) for h in head) - 64) // len(part)
    return padded(head + [part] * parts, size), parts


def vertex_values(columns):
    return " 0" * columns
