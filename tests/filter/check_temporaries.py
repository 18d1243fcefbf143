#!/usr/bin/python3
"""Reads the filter's per-element-type temporaries of a mixed model from
gen_ucdbin.py with numpy, field by field in the AVS UCD binary layout
without record markers, and compares every field with what the model says
it must hold:

  keyword "AVS UCD", version 1.0, the model's title (70 bytes), the step,
  the step time (0.5 + step), the type's node count N, desc_type 1, N
  records {k, x, y, z} of the type's nodes in model order, the element
  count E, ids 1..E, the type's materials in model order, the type code E
  times, the connections renumbered to the file's nodes, 3 node components
  of data type 1 (name, unit, veclen, null flag, null value), N records of
  the 5 kinds (nid, vel, and rho averaged onto the node over every element
  of the model using it, one term per occurrence), and an element
  component count of 0, which ends the file.

Usage: check_temporaries.py MODEL.npz DIR PREFIX SUFFIX STEP [STEP ...]
The temporaries are DIR/TT-PREFIX<step %05d>SUFFIX for every type TT of the
model. Prints "temporaries ok" or the first difference (exit status 1).
"""
import os
import sys

import numpy as np

NODES_PER_CODE = [1, 2, 3, 4, 4, 5, 6, 8, 3, 6, 8, 10, 13, 15, 20]
COMPONENTS = [("nid", "1", 1, 0, 0.0), ("vel", "m/s", 3, 1, -999.0), ("rho", "kg/m3", 1, 0, 0.0)]


class Mismatch(Exception):
    pass


def field(text, width):
    raw = text.encode()[:width]
    return raw + b" " * (width - len(raw))


class Reader:
    """The file's fields in order, each checked against its expected value."""

    def __init__(self, path):
        self.path = path
        self.data = open(path, "rb").read()
        self.at = 0

    def take(self, name, dtype, count=1):
        size = np.dtype(dtype).itemsize * count
        if self.at + size > len(self.data):
            raise Mismatch("%s: the file ends inside %s" % (self.path, name))
        value = np.frombuffer(self.data, dtype, count, self.at)
        self.at += size
        return value

    def expect(self, name, dtype, expected):
        expected = np.asarray(expected, dtype=dtype).ravel()
        got = self.take(name, dtype, expected.size)
        if not np.array_equal(got, expected):
            raise Mismatch("%s: %s is %s, expected %s" % (self.path, name, got[:12],
                                                          expected[:12]))

    def text(self, name, expected):
        got = self.take(name, "S1", len(expected)).tobytes()
        if got != expected:
            raise Mismatch("%s: %s is %r, expected %r" % (self.path, name, got, expected))


def averaged(nnodes, elements, rho):
    sums = np.zeros(nnodes)
    counts = np.zeros(nnodes, dtype=np.int64)
    for e, nodes in enumerate(elements):
        for n in nodes:
            sums[n] += np.float64(rho[e])
            counts[n] += 1
    return np.where(counts > 0, sums / np.maximum(counts, 1), 0.0).astype(np.float32)


def check_file(path, model, elements, etype, step):
    types = model["types"]
    mine = [e for e in range(len(elements)) if types[e] == etype]
    used = np.unique(np.concatenate([elements[e] for e in mine]))
    number = np.zeros(len(model["coords"]), dtype=np.int64)
    number[used] = np.arange(1, len(used) + 1)
    n, e = len(used), len(mine)
    f = Reader(path)
    f.text("keyword", b"AVS UCD")
    f.expect("version", "<f4", [1.0])
    f.text("title", field(str(model["title"]), 70))
    f.expect("step number", "<i4", [step])
    f.expect("step time", "<f4", [0.5 + step])
    f.expect("node count", "<i4", [n])
    f.expect("node description type", "<i4", [1])
    nodes = np.zeros(n, dtype=[("id", "<i4"), ("xyz", "<f4", 3)])
    nodes["id"] = np.arange(1, n + 1)
    nodes["xyz"] = model["coords"][used]
    f.expect("node records", nodes.dtype, nodes)
    f.expect("element count", "<i4", [e])
    f.expect("element ids", "<i4", np.arange(1, e + 1))
    f.expect("materials", "<i4", model["materials"][mine])
    f.expect("element types", "u1", np.full(e, etype))
    f.expect("connections", "<i4", number[np.concatenate([elements[x] for x in mine])])
    f.expect("node component count", "<i4", [len(COMPONENTS)])
    f.expect("component data type", "<i4", [1])
    for name, unit, veclen, flag, null in COMPONENTS:
        f.text("name of " + name, field(name, 16))
        f.text("unit of " + name, field(unit, 16))
        f.expect("veclen of " + name, "<i4", [veclen])
        f.expect("null flag of " + name, "<i4", [flag])
        f.expect("null value of " + name, "<f4", [null])
    rho = averaged(len(model["coords"]), elements, model["rho_%d" % step])
    values = np.hstack([model["node_values_%d" % step], rho[:, None]])[used]
    f.expect("node values", "<f4", values)
    f.expect("element component count", "<i4", [0])
    if f.at != len(f.data):
        raise Mismatch("%s: %d bytes after the last field" % (path, len(f.data) - f.at))


def main():
    model = np.load(sys.argv[1])
    directory, prefix, suffix = sys.argv[2:5]
    steps = [int(s) for s in sys.argv[5:]]
    types = model["types"].astype(np.int64)
    sizes = np.array(NODES_PER_CODE)[types]
    starts = np.concatenate([[0], np.cumsum(sizes)])
    elements = [model["connections"][starts[e]:starts[e + 1]] for e in range(len(types))]
    try:
        for etype in sorted(set(types.tolist())):
            for step in steps:
                path = os.path.join(directory, "%02d-%s%05d%s" % (etype, prefix, step, suffix))
                if not os.path.exists(path):
                    raise Mismatch("%s is missing" % path)
                check_file(path, model, elements, etype, step)
    except Mismatch as error:
        print("temporaries differ: %s" % error)
        return 1
    print("temporaries ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
