#!/usr/bin/python3
"""Reads a text AVS UCD file with meshio and prints what it found, for
AVSUcd_test.cpp: "points N", one "x y z" line per point, then per cell block
"cells TYPE COUNT" and one line of 0-based node numbers per cell, then per
node component "data NAME COUNT" and one value per line.
Usage: read_ucd_meshio.py FILE
"""
import sys

import meshio

mesh = meshio.read(sys.argv[1], file_format="avsucd")
print("points", len(mesh.points))
for p in mesh.points:
    print("%.6f %.6f %.6f" % tuple(p))
for block in mesh.cells:
    print("cells", block.type, len(block.data))
    for cell in block.data:
        print(" ".join(str(int(n)) for n in cell))
for name, values in mesh.point_data.items():
    print("data", name, len(values))
    for v in values:
        print("%.6f" % v)
