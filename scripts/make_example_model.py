#!/usr/bin/python3
"""Writes a small AVS UCD binary model for the filter: a jittered lattice of
hexahedra (elements in shuffled order), one file per step
OUTDIR/PREFIX%05d.bin, without record markers, nodes as one record per
node, component data one record of N (E) values per kind:

  node components: nid (1, the node's index, exact in float32 below 2^24),
                   vel (3, varying with the step);
  element component: rho (1, varying with the step).

Also writes OUTDIR/PREFIX.npz with what the files hold (coords,
connections as 0-based node positions, types, per step the node values),
for the checks that read the filter's output back.

Usage: make_example_model.py OUTDIR [--cells NX NY NZ] [--steps S]
       [--prefix P] [--mixed] [--bad-id] [--id-offset K] [--inp]
       [--signed-zeros] [--no-node-values S [S ...]] [--no-element-values S [S ...]]
  --mixed   the last element becomes a tetrahedron (a mixed model)
  --bad-id  one connection names a node id that does not exist
  --id-offset K   node ids K+1 .. K+N instead of 1 .. N
  --signed-zeros  vel's x component is -0.0 and +0.0 at alternate nodes,
            starting with -0.0: its range is -0.0 to -0.0 in every step
  --no-node-values S ..., --no-element-values S ...
            steps (after the first) whose node (element) component section
            has count 0, written as short files (the step header, then the
            two sections): they keep the values of the step before, which
            the .npz gives for them
  --inp     also write the same model, values exact in text, as the
            multi-step AVS UCD text file OUTDIR/PREFIX.inp (cycle type
            "data": the geometry once, before the first step's data)
"""
import argparse
import os

import numpy as np


def field(text, width):
    raw = text.encode()[:width]
    return raw + b" " * (width - len(raw))


def i32(values):
    return np.asarray(values, dtype="<i4").tobytes()


def f32(values):
    return np.asarray(values, dtype="<f4").tobytes()


def lattice(nx, ny, nz, rng):
    k, j, i = np.meshgrid(np.arange(nz + 1), np.arange(ny + 1), np.arange(nx + 1), indexing="ij")
    coords = np.stack([i.ravel(), j.ravel(), k.ravel()], axis=1).astype(np.float64)
    coords += rng.uniform(-0.3, 0.3, coords.shape)
    coords = (coords * [1.0, 0.75, 0.5] - [2.0, 1.0, 0.0]).astype(np.float32)
    k, j, i = np.meshgrid(np.arange(nz), np.arange(ny), np.arange(nx), indexing="ij")
    first = (i + (nx + 1) * (j + (ny + 1) * k)).ravel()
    dx, dy = 1, nx + 1
    dz = (nx + 1) * (ny + 1)
    corners = np.array([0, dx, dx + dy, dy, dz, dz + dx, dz + dx + dy, dz + dy])
    hexes = first[:, None] + corners[None, :]
    return coords, hexes[rng.permutation(len(hexes))]


def step_values(coords, elements, step):
    n = len(coords)
    nid = np.arange(n, dtype=np.float32)
    x, y, z = coords[:, 0], coords[:, 1], coords[:, 2]
    vel = np.stack([x * (1 + step), y - step, z * z + 0.25 * step], axis=1).astype(np.float32)
    rho = (np.arange(len(elements)) % 7 + 0.5 * step).astype(np.float32)
    return np.hstack([nid[:, None], vel]), rho


def write_step(path, coords, ids, elements, types, node_values, rho, step, nodes_given=True,
               elements_given=True):
    out = bytearray()
    out += field("AVS UCD", 7) + f32([1.0]) + field("filter example model", 70)
    out += i32([step]) + f32([float(step)])
    # A step without one of its sections is a short file.
    if nodes_given and elements_given:
        out += i32([len(coords)]) + i32([1])
        nodes = np.zeros(len(coords), dtype=[("id", "<i4"), ("xyz", "<f4", 3)])
        nodes["id"] = ids
        nodes["xyz"] = coords
        out += nodes.tobytes()
        out += i32([len(elements)]) + i32(np.arange(1, len(elements) + 1))
        out += i32(np.ones(len(elements))) + np.asarray(types, dtype=np.uint8).tobytes()
        out += i32(ids[np.concatenate(elements)])
    if nodes_given:
        out += i32([2]) + i32([2])
        for name, unit, veclen in (("nid", "1", 1), ("vel", "m/s", 3)):
            out += field(name, 16) + field(unit, 16) + i32([veclen]) + i32([0]) + f32([0.0])
        for k in range(4):
            out += f32(node_values[:, k])
    else:
        out += i32([0])
    if elements_given:
        out += i32([1]) + i32([2])
        out += field("rho", 16) + field("kg/m3", 16) + i32([1]) + i32([0]) + f32([0.0])
        out += f32(rho)
    else:
        out += i32([0])
    with open(path, "wb") as f:
        f.write(out)


