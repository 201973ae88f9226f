"""An OBJ with one long "o" name and many "usemtl" switches after it, each
closing a model that carries the name, against a short name with the long
text in a comment. Scale 1 is a name of 80,000 bytes and 4,000 switches
(150 KB)."""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import _models  # noqa: E402

WHAT = ("an OBJ with one long o name and many usemtl switches after it (control: a short "
        "name, the long text in a comment)")


def generate(kind, scale, folder):
    return _models.write_long_name_obj(kind, folder, int(80000 * scale), int(4000 * scale))
