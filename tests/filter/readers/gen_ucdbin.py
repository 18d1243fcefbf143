#!/usr/bin/python3
"""Writes the AVS UCD binary fixtures of the filter's UCD binary reader tests
into a directory, with numpy, record by record:

  keyword char[7], version f32, title char[70], step_no i32, step_time f32,
  nnodes i32, desc_type i32,
  nodes: desc_type 1: N records {i32 id, f32 x, f32 y, f32 z};
         otherwise four records i32 id[N], f32 x[N], f32 y[N], f32 z[N],
  nelements i32, element ids i32[E], materials i32[E], types u8[E],
  connections i32[S] (node ids), then the node and the element component
  section: count C; when C > 0 the data type, C headers ({name char[16],
  unit char[16], veclen i32, null flag i32, null value f32} for data types 1
  and 2, without the flag and the value for 3 and 4) and the data:
    1: one record of K values per node (element),
    2: one record of N (E) values per kind,
    3: per component a count record, then count records {i32 number,
       f32 value[veclen]},
    4: per component a count record, a record i32 number[count], then one
       record f32 value[count] per kind.
  Sparse numbers are 1-based node positions, or element ids.

With record markers every record is framed by its i32 length before and
after it, as Fortran's sequential unformatted files are.

Models:
  hex: two hexahedra on 12 nodes, ids 1..12, element ids 101 and 102;
       node components pressure (1), velocity (3), empty (1, all null);
       element components stress (2, null flag 1, null 0) and count (1,
       null flag 0, null 3).
  tet: a Delaunay tetrahedral mesh of a jittered 3x3x3 lattice written
       through meshio as a text UCD file and read back with meshio; node ids
       7 + 3 i, element ids 501 + e; node components temp (1) and disp (2),
       element component vol (1).

Mixed models of the element-type separation, each with PREFIX.npz (coords,
types, connections as 0-based node positions element after element,
materials, title, steps, and per step s node_values_s (nid, vel) and
rho_s), and no .expect file:
  solid_%05d.bin, steps 1-4: a jittered 4x3x3 lattice of cubes: one
       hexahedron, cubes split into two prisms, cubes split into six
       tetrahedra, sharing faces, in shuffled element order; node ids
       1..N; node components nid (1, the node's index) and vel (3, null
       flag 1, null -999), element component rho (1), per-kind arrays.
  solidid_%05d.bin: the same model with node ids 1000 + 3 n.
  tetprism_%05d.bin, steps 1-2: a prism between two tetrahedra, each
       sharing one of its triangles (elements tet, prism, tet).

For every fixture FILE the script writes FILE.expect: "key count values..."
lines with what the reader must leave in the model after reading FILE as the
first step (geometry, component tables, every node's kinds with element
values averaged onto the nodes, the ranges), and "record NAME START PAYLOAD
END" lines with the byte offsets of every record.
Usage: gen_ucdbin.py OUTDIR
"""
import os
import sys

import meshio
import numpy as np
from scipy.spatial import Delaunay

NULL_SPARSE = np.float32(-1.0e8)
FLT_MAX = np.float32(3.4028235e38)
FLT_MIN = np.float32(1.1754944e-38)
NODES_PER_CODE = [1, 2, 3, 4, 4, 5, 6, 8, 3, 6, 8, 10, 13, 15, 20]


class Records:
    """One file's bytes, record after record, with the offsets of each."""

    def __init__(self, markers, order):
        self.markers = markers
        self.order = order
        self.data = bytearray()
        self.offsets = []

    def i32(self, values):
        return np.asarray(values, dtype=self.order + "i4").tobytes()

    def f32(self, values):
        return np.asarray(values, dtype=self.order + "f4").tobytes()

    def record(self, name, payload):
        start = len(self.data)
        if self.markers:
            self.data += self.i32([len(payload)])
        body = len(self.data)
        self.data += payload
        if self.markers:
            self.data += self.i32([len(payload)])
        self.offsets.append((name, start, body, len(self.data)))


def field(text, width):
    # Fixed-width text, blank-padded as Fortran pads it.
    raw = text.encode()
    return raw[:width] + b" " * (width - len(raw[:width]))


