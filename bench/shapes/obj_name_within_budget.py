"""An OBJ whose one long "o" name is repeated by its models' records just
within what the read budget allows (about 40 MB of names in the index),
against a short name with the long text in a comment. Scale 1 is a name of
10,000 bytes over 4,000 models; at scale s the name is 10,000/s bytes over
4,000 s models, so the index holds about the same bytes of names."""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import _models  # noqa: E402

WHAT = ("an OBJ with one long o name over many models, within the read budget (control: a "
        "short name, the long text in a comment)")


def generate(kind, scale, folder):
    return _models.write_long_name_obj(kind, folder, int(10000 / scale), int(4000 * scale))