def text(value):
    # Shortest text that reads back as the same float32.
    return repr(float(np.float32(value)))


def write_inp(path, coords, ids, elements, steps):
    names = {4: "tet", 8: "hex"}  # by node count
    lines = ["# filter example model", str(len(steps)), "data"]
    for s, (node_values, rho) in enumerate(steps, start=1):
        lines.append("step%d" % s)
        if s == 1:
            lines.append("%d %d" % (len(coords), len(elements)))
            for n in range(len(coords)):
                lines.append("%d %s" % (ids[n], " ".join(text(v) for v in coords[n])))
            for e, nodes in enumerate(elements):
                lines.append("%d 1 %s %s" % (e + 1, names[len(nodes)],
                                             " ".join(str(ids[n]) for n in nodes)))
        lines += ["4 1", "2 1 3", "nid, 1", "vel, m/s"]
        for n in range(len(coords)):
            lines.append("%d %s" % (ids[n], " ".join(text(v) for v in node_values[n])))
        lines += ["1 1", "rho, kg/m3"]
        for e in range(len(elements)):
            lines.append("%d %s" % (e + 1, text(rho[e])))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("outdir")
    parser.add_argument("--cells", type=int, nargs=3, default=[6, 5, 4])
    parser.add_argument("--steps", type=int, default=3)
    parser.add_argument("--prefix", default="model_")
    parser.add_argument("--mixed", action="store_true")
    parser.add_argument("--bad-id", action="store_true")
    parser.add_argument("--id-offset", type=int, default=0)
    parser.add_argument("--inp", action="store_true")
    parser.add_argument("--signed-zeros", action="store_true")
    parser.add_argument("--no-node-values", type=int, nargs="+", default=[])
    parser.add_argument("--no-element-values", type=int, nargs="+", default=[])
    args = parser.parse_args()
    if 1 in args.no_node_values + args.no_element_values:
        parser.error("the first step holds every section")
    os.makedirs(args.outdir, exist_ok=True)
    rng = np.random.default_rng(11)
    coords, hexes = lattice(*args.cells, rng)
    elements = list(hexes)
    types = np.full(len(elements), 7)
    if args.mixed:
        elements[-1] = elements[-1][:4]
        types[-1] = 4
    ids = np.arange(1, len(coords) + 1, dtype=np.int64) + args.id_offset
    connections = np.concatenate(elements).astype(np.int64)
    steps = {}
    inp_steps = []
    for s in range(1, args.steps + 1):
        node_values, rho = step_values(coords, elements, s)
        if args.signed_zeros:
            node_values[:, 1] = np.where(np.arange(len(coords)) % 2 == 0, np.float32(-0.0),
                                         np.float32(0.0))
        nodes_given = s not in args.no_node_values
        elements_given = s not in args.no_element_values
        path = os.path.join(args.outdir, "%s%05d.bin" % (args.prefix, s))
        write_step(path, coords, ids, elements, types, node_values, rho, s, nodes_given,
                   elements_given)
        # A section of count 0 keeps the values of the step before.
        if not nodes_given:
            node_values = steps["node_values_%d" % (s - 1)]
        if not elements_given:
            rho = steps["rho_%d" % (s - 1)]
        inp_steps.append((node_values, rho))
        steps["node_values_%d" % s] = node_values
        steps["rho_%d" % s] = rho
        if args.bad_id:
            # Point the first connection of the first element past the last id.
            data = bytearray(open(path, "rb").read())
            at = 7 + 4 + 70 + 8 + 8 + 16 * len(coords) + 4 + 8 * len(elements) + len(elements)
            data[at:at + 4] = i32([ids[-1] + 5])
            open(path, "wb").write(data)
    if args.inp:
        write_inp(os.path.join(args.outdir, args.prefix + ".inp"), coords, ids, elements,
                  inp_steps)
    np.savez(os.path.join(args.outdir, args.prefix + ".npz"), coords=coords,
             connections=connections, types=types,
             steps=np.array(args.steps), **steps)


if __name__ == "__main__":
    main()