def write_section(out, prefix, datatype, components, values, listed, numbers):
    """One component section. components: (name, unit, veclen, flag, null);
    values: M rows of K kinds; listed[c]: positions listed in the sparse
    layouts, in file order; numbers: the number each position is listed by."""
    out.record(prefix + "count", out.i32([len(components)]))
    if not components:
        return
    out.record(prefix + "datatype", out.i32([datatype]))
    for c, (name, unit, veclen, flag, null) in enumerate(components):
        head = field(name, 16) + field(unit, 16) + out.i32([veclen])
        if datatype in (1, 2):
            head += out.i32([flag]) + out.f32([null])
        out.record(prefix + "header%d" % c, head)
    rows = values.shape[0]
    if datatype == 1:
        for m in range(rows):
            out.record(prefix + "data", out.f32(values[m]))
    elif datatype == 2:
        for k in range(values.shape[1]):
            out.record(prefix + "data", out.f32(values[:, k]))
    else:
        first = 0
        for c, (_, _, veclen, _, _) in enumerate(components):
            kinds = slice(first, first + veclen)
            first += veclen
            positions = listed[c]
            out.record(prefix + "sparsecount%d" % c, out.i32([len(positions)]))
            if datatype == 3:
                for p in positions:
                    out.record(prefix + "sparse%d" % c,
                               out.i32([numbers[p]]) + out.f32(values[p, kinds]))
            else:
                out.record(prefix + "numbers%d" % c, out.i32([numbers[p] for p in positions]))
                for k in range(kinds.start, kinds.stop):
                    out.record(prefix + "sparse%d" % c, out.f32([values[p, k] for p in positions]))


def section_model(datatype, components, values, listed):
    """What the reader keeps of a section: the values with unlisted entries
    null, and the null flag and value of every kind."""
    kept = values.astype(np.float32).copy()
    flags, nulls = [], []
    first = 0
    for c, (_, _, veclen, flag, null) in enumerate(components):
        if datatype in (3, 4):
            flag, null = 1, NULL_SPARSE
            mask = np.ones(values.shape[0], dtype=bool)
            mask[list(listed[c])] = False
            kept[mask, first:first + veclen] = NULL_SPARSE
        flags += [flag] * veclen
        nulls += [np.float32(null)] * veclen
        first += veclen
    return kept, flags, np.array(nulls, dtype=np.float32)


def average_onto_nodes(nnodes, element_nodes, values, flags, nulls):
    """Element values averaged onto nodes: every occurrence of a node in an
    element counts, flagged null values are left out, a node without values
    gets the null value."""
    kinds = values.shape[1]
    result = np.empty((nnodes, kinds), dtype=np.float32)
    for k in range(kinds):
        sums = np.zeros(nnodes)
        counts = np.zeros(nnodes, dtype=np.int64)
        for e, nodes in enumerate(element_nodes):
            v = values[e, k]
            if flags[k] and v == nulls[k]:
                continue
            for n in nodes:
                sums[n] += np.float64(v)
                counts[n] += 1
        for n in range(nnodes):
            result[n, k] = np.float32(sums[n] / counts[n]) if counts[n] else nulls[k]
    return result


def ranges(values, flags, nulls):
    lo, hi = [], []
    for k in range(values.shape[1]):
        column = values[:, k]
        if flags[k]:
            column = column[column != nulls[k]]
            if column.size == 0:
                lo.append(FLT_MAX)
                hi.append(FLT_MIN)
                continue
        lo.append(column.min())
        hi.append(column.max())
    return np.array(lo, dtype=np.float32), np.array(hi, dtype=np.float32)


