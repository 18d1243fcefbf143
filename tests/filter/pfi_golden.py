#!/usr/bin/python3
"""The ".pfi" index a model should give, and an independent numpy reading
of an index the filter wrote.

The description (JSON) holds "header" (nine ints), "box" (minimum x, y, z,
maximum x, y, z), "boxes" (per sub-volume [minimum corner, maximum corner]),
"ranges" (per step, per kind [minimum, maximum]), "node_counts" and
"element_counts".
Usage: pfi_golden.py write DESCRIPTION OUT   (bytes through gen_pfi.index)
       pfi_golden.py check DESCRIPTION PFI   (exit status 1 on a difference)
"""
import json
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "server"))
import gen_pfi  # noqa: E402


def write(d, out):
    data = gen_pfi.index(d["header"], d["box"], [tuple(map(tuple, b)) for b in d["boxes"]],
                         d["ranges"], d["node_counts"], d["element_counts"])
    with open(out, "wb") as f:
        f.write(data)


def check(d, path):
    raw = np.fromfile(path, dtype=np.uint8)
    header = raw[:36].view("<i4")
    n, k = int(header[8]), int(header[5])
    s = int(header[7]) - int(header[6]) + 1
    problems = []
    if raw.size != 60 + 32 * n + 8 * s * k:
        problems.append("size %d, expected %d" % (raw.size, 60 + 32 * n + 8 * s * k))
    if list(header) != d["header"]:
        problems.append("header %s" % list(header))
    body = raw[36:36 + 24 + 32 * n + 8 * s * k]
    box = body[:24].view("<f4")
    nodes = body[24:24 + 4 * n].view("<i4")
    elements = body[24 + 4 * n:24 + 8 * n].view("<i4")
    boxes = body[24 + 8 * n:24 + 32 * n].view("<f4").reshape(n, 6)
    ranges = body[24 + 32 * n:].view("<f4").reshape(s, k, 2)
    expect = lambda values: np.array(values, dtype=np.float32)
    if not np.array_equal(box, expect(d["box"])):
        problems.append("model box %s" % box)
    if list(nodes) != d["node_counts"] or list(elements) != d["element_counts"]:
        problems.append("count tables")
    if not np.array_equal(boxes, expect([b[0] + b[1] for b in d["boxes"]]).reshape(n, 6)):
        problems.append("sub-volume boxes")
    if not np.array_equal(ranges, expect(d["ranges"]).reshape(s, k, 2)):
        problems.append("ranges")
    for p in problems:
        print(p)
    return 1 if problems else 0


def main():
    with open(sys.argv[2]) as f:
        d = json.load(f)
    if sys.argv[1] == "write":
        write(d, sys.argv[3])
        return 0
    return check(d, sys.argv[3])


if __name__ == "__main__":
    sys.exit(main())
