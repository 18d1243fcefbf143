#!/usr/bin/python3
"""Writes a small AVS field (FLD) structured grid for the filter, with numpy:
the header OUTDIR/PREFIX.fld, its coordinate files, one value file per step
(two float32 variables one after the other: the node's index, exact in
float32 below 2^24, then a value varying with the step) and a parameter
file OUTDIR/PREFIX.txt converting it (out_dir out, prefix and file type
from the options).

Coordinates by kind:
  uniform      none; the lattice over the extents (or the index lattice)
  rectilinear  three files PREFIX_x.bin, PREFIX_y.bin, PREFIX_z.bin of
               float32, one value per grid line
  irregular    one file PREFIX_xyz.bin of float32 x y z per node (skips 0,
               4, 8, strides 3), or with --strided three files
               PREFIX_c1.bin .. PREFIX_c3.bin, each holding its coordinate
               as every second float32 after 8 bytes of junk

Also writes OUTDIR/PREFIX.npz for audit_output.py: coords (the real node
coordinates), connections (0-based, in the structured order: for the cell
with first node f, f, f+1, f+d1+1, f+d1 and, in 3-D, the same four plus
d1 d2), steps, node_values_S (both variables per node), etype, kinds,
index_box (the model box the index must carry), octree_box and
division_coords (the box the octree divides and the node coordinates it
divides by: the index lattice of a 3-D irregular grid).

Usage: gen_fld_model.py OUTDIR [--prefix P] [--kind K] [--dims D1 D2 [D3]]
       [--steps S] [--extents] [--strided] [--offsets] [--file-type T]
       [--layers L]
  --extents  writes min_ext and max_ext (the coordinates' box, widened by
             one along x); without it all six extents are 0
  --offsets  files read by item offsets, as AVS writes them: each step's
             two variables node by node in one file (offset=0 and offset=1,
             stride=2), and the irregular PREFIX_xyz.bin by offset=0, 1, 2
             with skip=0
"""
import argparse
import os

