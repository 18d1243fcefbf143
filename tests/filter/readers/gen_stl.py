#!/usr/bin/python3
"""Writes the STL fixtures of the filter's STL reader tests.

python3-stl writes the same 24 triangles (coordinates in multiples of 1/8,
so that the ASCII text is exact) as tris_ascii.stl and tris_bin.stl, and
tris.expect with their vertices ("coords 216 x y z ..."). admesh reads a
cube written by python3-stl (its header made 80 bytes long, unterminated
and not UTF-8) and writes its own ASCII and binary copies
(cube_admesh_ascii.stl, cube_admesh_bin.stl); cube.expect holds the facet
count and the box from admesh's statistics ("facets 1 n", "box 6 minx miny
minz maxx maxy maxz").
Usage: gen_stl.py OUTDIR
"""
import os
import re
import subprocess
import sys
import warnings

import numpy as np

warnings.simplefilter("ignore")
from stl import Mode, mesh  # noqa: E402


def write(vectors, path, mode):
    m = mesh.Mesh(np.zeros(len(vectors), dtype=mesh.Mesh.dtype))
    m.vectors[:] = vectors
    m.save(path, mode=mode)


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    rng = np.random.default_rng(113)
    tris = rng.integers(-40, 40, size=(24, 3, 3)) / 8.0
    write(tris, os.path.join(outdir, "tris_ascii.stl"), Mode.ASCII)
    write(tris, os.path.join(outdir, "tris_bin.stl"), Mode.BINARY)
    with open(os.path.join(outdir, "tris.expect"), "w") as f:
        coords = tris.astype(np.float32).ravel()
        f.write("coords %d %s\n" % (len(coords), " ".join(repr(float(v)) for v in coords)))

    corners = np.array([(i, j, k) for k in (0, 1) for j in (0, 1) for i in (0, 1)]) * 0.625 - 0.25
    faces = [(0, 2, 1), (1, 2, 3), (4, 5, 6), (5, 7, 6), (0, 1, 4), (1, 5, 4),
             (2, 6, 3), (3, 6, 7), (0, 4, 2), (2, 4, 6), (1, 3, 5), (3, 7, 5)]
    cube = os.path.join(outdir, "cube.stl")
    write(corners[np.array(faces)], cube, Mode.BINARY)
    # A header of 80 bytes with no terminator and bytes that are not UTF-8,
    # as other writers leave it: admesh echoes it into its report.
    with open(cube, "r+b") as f:
        f.write((b"cube \xf4\xff\xfe" * 10)[:80])
    stats = subprocess.run(["admesh", "--write-ascii-stl=" + os.path.join(outdir, "cube_admesh_ascii.stl"),
                            "--write-binary-stl=" + os.path.join(outdir, "cube_admesh_bin.stl"), cube],
                           check=True, capture_output=True).stdout
    # admesh echoes the 80-byte header unterminated, with whatever memory
    # follows it, so the report is bytes: only the lines read here are ASCII.
    facets = int(re.search(rb"Number of facets\s*:\s*(\d+)", stats).group(1))
    box = {}
    for axis in "XYZ":
        found = re.search(rb"Min %s =\s*(\S+), Max %s =\s*(\S+)" % (axis.encode(), axis.encode()),
                          stats)
        box[axis] = (float(found.group(1)), float(found.group(2)))
    with open(os.path.join(outdir, "cube.expect"), "w") as f:
        f.write("facets 1 %d\n" % facets)
        f.write("box 6 %s\n" % " ".join(repr(v) for v in
                                         [box[a][0] for a in "XYZ"] + [box[a][1] for a in "XYZ"]))


if __name__ == "__main__":
    main()
