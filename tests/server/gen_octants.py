#!/usr/bin/python3
"""Writes small converted data sets for the server tests: a box split into
its 8 octants, each sub-volume one hexahedron, as the filter's grouped
sub-volume files (file type 1, one file per sub-volume) with the ".pfi"
index. All numbers are little-endian.

Octant o takes the upper half of x when o & 1, of y when o & 2, of z when
o & 4. Its nodes are the corners in the hexahedron's order: the face of the
larger z first, (x0,y0), (x1,y0), (x1,y1), (x0,y1), then the same on the
face of the smaller z. One value kind; node i of octant o at step t holds
t + o / 10 + i / 100.

Index: nine int32 (node count, element count, element type 7, file type 1,
number of files, kinds, start step, end step, sub-volumes), the model box
(six float32, minimum first), the node and element counts, the sub-volume
boxes, then per step and kind a float32 minimum and maximum. A grouped file
holds int32 first and last sub-volume, the 0-based connections and the
coordinates, then every step's values.
Usage: gen_octants.py OUTDIR
"""
import os
import struct
import sys

import numpy as np


def octant_box(lo, hi, o):
    mid = [(a + b) / 2 for a, b in zip(lo, hi)]
    pick = [(o >> axis) & 1 for axis in range(3)]
    olo = [mid[a] if pick[a] else lo[a] for a in range(3)]
    ohi = [hi[a] if pick[a] else mid[a] for a in range(3)]
    return olo, ohi


def corners(olo, ohi):
    (x0, y0, z0), (x1, y1, z1) = olo, ohi
    face = [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]
    return np.array([(x, y, z1) for x, y in face] + [(x, y, z0) for x, y in face], dtype="<f4")


def write_dataset(outdir, name, lo, hi, start=1, end=2):
    prefix = os.path.join(outdir, name)
    boxes = [octant_box(lo, hi, o) for o in range(8)]
    steps = range(start, end + 1)
    values = {(t, o): (t + o / 10 + np.arange(8) / 100).astype("<f4") for t in steps for o in range(8)}

    index = struct.pack("<9i", 64, 8, 7, 1, 8, 1, start, end, 8)
    index += struct.pack("<6f", *lo, *hi)
    index += struct.pack("<8i", *[8] * 8) + struct.pack("<8i", *[1] * 8)
    for olo, ohi in boxes:
        index += struct.pack("<6f", *olo, *ohi)
    for t in steps:
        block = np.concatenate([values[(t, o)] for o in range(8)])
        index += struct.pack("<2f", float(block.min()), float(block.max()))
    with open(prefix + ".pfi", "wb") as f:
        f.write(index)

    for o, (olo, ohi) in enumerate(boxes):
        with open("%s_%07d_%07d.dat" % (prefix, o + 1, 8), "wb") as f:
            f.write(struct.pack("<2i", o, o))
            f.write(np.arange(8, dtype="<i4").tobytes())
            f.write(corners(olo, ohi).tobytes())
            for t in steps:
                f.write(values[(t, o)].tobytes())


def main():
    out = sys.argv[1]
    # Edges 4, 2 and 1: largest edge 4, total cell volume 8.
    write_dataset(out, "box", (1, -2, 3), (5, 0, 4))
    # The same box moved far away.
    write_dataset(out, "far", (1001, 998, 1003), (1005, 1000, 1004))


if __name__ == "__main__":
    main()
