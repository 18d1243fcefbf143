#!/usr/bin/python3
"""Writes the coordinate fixtures of the filter's structured-grid coordinate
reader tests into a directory, with numpy. For every case NAME it writes the
input files and NAME.expect, the float32 x, y, z of every node (node
i + d1 (j + d2 k)) that the readers must deliver, little-endian.

  interleaved.bin   irregular 2 x 2 x 1 grid: 12 float32 x y z x y z ...
                    (one file, skips 0 4 8, strides 3)
  rect_x.bin, rect_y.bin, rect_z.bin
                    rectilinear 4 x 3 x 2 grid: float32 x of each i, y of
                    each j, z of each k (three files)
  strided_TYPE.bin  irregular 2 x 2 x 1 grid, one file per item type (byte,
                    short, integer, float, double): 6 bytes of junk, then
                    x y z of every node interleaved as items of TYPE (skips
                    6, 6 + s, 6 + 2 s, strides 3); the byte file holds 0xFF
  strided_double_be.bin
                    the double file with every item big-endian
  strided_double_huge.bin
                    the double layout with items beyond the float range
                    (a coordinate that is no finite float)
  rect_nan.bin      the y lines of the rectilinear grid with a NaN second
  text.txt          a title line, then "9 9 1 8 2 8", then "3": skip 1,
                    offset 2, stride 2 gives 1, 2, 3 (expect: rectilinear
                    3 x 1 x 1, x only)
  grid.geom         geometry file of a 3 x 2 x 2 grid: 80-byte title record
                    "numpy geometry", an 80-byte record, an int32, the int32
                    dims, then float32 x, y, z arrays of 12 nodes each
  grid_dims.geom    the same nodes under dims 3 x 2 x 3
  short.bin         11 float32: one short of the interleaved 2 x 2 x 1 grid
Usage: gen_fld_coords.py OUTDIR
"""
import os
import sys

import numpy as np

TYPES = {"byte": "u1", "short": "<i2", "integer": "<i4", "float": "<f4", "double": "<f8"}


def expect(out, name, coords):
    np.asarray(coords, dtype="<f4").tofile(os.path.join(out, name + ".expect"))


def lattice(xs, ys, zs):
    k, j, i = np.meshgrid(np.arange(len(zs)), np.arange(len(ys)), np.arange(len(xs)),
                          indexing="ij")
    return np.stack([np.asarray(xs)[i.ravel()], np.asarray(ys)[j.ravel()],
                     np.asarray(zs)[k.ravel()]], axis=1)


def main():
    out = sys.argv[1]
    rng = np.random.default_rng(24)

    nodes = rng.uniform(-5, 5, (4, 3)).astype("<f4")
    nodes.tofile(os.path.join(out, "interleaved.bin"))
    expect(out, "interleaved", nodes)
    nodes.ravel()[:11].tofile(os.path.join(out, "short.bin"))

    xs = np.array([-1.5, 0.0, 0.25, 4.0], "<f4")
    ys = np.array([10.0, 11.0, 13.5], "<f4")
    zs = np.array([-7.0, 7.0], "<f4")
    for axis, values in zip("xyz", (xs, ys, zs)):
        values.tofile(os.path.join(out, "rect_%s.bin" % axis))
    expect(out, "rect", lattice(xs, ys, zs))
    expect(out, "rect_flat", lattice(xs, ys, np.zeros(2, "<f4")))

    values = {
        "byte": [[0, 1, 2], [255, 128, 127], [3, 4, 5], [200, 6, 7]],
        "short": [[-3, 32767, -32768], [1, 2, 3], [-1, 0, 4], [5, 6, 7]],
        "integer": [[100000, -100000, 7], [2147483, 0, -1], [8, 9, 10], [11, 12, 13]],
        "float": [[0.5, -0.25, 1e-3], [3.5, 2.0, 1.0], [-8.0, 9.0, 10.0], [1e6, 12.0, 13.0]],
        "double": [[0.1, -2.5, 1e30], [3.0, 4.0, 5.0], [6.0, 7.0, 8.0], [9.0, 10.0, 11.0]],
    }
    for word, dtype in TYPES.items():
        items = np.asarray(values[word], dtype=dtype)
        with open(os.path.join(out, "strided_%s.bin" % word), "wb") as f:
            f.write(b"junk!!")
            f.write(items.tobytes())
        expect(out, "strided_" + word, items.astype(np.float64).astype("<f4"))
        if word == "double":
            with open(os.path.join(out, "strided_double_be.bin"), "wb") as f:
                f.write(b"junk!!")
                f.write(items.astype(">f8").tobytes())

    huge = np.asarray([[1e300, -1e300, 0.5], [3.0, 4.0, 5.0], [6.0, 1e39, 8.0],
                       [9.0, 10.0, -1e39]], dtype="<f8")
    with open(os.path.join(out, "strided_double_huge.bin"), "wb") as f:
        f.write(b"junk!!")
        f.write(huge.tobytes())
    ys_nan = ys.copy()
    ys_nan[1] = np.nan
    ys_nan.tofile(os.path.join(out, "rect_nan.bin"))

    with open(os.path.join(out, "text.txt"), "w") as f:
        f.write("x coordinates\n9 9 1 8 2 8\n3\n")
    expect(out, "text", lattice([1.0, 2.0, 3.0], [0.0], [0.0]))

    grid = rng.uniform(-3, 3, (12, 3)).astype("<f4")
    for name, dims in (("grid", (3, 2, 2)), ("grid_dims", (3, 2, 3))):
        with open(os.path.join(out, name + ".geom"), "wb") as f:
            f.write(b"numpy geometry".ljust(80, b"\0"))
            f.write(b"unused".ljust(80, b" "))
            f.write(np.array([1], "<i4").tobytes())
            f.write(np.array(dims, "<i4").tobytes())
            for axis in range(3):
                f.write(grid[:, axis].tobytes())
    expect(out, "grid", grid)


if __name__ == "__main__":
    main()
