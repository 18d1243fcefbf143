#!/usr/bin/python3
"""Writes the ".pfi" index fixtures of FilterInfo_test.cpp into a directory.

Layout, little-endian: nine int32 (node count, element count, element type,
file type, number of files, K value kinds, start step, end step, N
sub-volumes), the model box (six float32, minimum first), N int32 node counts,
N int32 element counts, N boxes (six float32, minimum corner first), then per
step and kind a float32 minimum and maximum: 60 + 32*N + 8*S*K bytes.
Usage: gen_pfi.py OUTDIR
"""
import math
import os
import struct
import sys


def index(header, box, subvolume_boxes, ranges, node_counts=None, element_counts=None):
    n = len(subvolume_boxes)
    node_counts = node_counts or [100 + v for v in range(n)]
    element_counts = element_counts or [200 + v for v in range(n)]
    out = struct.pack("<9i", *header)
    out += struct.pack("<6f", *box)
    out += struct.pack("<%di" % n, *node_counts)
    out += struct.pack("<%di" % n, *element_counts)
    for lo, hi in subvolume_boxes:
        out += struct.pack("<6f", *lo, *hi)
    for step in ranges:
        for lo, hi in step:
            out += struct.pack("<2f", lo, hi)
    return out


def header(nodes=1000, elements=500, etype=4, ftype=1, files=2, kinds=2, start=1, end=1,
           subvolumes=1):
    return (nodes, elements, etype, ftype, files, kinds, start, end, subvolumes)


def boxes(n):
    # Sub-volume v spans (v, 10 + v, 20 + v) to (v + 0.5, 10.5 + v, 20.5 + v).
    return [((v, 10 + v, 20 + v), (v + 0.5, 10.5 + v, 20.5 + v)) for v in range(n)]


def with_word(data, word, value):
    # The index with header word `word` replaced by `value`.
    return data[:4 * word] + struct.pack("<i", value) + data[4 * word + 4:]


FIXTURES = {
    # One sub-volume; steps 3 to 5 of two kinds: step s kind k is (10s + k, 10s + k + 0.5).
    "steps3to5.pfi": index(
        header(123456, 654321, 7, 2, 0, 2, 3, 5, 1), (-1, -2, -3, 4, 5, 6), boxes(1),
        [[(10 * s + k, 10 * s + k + 0.5) for k in range(2)] for s in (3, 4, 5)]),
    # Eight sub-volumes, two steps of two kinds.
    "eight.pfi": index(
        header(8000, 4000, 11, 0, 8, 2, 1, 2, 8), (0, 10, 20, 7.5, 17.5, 27.5), boxes(8),
        [[(-1, 2), (0, 5)], [(-3, 1), (0, 4)]]),
    # NaN in a later range and in the very first one.
    "nan_later.pfi": index(header(kinds=2), (0, 0, 0, 1, 1, 1), boxes(1),
                           [[(1, 2), (math.nan, math.nan)]]),
    "nan_first.pfi": index(header(kinds=2), (0, 0, 0, 1, 1, 1), boxes(1),
                           [[(math.nan, math.nan), (-4, 3)]]),
    # What the filter writes for a model without value kinds: no range table.
    "no_kinds.pfi": index(header(kinds=0), (0, 0, 0, 1, 1, 1), boxes(1), [[]]),
    # End step before start step.
    "no_steps.pfi": index(header(kinds=1, start=5, end=4), (0, 0, 0, 1, 1, 1), boxes(1), []),
    # No sub-volume.
    "no_subvolumes.pfi": index(header(kinds=1, subvolumes=0), (0, 0, 0, 1, 1, 1), [], [[(0, 1)]]),
    # A small file that declares more than 8^8 sub-volumes.
    "too_many_subvolumes.pfi": with_word(
        index(header(kinds=1), (0, 0, 0, 1, 1, 1), boxes(1), [[(0, 1)]]), 8, 16777217),
    # 2^32 steps do not fit the record's step count.
    "too_many_steps.pfi": index(header(kinds=1, start=-2147483648, end=2147483647),
                                (0, 0, 0, 1, 1, 1), boxes(1), [[(0, 1)]]),
    # S*K = 2^61 + 4, so 8*S*K wraps to 32 in 64 bits, and the file does hold
    # 32 bytes of ranges after its tables.
    "wrapped_table.pfi": index(header(kinds=1263665316, start=0, end=1824726040),
                               (0, 0, 0, 1, 1, 1), boxes(1), [[(0, 1)] * 4]),
    # A valid index with four bytes more than its header declares.
    "trailing.pfi": index(header(kinds=1), (0, 0, 0, 1, 1, 1), boxes(1), [[(0, 1)]])
    + b"\0\0\0\0",
}

if __name__ == "__main__":
    outdir = sys.argv[1]
    for name, data in FIXTURES.items():
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(data)