import numpy as np


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("outdir")
    parser.add_argument("--prefix", default="fld")
    parser.add_argument("--kind", default="irregular",
                        choices=["uniform", "rectilinear", "irregular"])
    parser.add_argument("--dims", type=int, nargs="+", default=[6, 5, 4])
    parser.add_argument("--steps", type=int, default=3)
    parser.add_argument("--extents", action="store_true")
    parser.add_argument("--strided", action="store_true")
    parser.add_argument("--offsets", action="store_true")
    parser.add_argument("--file-type", type=int, default=1)
    parser.add_argument("--layers", type=int, default=1)
    args = parser.parse_args()
    out, prefix = args.outdir, args.prefix
    rng = np.random.default_rng(2024)

    dims = list(args.dims)
    ndim = len(dims)
    d1, d2 = dims[0], dims[1]
    d3 = dims[2] if ndim == 3 else 1
    n = d1 * d2 * d3
    k, j, i = np.meshgrid(np.arange(d3), np.arange(d2), np.arange(d1), indexing="ij")
    i, j, k = i.ravel(), j.ravel(), k.ravel()
    index = np.stack([i, j, k], axis=1).astype(np.float32)

    lines = ["# AVS field file written by gen_fld_model.py", "nstep=%d" % args.steps,
             "ndim=%d" % ndim, "dim1=%d" % d1, "dim2=%d" % d2]
    if ndim == 3:
        lines.append("dim3=%d" % d3)
    lines += ["nspace=3", "veclen=2", "data=float", "field=%s" % args.kind,
              "label=index value"]

    coord_lines = []
    if args.kind == "uniform":
        lo = np.array([-2.0, 1.0, 0.5], np.float32)
        hi = np.array([3.0, 2.5, 4.5], np.float32)
        if ndim == 2:
            lo[2] = hi[2] = 0
        if not args.extents:
            lo = np.zeros(3, np.float32)
            hi = np.array([d1 - 1, d2 - 1, d3 - 1], np.float32)
        dims3 = np.array([d1, d2, d3])
        step = np.where(dims3 > 1, (hi - lo) / np.maximum(dims3 - 1, 1).astype(np.float32),
                        0).astype(np.float32)
        coords = (lo + index * step).astype(np.float32)
        if ndim == 2:
            coords[:, 2] = 0
    elif args.kind == "rectilinear":
        axes = [np.sort(rng.uniform(-4, 4, d)).astype(np.float32) for d in (d1, d2, d3)]
        for name, values in zip("xyz", axes):
            values.tofile(os.path.join(out, "%s_%s.bin" % (prefix, name)))
        coords = np.stack([axes[0][i], axes[1][j], axes[2][k]], axis=1)
        for c, name in enumerate("xyz"):
            coord_lines.append("coord %d file=%s_%s.bin filetype=binary skip=0 stride=1"
                               % (c + 1, prefix, name))
    else:
        coords = (index + rng.uniform(-0.3, 0.3, index.shape)) * [1.0, 0.75, 0.5]
        coords = (coords - [2.0, 1.0, 3.0]).astype(np.float32)
        if ndim == 2:
            coords[:, 2] = 0
        if args.strided:
            for c in range(3):
                data = np.zeros((n, 2), np.float32)
                data[:, 0] = coords[:, c]
                data[:, 1] = -99.0
                with open(os.path.join(out, "%s_c%d.bin" % (prefix, c + 1)), "wb") as f:
                    f.write(b"junk8by!")
                    f.write(data.tobytes())
                coord_lines.append("coord %d file=%s_c%d.bin filetype=binary skip=8 stride=2"
                                   % (c + 1, prefix, c + 1))
        else:
            coords.tofile(os.path.join(out, "%s_xyz.bin" % prefix))
            for c in range(3):
                place = "offset=%d" % c if args.offsets else "skip=%d" % (4 * c)
                coord_lines.append("coord %d file=%s_xyz.bin filetype=binary %s stride=3"
                                   % (c + 1, prefix, place))
    box = np.concatenate([coords.min(0), coords.max(0)]).astype(np.float32)
    if args.kind != "uniform":
        if args.extents:
            ext = box.copy()
            ext[0] -= 1
            ext[3] += 1
        else:
            ext = np.zeros(6, np.float32)
    else:
        ext = np.concatenate([lo, hi]).astype(np.float32)
    if args.extents:
        lines.append("min_ext=%r %r %r" % tuple(float(v) for v in ext[:3]))
        lines.append("max_ext=%r %r %r" % tuple(float(v) for v in ext[3:]))

    model = {}
    for s in range(1, args.steps + 1):
        values = np.stack([np.arange(n, dtype=np.float32),
                           (coords[:, 0] * s - coords[:, 1] + 0.5 * s).astype(np.float32)],
                          axis=1)
        model["node_values_%d" % s] = values
        name = "%s_%05d.bin" % (prefix, s)
        lines += coord_lines
        if args.offsets:
            values.astype("<f4").tofile(os.path.join(out, name))
            lines.append("variable 1 file=%s filetype=binary skip=0 offset=0 stride=2" % name)
            lines.append("variable 2 file=%s filetype=binary skip=0 offset=1 stride=2" % name)
        else:
            np.concatenate([values[:, 0], values[:, 1]]).astype("<f4").tofile(
                os.path.join(out, name))
            lines.append("variable 1 file=%s filetype=binary skip=0" % name)
            lines.append("variable 2 file=%s filetype=binary skip=%d" % (name, 4 * n))
        lines.append("EOT")
    with open(os.path.join(out, prefix + ".fld"), "w") as f:
        f.write("\n".join(lines) + "\n")

    # Cells in grid order with their first node f.
    if ndim == 3:
        ck, cj, ci = np.meshgrid(np.arange(d3 - 1), np.arange(d2 - 1), np.arange(d1 - 1),
                                 indexing="ij")
        first = (ci + d1 * (cj + d2 * ck)).ravel()
        corners = np.array([0, 1, d1 + 1, d1, d1 * d2, d1 * d2 + 1, d1 * d2 + d1 + 1,
                            d1 * d2 + d1])
        etype = 7
    else:
        cj, ci = np.meshgrid(np.arange(d2 - 1), np.arange(d1 - 1), indexing="ij")
        first = (ci + d1 * cj).ravel()
        corners = np.array([0, 1, d1 + 1, d1])
        etype = 3
    connections = first[:, None] + corners[None, :]

    divided_by_index = ndim == 3 and args.kind == "irregular"
    if divided_by_index:
        octree_box = np.array([0, 0, 0, d1 - 1, d2 - 1, d3 - 1], np.float32)
        division = index
    else:
        octree_box = ext if (args.kind == "uniform" or args.extents) else box
        division = coords
    # A 3-D grid that is not uniform carries its coordinates' box; others
    # the box they were divided over.
    index_box = box if (ndim == 3 and args.kind != "uniform") else octree_box
    np.savez(os.path.join(out, prefix + ".npz"), coords=coords, connections=connections.ravel(),
             steps=args.steps, etype=etype, kinds=2, index_box=index_box,
             octree_box=octree_box, division_coords=division, **model)

    with open(os.path.join(out, prefix + ".txt"), "w") as f:
        f.write("in_dir=%s\nfield_file=%s.fld\nstart_step=1\nend_step=%d\nout_dir=out\n"
                "out_prefix=%s\nn_layer=%d\nfile_type=%d\n"
                % (out, prefix, args.steps, prefix, args.layers, args.file_type))


if __name__ == "__main__":
    main()