def write_fixture(path, model, markers, desc_type, node_dt, elem_dt, order="<", short=False,
                  step=0, shift=0.0, coord_shift=0.0, keyword="AVS UCD", node_section=True,
                  elem_section=True):
    out = Records(markers, order)
    n = len(model["ids"])
    e = len(model["element_ids"])
    coords = (model["coords"] + np.float32(coord_shift)).astype(np.float32)
    node_values = (model["node_values"] + np.float32(shift)).astype(np.float32)
    elem_values = (model["elem_values"] + np.float32(shift / 100)).astype(np.float32)
    out.record("keyword", field(keyword, 7))
    out.record("version", out.f32([1.0]))
    out.record("title", field(model["title"], 70))
    out.record("step_no", out.i32([step]))
    out.record("step_time", out.f32([0.5 + step]))
    if not short:
        out.record("nnodes", out.i32([n]))
        out.record("desc_type", out.i32([desc_type]))
        if desc_type == 1:
            for i in range(n):
                out.record("nodes", out.i32([model["ids"][i]]) + out.f32(coords[i]))
        else:
            out.record("nodes", out.i32(model["ids"]))
            for axis in range(3):
                out.record("nodes", out.f32(coords[:, axis]))
        out.record("nelements", out.i32([e]))
        out.record("elementids", out.i32(model["element_ids"]))
        out.record("materials", out.i32(model["materials"]))
        out.record("elemtypes", np.asarray(model["types"], dtype=np.uint8).tobytes())
        out.record("connections", out.i32(np.concatenate(model["connections"])))
    write_section(out, "node", node_dt, model["node_components"] if node_section else [],
                  node_values, model["node_listed"], np.arange(1, n + 1))
    write_section(out, "elem", elem_dt, model["elem_components"] if elem_section else [],
                  elem_values, model["elem_listed"], model["element_ids"])
    with open(path, "wb") as f:
        f.write(out.data)

    # What the reader must make of it.
    node_kept, node_flags, node_nulls = section_model(node_dt, model["node_components"],
                                                      node_values, model["node_listed"])
    elem_kept, elem_flags, elem_nulls = section_model(elem_dt, model["elem_components"],
                                                      elem_values, model["elem_listed"])
    averaged = average_onto_nodes(n, model["element_positions"], elem_kept, elem_flags,
                                  elem_nulls)
    values = np.hstack([node_kept, averaged])
    flags = node_flags + elem_flags
    nulls = np.concatenate([node_nulls, elem_nulls])
    lo, hi = ranges(values, flags, nulls)
    components = model["node_components"] + model["elem_components"]
    expect = {
        "headfoot": [int(markers)],
        "nnodes": [n],
        "nelements": [e],
        "desctype": [desc_type],
        "stepn": [step],
        "stept": [np.float32(0.5 + step)],
        "ids": model["ids"],
        "coords": coords.ravel(),
        "elementids": model["element_ids"],
        "materials": model["materials"],
        "elemtypes": model["types"],
        "connections": np.concatenate(model["connections"]),
        "nnodecomponents": [len(model["node_components"])],
        "nelemcomponents": [len(model["elem_components"])],
        "nnodekinds": [node_values.shape[1]],
        "nelemkinds": [elem_values.shape[1]],
        "veclens": [c[2] for c in components],
        "nullflags": flags,
        "nulldatas": nulls,
        "values": values.ravel(),
        "min": lo,
        "max": hi,
        "filesize": [len(out.data)],
        "box": np.concatenate([coords.min(axis=0), coords.max(axis=0)]),
    }
    with open(path + ".expect", "w") as f:
        for key, array in expect.items():
            f.write("%s %d %s\n" % (key, len(array), " ".join(repr(float(v)) for v in array)))
        for c, (name, unit, _, _, _) in enumerate(components):
            f.write("name %d %s\n" % (c, field(name, 16).hex()))
            f.write("unit %d %s\n" % (c, field(unit, 16).hex()))
        for name, start, body, end in out.offsets:
            f.write("record %s %d %d %d\n" % (name, start, body, end))


def hex_model():
    coords = np.array([(0.5 * i - 2.0, 1.25 * j, 2.0 * k)
                       for k in range(2) for j in range(2) for i in range(3)], dtype=np.float32)
    elements = [[0, 1, 4, 3, 6, 7, 10, 9], [1, 2, 5, 4, 7, 8, 11, 10]]
    node_values = np.array([[10.0 * (n + 1) + k + 0.25 for k in range(4)] + [-1.0]
                            for n in range(12)], dtype=np.float32)
    # A flagged null value among the velocities is left out of their range.
    node_values[5, 2] = -999.0
    # stress: element 1's first kind equals the null value and is skipped in
    # the means; its second kind is negative everywhere. count: 3 equals the
    # null value, but the kind is not flagged.
    elem_values = np.array([[1.0, -5.0, 1.0], [0.0, -7.0, 3.0]], dtype=np.float32)
    return {
        "title": "two hexahedra",
        "ids": np.arange(1, 13, dtype=np.int32),
        "coords": coords,
        "element_ids": np.array([101, 102], dtype=np.int32),
        "materials": np.array([1, 2], dtype=np.int32),
        "types": np.array([7, 7], dtype=np.uint8),
        "connections": [np.array(c, dtype=np.int32) + 1 for c in elements],
        "element_positions": elements,
        "node_components": [("pressure", "Pa", 1, 0, 0.0), ("velocity", "m/s", 3, 1, -999.0),
                            ("empty", "none", 1, 1, -1.0)],
        "node_values": node_values,
        "node_listed": [[n for n in range(12) if n % 3 != 2], list(range(0, 12, 2)), []],
        "elem_components": [("stress", "MPa", 2, 1, 0.0), ("count", "1", 1, 0, 3.0)],
        "elem_values": elem_values,
        "elem_listed": [[1], [1, 0]],
    }


