#!/usr/bin/python3
"""Leaf node index of points in the filter's octree, by a numpy descent.

Input (little-endian): int32 depth, float32 box minimum x, y, z and maximum
x, y, z, int32 point count P, then P float32 x, y, z. Output: P int64 leaf
node indices. At every level the box is split at the float32 midpoint
(max + min) * 0.5; a coordinate strictly above it takes the upper half.
Children of node k are 8k + 1 + c, c the octant number: the lower face
z runs 0, 1, 2, 3 counter-clockwise from the minimum corner, the upper face
holds 7, 6, 5, 4 above them.
Usage: octree_leaves.py IN OUT
"""
import sys

import numpy as np

# Octant number by (x upper) + 2 (y upper) + 4 (z upper).
CHILD = np.array([0, 1, 3, 2, 7, 6, 4, 5], dtype=np.int64)


def main():
    data = open(sys.argv[1], "rb").read()
    depth = int(np.frombuffer(data, "<i4", 1, 0)[0])
    box = np.frombuffer(data, "<f4", 6, 4)
    count = int(np.frombuffer(data, "<i4", 1, 28)[0])
    points = np.frombuffer(data, "<f4", 3 * count, 32).reshape(count, 3)
    lo = np.tile(box[:3], (count, 1)).astype(np.float32)
    hi = np.tile(box[3:], (count, 1)).astype(np.float32)
    node = np.zeros(count, dtype=np.int64)
    half = np.float32(0.5)
    for _ in range(depth):
        mid = ((hi + lo) * half).astype(np.float32)
        upper = points > mid
        octant = upper[:, 0] * 1 + upper[:, 1] * 2 + upper[:, 2] * 4
        node = 8 * node + 1 + CHILD[octant]
        lo = np.where(upper, mid, lo)
        hi = np.where(upper, hi, mid)
    node.astype("<i8").tofile(sys.argv[2])


if __name__ == "__main__":
    main()
