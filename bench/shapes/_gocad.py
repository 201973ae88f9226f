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


def vertex_values(columns):
    return " 0" * columns