def tet_model(outdir):
    rng = np.random.default_rng(17)
    lattice = np.array([(i, j, k) for k in range(3) for j in range(3) for i in range(3)],
                       dtype=np.float64)
    points = lattice + rng.uniform(-0.2, 0.2, lattice.shape)
    points[:, 0] -= 5.0
    tets = Delaunay(points).simplices
    inp = os.path.join(outdir, "tet_meshio.inp")
    meshio.write(inp, meshio.Mesh(points.astype(np.float32), [("tetra", tets)]),
                 file_format="avsucd")
    mesh = meshio.read(inp, file_format="avsucd")
    points = mesh.points.astype(np.float32)
    cells = mesh.cells_dict["tetra"]
    n, e = len(points), len(cells)
    ids = (7 + 3 * np.arange(n)).astype(np.int32)
    # UCD lists a tetrahedron's nodes in the order meshio maps to 0, 1, 3, 2.
    ucd_order = [0, 1, 3, 2]
    element_positions = [list(c[ucd_order]) for c in cells]
    x, y, z = points[:, 0], points[:, 1], points[:, 2]
    node_values = np.stack([x + 2 * y + 3 * z, x * y, z - x], axis=1).astype(np.float32)
    elem_values = (0.5 * np.arange(e) + 1.0).astype(np.float32).reshape(e, 1)
    with open(os.path.join(outdir, "tet_meshio.txt"), "w") as f:
        f.write("points %d %s\n" % (n, " ".join(repr(float(v)) for v in points.ravel())))
        f.write("cells %d %s\n" % (e, " ".join(str(int(v)) for v in cells.ravel())))
    return {
        "title": "Delaunay tetrahedra read by meshio",
        "ids": ids,
        "coords": points,
        "element_ids": (501 + np.arange(e)).astype(np.int32),
        "materials": np.full(e, 3, dtype=np.int32),
        "types": np.full(e, 4, dtype=np.uint8),
        "connections": [ids[p] for p in element_positions],
        "element_positions": element_positions,
        "node_components": [("temp", "K", 1, 0, 0.0), ("disp", "m", 2, 0, 0.0)],
        "node_values": node_values,
        "node_listed": [list(range(0, n, 2)), list(range(n - 1, -1, -3))],
        "elem_components": [("vol", "m3", 1, 0, 0.0)],
        "elem_values": elem_values,
        "elem_listed": [list(range(e - 1, -1, -2))],
    }


def solid_model():
    """The lattice of hexahedron, prisms and tetrahedra (see above)."""
    rng = np.random.default_rng(31)
    nx, ny, nz = 4, 3, 3
    k, j, i = np.meshgrid(np.arange(nz + 1), np.arange(ny + 1), np.arange(nx + 1), indexing="ij")
    coords = np.stack([i.ravel(), j.ravel(), k.ravel()], axis=1).astype(np.float64)
    coords += rng.uniform(-0.2, 0.2, coords.shape)
    coords = (coords * [0.5, 0.75, 1.0] - [1.0, 0.0, 2.0]).astype(np.float32)

    def node(a, b, c):
        return a + (nx + 1) * (b + (ny + 1) * c)

    elements, types = [], []
    for c in range(nz):
        for b in range(ny):
            for a in range(nx):
                # UCD corner order: bottom face counter-clockwise, then top.
                q = [node(a, b, c), node(a + 1, b, c), node(a + 1, b + 1, c), node(a, b + 1, c)]
                q += [n + node(0, 0, 1) for n in q]
                if (a, b, c) == (0, 0, 0):
                    elements.append(q)
                    types.append(7)
                elif a < 2:
                    for tri in ((0, 1, 2), (0, 2, 3)):
                        elements.append([q[t] for t in tri] + [q[t + 4] for t in tri])
                        types.append(6)
                else:
                    # Six tetrahedra around the diagonal from corner 0 to 6.
                    for path in ((1, 2), (2, 3), (3, 7), (7, 4), (4, 5), (5, 1)):
                        elements.append([q[0], q[path[0]], q[path[1]], q[6]])
                        types.append(4)
    order = rng.permutation(len(elements))
    elements = [elements[e] for e in order]
    types = np.array([types[e] for e in order], dtype=np.uint8)
    return coords, elements, types


