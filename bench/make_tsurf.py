#!/usr/bin/env python3
"""Writes a generated GOCAD TSurf: a grid of N x N vertices (coordinates with
two or three decimals, as exported surfaces carry them) and two triangles per
grid cell.

    make_tsurf.py <out file> [--side N] [--permute] [--name NAME] [--seed S]

--permute gives the vertices a random permutation of the ids 1..N*N instead
of 1, 2, 3, ... in file order: the same geometry, ids in no order.
"""
import argparse
import random


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--side", type=int, default=1100)
    parser.add_argument("--permute", action="store_true")
    parser.add_argument("--name", default="generated")
    parser.add_argument("--seed", type=int, default=17)
    args = parser.parse_args()
    side = args.side
    rng = random.Random(args.seed)
    count = side * side
    ids = list(range(1, count + 1))
    if args.permute:
        rng.shuffle(ids)
    with open(args.out, "w", encoding="ascii", newline="\n") as out:
        out.write("GOCAD TSurf 1\nHEADER {\nname:%s\n*solid*color:0.5 0.25 0.75 1\n}\n"
                  "GOCAD_ORIGINAL_COORDINATE_SYSTEM\nNAME Default\nAXIS_NAME \"X\" \"Y\" \"Z\"\n"
                  "AXIS_UNIT \"m\" \"m\" \"m\"\nZPOSITIVE Elevation\n"
                  "END_ORIGINAL_COORDINATE_SYSTEM\nTFACE\n" % args.name)
        lines = []
        for row in range(side):
            y = 6700000.0 + row * 12.5
            for col in range(side):
                x = 512000.0 + col * 12.5 + rng.randrange(0, 1000) / 100.0
                z = -1500.0 + rng.randrange(0, 400000) / 1000.0
                lines.append("VRTX %d %.2f %.2f %.3f\n" % (ids[row * side + col], x, y, z))
            if len(lines) > 100000:
                out.write("".join(lines))
                lines = []
        for row in range(side - 1):
            for col in range(side - 1):
                a = ids[row * side + col]
                b = ids[row * side + col + 1]
                c = ids[(row + 1) * side + col]
                d = ids[(row + 1) * side + col + 1]
                lines.append("TRGL %d %d %d\nTRGL %d %d %d\n" % (a, b, c, b, d, c))
            if len(lines) > 100000:
                out.write("".join(lines))
                lines = []
        out.write("".join(lines))
        out.write("END\n")


if __name__ == "__main__":
    main()
