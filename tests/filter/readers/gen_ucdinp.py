#!/usr/bin/python3
"""Writes the AVS UCD text fixtures of the filter's .inp reader tests.

meshio writes the tetrahedral mesh of gen_ucdbin.py with point data (temp,
disp of two values) and cell data (vol) in the classic single-step form
(tet_classic.inp); the adapter below rewrites it into the multi-step form
the filter reads, with two steps (the second with every value + 100) and
the cycle types "data" (tet_data.inp: the geometry block after step 1
only) and "data_geom" (tet_data_geom.inp: a geometry block at every step).

Each multi-step file gets FILE.expect, "key count values..." lines of what
the reader must make of it from meshio's own reading of the classic file:
coords, connections (UCD order), elemtypes, and per step s values<s> (cell
values averaged onto the nodes), min<s> and max<s>; and "name"/"unit" lines
with the 16-byte fields in hex.
Also writes solid_.inp: the mixed model "solid_" of gen_ucdbin.py
(tetrahedra, prisms and a hexahedron, steps 1-4, node components nid and
vel, element component rho) in the multi-step form with cycle type "data",
every value in the shortest text that reads back as the same float32.
Usage: gen_ucdinp.py OUTDIR
"""
import os
import sys

import meshio
import numpy as np
from scipy.spatial import Delaunay

sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_ucdbin  # noqa: E402  (the mixed model, shared with the binary files)

UCD_TETRA = [0, 1, 3, 2]


def classic_mesh(path):
    rng = np.random.default_rng(25)
    lattice = np.array([(i, j, k) for k in range(3) for j in range(3) for i in range(3)],
                       dtype=np.float64)
    points = lattice + rng.uniform(-0.2, 0.2, lattice.shape)
    tets = Delaunay(points).simplices
    x, y, z = points[:, 0], points[:, 1], points[:, 2]
    mesh = meshio.Mesh(points, [("tetra", tets)],
                       point_data={"temp": x + 2 * y + 3 * z,
                                   "disp": np.stack([x * y, z - x], axis=1)},
                       cell_data={"vol": [0.5 * np.arange(len(tets)) + 1.0]})
    meshio.write(path, mesh, file_format="avsucd")


def significant(lines):
    return [line for line in lines if line.strip() and not line.startswith("#")]


def multistep(classic, cycle, shift=100.0):
    """The classic file's blocks rearranged into two steps."""
    lines = significant(open(classic).read().splitlines())
    nnodes, ncells, nkinds, ckinds, _ = (int(v) for v in lines[0].split())
    geometry = ["%d %d" % (nnodes, ncells)] + lines[1:1 + nnodes + ncells]
    rest = lines[1 + nnodes + ncells:]

    def data_block(offset):
        out = ["%d %d" % (nkinds, ckinds)]
        at = 0
        for kinds, rows in ((nkinds, nnodes), (ckinds, ncells)):
            if kinds == 0:
                continue
            ncomp = int(rest[at].split()[0])
            out += rest[at:at + 1 + ncomp]
            at += 1 + ncomp
            for row in rest[at:at + rows]:
                fields = row.split()
                out.append(" ".join([fields[0]] + [repr(float(v) + offset) for v in fields[1:]]))
            at += rows
        return out

    text = ["# %s, cycle %s" % (os.path.basename(classic), cycle), "2", cycle,
            "step1 first", *geometry, *data_block(0.0), "step2 second"]
    if cycle == "data_geom":
        text += geometry
    text += data_block(shift)
    return "\n".join(text) + "\n"


def field(text):
    raw = text.encode()[:16]
    return raw + b" " * (16 - len(raw))


def expect(classic, path, shift=100.0):
    mesh = meshio.read(classic, file_format="avsucd")
    points = mesh.points.astype(np.float32)
    cells = mesh.cells_dict["tetra"][:, UCD_TETRA]
    node = np.column_stack([mesh.point_data["temp"], mesh.point_data["disp"]])
    cell = np.concatenate(mesh.cell_data["vol"]).reshape(-1, 1)
    out = {"coords": points.ravel(), "connections": (cells + 1).ravel(),
           "elemtypes": np.full(len(cells), 4)}
    for step, offset in ((1, 0.0), (2, shift)):
        node_values = (node + offset).astype(np.float32)
        cell_values = (cell + offset).astype(np.float32)
        sums = np.zeros((len(points), cell.shape[1]))
        counts = np.zeros(len(points))
        for c, nodes in enumerate(cells):
            for n in nodes:
                sums[n] += cell_values[c].astype(np.float64)
                counts[n] += 1
        averaged = np.zeros_like(sums, dtype=np.float32)
        used = counts > 0
        averaged[used] = (sums[used] / counts[used, None]).astype(np.float32)
        values = np.hstack([node_values, averaged])
        out["values%d" % step] = values.ravel()
        out["min%d" % step] = values.min(axis=0)
        out["max%d" % step] = values.max(axis=0)
    with open(path + ".expect", "w") as f:
        for key, array in out.items():
            f.write("%s %d %s\n" % (key, len(array), " ".join(repr(float(v)) for v in array)))
        for c, name in enumerate(["temp", "disp", "vol"]):
            f.write("name %d %s\n" % (c, field(name).hex()))
            f.write("unit %d %s\n" % (c, field("real").hex()))


def exact(value):
    return repr(float(np.float32(value)))


def write_solid_inp(path):
    coords, elements, types = gen_ucdbin.solid_model()
    words = {4: "tet", 6: "prism", 7: "hex"}
    materials = 100 + np.arange(len(elements))
    lines = ["# tetrahedra, prisms and a hexahedron", "4", "data"]
    for s in (1, 2, 3, 4):
        node_values, rho = gen_ucdbin.mixed_step(coords, elements, s)
        lines.append("step%d" % s)
        if s == 1:
            lines.append("%d %d" % (len(coords), len(elements)))
            for n, xyz in enumerate(coords):
                lines.append("%d %s" % (n + 1, " ".join(exact(v) for v in xyz)))
            for e, nodes in enumerate(elements):
                lines.append("%d %d %s %s" % (e + 1, materials[e], words[int(types[e])],
                                              " ".join(str(n + 1) for n in nodes)))
        lines += ["4 1", "2 1 3", "nid, 1", "vel, m/s"]
        for n, row in enumerate(node_values):
            lines.append("%d %s" % (n + 1, " ".join(exact(v) for v in row)))
        lines += ["1 1", "rho, kg/m3"]
        for e, value in enumerate(rho):
            lines.append("%d %s" % (e + 1, exact(value)))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    write_solid_inp(os.path.join(outdir, "solid_.inp"))
    classic = os.path.join(outdir, "tet_classic.inp")
    classic_mesh(classic)
    for cycle in ("data", "data_geom"):
        path = os.path.join(outdir, "tet_%s.inp" % cycle)
        with open(path, "w") as f:
            f.write(multistep(classic, cycle))
        expect(classic, path)


if __name__ == "__main__":
    main()