def mixed_step(coords, elements, step):
    x, y, z = coords[:, 0], coords[:, 1], coords[:, 2]
    nid = np.arange(len(coords), dtype=np.float32)
    vel = np.stack([x * (1 + step), y - step, z * z + 0.25 * step], axis=1).astype(np.float32)
    rho = (np.arange(len(elements)) % 5 + 0.5 * step).astype(np.float32)
    return np.hstack([nid[:, None], vel]), rho


def write_mixed(outdir, prefix, title, coords, elements, types, materials, ids, steps):
    """One UCD binary file per step and PREFIX.npz, as described above."""
    out = {}
    for s in steps:
        node_values, rho = mixed_step(coords, elements, s)
        out["node_values_%d" % s] = node_values
        out["rho_%d" % s] = rho
        f = Records(False, "<")
        f.record("keyword", field("AVS UCD", 7))
        f.record("version", f.f32([1.0]))
        f.record("title", field(title, 70))
        f.record("step_no", f.i32([s]))
        f.record("step_time", f.f32([0.5 + s]))
        f.record("nnodes", f.i32([len(coords)]))
        f.record("desc_type", f.i32([1]))
        for n in range(len(coords)):
            f.record("nodes", f.i32([ids[n]]) + f.f32(coords[n]))
        f.record("nelements", f.i32([len(elements)]))
        f.record("elementids", f.i32(np.arange(1, len(elements) + 1)))
        f.record("materials", f.i32(materials))
        f.record("elemtypes", types.tobytes())
        f.record("connections", f.i32(ids[np.concatenate(elements)]))
        f.record("nodecount", f.i32([2]))
        f.record("nodedatatype", f.i32([2]))
        f.record("nodeheader", field("nid", 16) + field("1", 16) + f.i32([1, 0]) + f.f32([0.0]))
        f.record("nodeheader", field("vel", 16) + field("m/s", 16) + f.i32([3, 1]) +
                 f.f32([-999.0]))
        for k in range(4):
            f.record("nodedata", f.f32(node_values[:, k]))
        f.record("elemcount", f.i32([1]))
        f.record("elemdatatype", f.i32([2]))
        f.record("elemheader", field("rho", 16) + field("kg/m3", 16) + f.i32([1, 0]) +
                 f.f32([0.0]))
        f.record("elemdata", f.f32(rho))
        with open(os.path.join(outdir, "%s%05d.bin" % (prefix, s)), "wb") as fp:
            fp.write(f.data)
    np.savez(os.path.join(outdir, prefix + ".npz"), coords=coords, types=types,
             connections=np.concatenate(elements).astype(np.int64), materials=materials,
             title=title, steps=np.array(len(steps)), **out)


