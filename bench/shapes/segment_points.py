"""A PLine of two vertices with the largest coordinates a double holds and
many SEG lines between them. The USD scene of lines writes both end points
of every segment, and a coordinate near 1e308 takes 309 digits without an
exponent, so each 8-byte SEG line asks for nearly 2 KB of scene text. The
control has the same vertices, segments and size with short coordinates.
Scale 1 is a 1 MB file."""

import os

WHAT = "a PLine whose many segments share two vertices of huge coordinates (control: small ones)"


def generate(kind, scale, folder):
    size = int(1_000_000 * scale)
    c = "1.7e308" if kind == "crafted" else "1.5e-01"
    head = (f"GOCAD PLine 1\nHEADER {{\nname:segments\n}}\nILINE\n"
            f"VRTX 1 {c} {c} {c}\nVRTX 2 -{c} -{c} -{c}\n")
    segments = (size - len(head) - 4) // len("SEG 1 2\n")
    text = head + "SEG 1 2\n" * segments
    pad = size - len(text) - len("END\n") - 2
    text += ("#" + "x" * pad + "\n" if pad > 0 else "") + "END\n"
    # Files right in the input folder are not converted: one folder down.
    os.makedirs(f"{folder}/model")
    with open(f"{folder}/model/segments.pl", "w") as f:
        f.write(text)
    return f"{len(text)} bytes, 2 vertices, {segments} segments"