def mixed_models(outdir):
    coords, elements, types = solid_model()
    materials = (100 + np.arange(len(elements))).astype(np.int32)
    sequential = np.arange(1, len(coords) + 1, dtype=np.int64)
    title = "tetrahedra, prisms and a hexahedron"
    write_mixed(outdir, "solid_", title, coords, elements, types, materials, sequential,
                (1, 2, 3, 4))
    write_mixed(outdir, "solidid_", title, coords, elements, types, materials,
                1000 + 3 * np.arange(len(coords), dtype=np.int64), (1, 2, 3, 4))
    # A prism on positions 1, 2, 4 (bottom) and 5, 6, 7 (top); the
    # tetrahedra's apexes 0 (above) and 3 (below).
    coords = np.array([(0.3, 0.3, 2.0), (0, 0, 0), (1, 0, 0), (0.3, 0.3, -1.0), (0, 1, 0),
                       (0, 0, 1), (1, 0, 1), (0, 1, 1)], dtype=np.float32)
    elements = [[5, 6, 7, 0], [2, 4, 1, 6, 7, 5], [1, 2, 4, 3]]
    write_mixed(outdir, "tetprism_", "two tetrahedra and a prism", coords, elements,
                np.array([4, 6, 4], dtype=np.uint8), np.array([7, 42, 9], dtype=np.int32),
                np.arange(1, 9, dtype=np.int64), (1, 2))


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    mixed_models(outdir)
    hexes = hex_model()
    tets = tet_model(outdir)

    # Every layout: markers, node layout, data type of either section.
    for name, model in (("hex", hexes), ("tet", tets)):
        for markers in (0, 1):
            for desc in (1, 2):
                for ndt in (1, 2, 3, 4):
                    for edt in (1, 2, 3, 4):
                        stem = "%s_m%d_d%d_n%d_e%d_" % (name, markers, desc, ndt, edt)
                        write_fixture(os.path.join(outdir, stem + "00000.ucd"), model,
                                      markers, desc, ndt, edt)

    # Steps 0 to 3 of the hex model: the full first file, a short file, a
    # full file of the first file's size with moved nodes, and a full file
    # with the other marker convention whose velocities have another null
    # value (of the same size: headers only differ).
    other_null = dict(hexes, node_components=[c if c[0] != "velocity" else c[:4] + (-998.0,)
                                              for c in hexes["node_components"]])
    for markers in (0, 1):
        stem = os.path.join(outdir, "steps_m%d_" % markers)
        write_fixture(stem + "00000.ucd", hexes, markers, 1, 1, 1)
        write_fixture(stem + "00001.ucd", hexes, markers, 1, 1, 1, short=True, step=1,
                      shift=1000.0)
        write_fixture(stem + "00002.ucd", hexes, markers, 1, 1, 1, step=2, shift=2000.0,
                      coord_shift=0.5)
        write_fixture(stem + "00003.ucd", other_null, 1 - markers, 1, 1, 1, step=3, shift=3000.0,
                      coord_shift=-0.25)
        # A short file whose node component count is 0: only element values;
        # then one whose both counts are 0.
        write_fixture(stem + "00004.ucd", hexes, markers, 1, 1, 1, short=True, step=4,
                      shift=4000.0, node_section=False)
        write_fixture(stem + "00005.ucd", hexes, markers, 1, 1, 1, short=True, step=5,
                      shift=5000.0, node_section=False, elem_section=False)

    # The byte-reversed twin of one layout.
    write_fixture(os.path.join(outdir, "big_m1_d2_n4_e3_00000.ucd"), hexes, 1, 2, 4, 3,
                  order=">")

    # The layout of the filter's per-element-type temporaries: no markers,
    # desc_type 1, ids 1..N, data type 1, no element components.
    temporary = dict(hexes, elem_components=[], elem_values=np.zeros((2, 0), np.float32),
                     elem_listed=[])
    write_fixture(os.path.join(outdir, "temporary_00000.ucd"), temporary, 0, 1, 1, 1)

    # Two element types: a hexahedron and a prism.
    mixed_elements = [[0, 1, 4, 3, 6, 7, 10, 9], [1, 2, 5, 7, 8, 11]]
    mixed = dict(hexes, types=np.array([7, 6], dtype=np.uint8),
                 connections=[np.array(c, dtype=np.int32) + 1 for c in mixed_elements],
                 element_positions=mixed_elements)
    write_fixture(os.path.join(outdir, "mixed_00000.ucd"), mixed, 1, 1, 1, 1)

    # Node ids 1, 2, 4, ...: the third node's id is not its position.
    skip_ids = np.array([1, 2] + list(range(4, 14)), dtype=np.int32)
    skipped = dict(hexes, ids=skip_ids,
                   connections=[skip_ids[c] for c in hexes["element_positions"]])
    write_fixture(os.path.join(outdir, "skipid_00000.ucd"), skipped, 0, 1, 1, 1)

    # The second element uses node 2 twice and node 3 not at all.
    twice_elements = [[0, 1, 4, 3, 6, 7, 10, 9], [1, 1, 5, 4, 7, 8, 11, 10]]
    twice = dict(hexes, connections=[np.array(c, dtype=np.int32) + 1 for c in twice_elements],
                 element_positions=twice_elements)
    write_fixture(os.path.join(outdir, "twice_00000.ucd"), twice, 0, 1, 1, 1)

    # The tetrahedra with node ids 1..N, in the subset of the layout the
    # class library's reader takes (desc_type 1, node data type 1).
    sequential = dict(tets, ids=np.arange(1, len(tets["ids"]) + 1, dtype=np.int32),
                      connections=[np.array(p, dtype=np.int32) + 1
                                   for p in tets["element_positions"]])
    for markers in (0, 1):
        write_fixture(os.path.join(outdir, "tetseq_m%d_00000.ucd" % markers), sequential,
                      markers, 1, 1, 1)


if __name__ == "__main__":
    main()
