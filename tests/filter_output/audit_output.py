#!/usr/bin/python3
"""Checks the filter's output of a model from make_example_model.py (or a
structured grid from gen_fld_model.py) against the model, reading only the
output's file layouts: the ".pfi" index, the grouped files (type 1), the
time-step files (type 2) and the ORVIML arrays (type 0).

A model that carries octree_box is a structured grid: its index holds the
model's element type, kinds and index_box; it is divided by division_coords
over octree_box; and every sub-volume's box is the box of its own nodes
(an empty one 3.4028235e38 and -3.4028235e38). A multi-block grid from
gen_plot3d.py also says which kind numbers the nodes (nid_kind) and that its
blocks were divided in index space (index_space: no leaf test).

Usage: audit_output.py MODEL.npz OUTDIR TYPE:PREFIX[:ETYPE] ...
Every output must pass on its own, and the sub-volume arrays of all the
outputs named must be identical. ETYPE (default 7, hexahedra) names the
element type code of the output: a data set of one type of a mixed model
holds that type's elements and the nodes they use. Prints "audit ok" or the first failure
(exit status 1).
"""
import os
import sys

import numpy as np

NODES_PER_CODE = [1, 2, 3, 4, 4, 5, 6, 8, 3, 6, 8, 10, 13, 15, 20]
FLT_MAX = np.float32(3.4028235e38)
# Octant number by (x upper) + 2 (y upper) + 4 (z upper), as the filter's
# octree numbers its children.
CHILD = np.array([0, 1, 3, 2, 7, 6, 4, 5], dtype=np.int64)


class AuditError(Exception):
    pass


def check(condition, text):
    if not condition:
        raise AuditError(text)


def read_index(path):
    data = open(path, "rb").read()
    check(len(data) >= 60, "%s: %d bytes, shorter than the header" % (path, len(data)))
    head = np.frombuffer(data, "<i4", 9, 0)
    nnodes, nelements, etype, ftype, nfiles, kinds, start, end, nvol = (int(v) for v in head)
    steps = end - start + 1
    expect = 60 + 32 * nvol + 8 * steps * kinds
    check(len(data) == expect, "%s: %d bytes, the layout gives %d" % (path, len(data), expect))
    check(0 <= etype < len(NODES_PER_CODE), "%s: element type %d" % (path, etype))
    return {
        "per": NODES_PER_CODE[etype],
        "nnodes": nnodes, "nelements": nelements, "etype": etype, "ftype": ftype,
        "nfiles": nfiles, "kinds": kinds, "start": start, "end": end, "nvol": nvol,
        "box": np.frombuffer(data, "<f4", 6, 36),
        "nodes": np.frombuffer(data, "<i4", nvol, 60).astype(np.int64),
        "elems": np.frombuffer(data, "<i4", nvol, 60 + 4 * nvol).astype(np.int64),
        "boxes": np.frombuffer(data, "<f4", 6 * nvol, 60 + 8 * nvol).reshape(nvol, 6),
        "ranges": np.frombuffer(data, "<f4", 2 * steps * kinds, 60 + 32 * nvol).reshape(
            steps, kinds, 2),
    }


def read_exact(path, dtype, count):
    data = np.fromfile(path, dtype=dtype) if os.path.exists(path) else np.zeros(0, dtype)
    check(data.size == count, "%s: %d items, expected %d" % (path, data.size, count))
    return data


def sub_volumes_type0(outdir, prefix, index):
    n, kinds, nvol = index["nodes"], index["kinds"], index["nvol"]
    npe = NODES_PER_CODE[index["etype"]]
    result = []
    for v in range(nvol):
        geom = os.path.join(outdir, "%s_%07d_%07d" % (prefix, v + 1, nvol))
        coords = read_exact(geom + "_coord.dat", "<f4", 3 * n[v]) if n[v] else np.zeros(0, "<f4")
        conns = read_exact(geom + "_connect.dat", "<i4",
                           npe * index["elems"][v]) if n[v] else np.zeros(0, "<i4")
        values = []
        for s in range(index["start"], index["end"] + 1):
            path = os.path.join(outdir, "%s_%05d_%07d_%07d_value.dat" % (prefix, s, v + 1, nvol))
            values.append(read_exact(path, "<f4", kinds * n[v]) if n[v] else np.zeros(0, "<f4"))
        result.append((coords, conns, values))
    return result


def sub_volumes_type1(outdir, prefix, index):
    n, e, kinds, nvol, groups = (index["nodes"], index["elems"], index["kinds"], index["nvol"],
                                 index["nfiles"])
    steps = index["end"] - index["start"] + 1
    npe = NODES_PER_CODE[index["etype"]]
    check(groups >= 1, "type 1 index names %d files" % groups)
    result = []
    expected_first = 0
    for g in range(groups):
        size = nvol // groups + (1 if g < nvol % groups else 0)
        path = os.path.join(outdir, "%s_%07d_%07d.dat" % (prefix, g + 1, groups))
        data = open(path, "rb").read()
        first, last = (int(x) for x in np.frombuffer(data, "<i4", 2, 0))
        if size == 0:
            check((first, last) == (nvol, nvol - 1) and len(data) == 8,
                  "%s: an empty group holds %d..%d and %d bytes" % (path, first, last, len(data)))
            continue
        check((first, last) == (expected_first, expected_first + size - 1),
              "%s: group %d holds %d..%d, round-robin gives %d..%d"
              % (path, g, first, last, expected_first, expected_first + size - 1))
        expected_first += size
        at = 8
        parts = {}
        for v in range(first, last + 1):
            if n[v] == 0:
                parts[v] = [np.zeros(0, "<f4"), np.zeros(0, "<i4"), []]
                continue
            c = npe * e[v]
            conns = np.frombuffer(data, "<i4", c, at)
            at += 4 * c
            coords = np.frombuffer(data, "<f4", 3 * n[v], at)
            at += 12 * n[v]
            parts[v] = [coords, conns, []]
        for _ in range(steps):
            for v in range(first, last + 1):
                if n[v]:
                    parts[v][2].append(np.frombuffer(data, "<f4", kinds * n[v], at))
                    at += 4 * kinds * n[v]
                else:
                    parts[v][2].append(np.zeros(0, "<f4"))
        check(at == len(data), "%s: %d bytes, the layout gives %d" % (path, len(data), at))
        result += [tuple(parts[v]) for v in range(first, last + 1)]
    check(len(result) == nvol, "the groups hold %d sub-volumes of %d" % (len(result), nvol))
    return result


def sub_volumes_type2(outdir, prefix, index):
    n, e, kinds = index["nodes"], index["elems"], index["kinds"]
    conns_per = NODES_PER_CODE[index["etype"]] * e
    coords = read_exact(os.path.join(outdir, prefix + "_coord.dat"), "<f4", 3 * n.sum())
    conns = read_exact(os.path.join(outdir, prefix + "_connect.dat"), "<i4", conns_per.sum())
    values = [read_exact(os.path.join(outdir, "%s_%05d_value.dat" % (prefix, s)), "<f4",
                         kinds * n.sum()) for s in range(index["start"], index["end"] + 1)]
    node_at = np.concatenate([[0], np.cumsum(n)])
    conn_at = np.concatenate([[0], np.cumsum(conns_per)])
    return [(coords[3 * node_at[v]:3 * node_at[v + 1]], conns[conn_at[v]:conn_at[v + 1]],
             [step[kinds * node_at[v]:kinds * node_at[v + 1]] for step in values])
            for v in range(index["nvol"])]


def leaf_of(points, box, depth):
    lo = np.tile(box[:3], (len(points), 1)).astype(np.float32)
    hi = np.tile(box[3:], (len(points), 1)).astype(np.float32)
    node = np.zeros(len(points), dtype=np.int64)
    for _ in range(depth):
        mid = ((hi + lo) * np.float32(0.5)).astype(np.float32)
        upper = points > mid
        node = 8 * node + 1 + CHILD[upper[:, 0] * 1 + upper[:, 1] * 2 + upper[:, 2] * 4]
        lo = np.where(upper, mid, lo)
        hi = np.where(upper, hi, mid)
    return node


def model_elements(model, etype):
    """The model's elements of type etype, and the nodes they use."""
    types = model["types"].astype(np.int64)
    sizes = np.array(NODES_PER_CODE)[types]
    starts = np.concatenate([[0], np.cumsum(sizes)[:-1]])
    npe = NODES_PER_CODE[etype]
    picked = starts[types == etype]
    conn = model["connections"][picked[:, None] + np.arange(npe)[None, :]]
    return conn.reshape(-1, npe), np.unique(conn)


def audit(model, index, parts, name, etype):
    coords = model["coords"]
    structured = "octree_box" in model
    if structured:
        etype = int(model["etype"])
        kinds = int(model["kinds"])
        npe = NODES_PER_CODE[etype]
        conn = model["connections"].reshape(-1, npe)
        used = np.arange(len(coords))
    else:
        kinds = 5
        conn, used = model_elements(model, etype)
        npe = conn.shape[1]
    nsteps = int(model["steps"])
    nvol = index["nvol"]
    division = model["division_coords"] if structured else coords
    octree_box = model["octree_box"] if structured else index["box"]
    model_box = (model["index_box"] if structured
                 else np.concatenate([coords[used].min(0), coords[used].max(0)]))
    depth = int(round(np.log(nvol) / np.log(8))) if nvol > 1 else 0
    check(8 ** depth == nvol, "%s: %d sub-volumes is no power of 8" % (name, nvol))
    check(index["nnodes"] == len(used) and index["nelements"] == len(conn),
          "%s: index totals %d, %d; the model has %d, %d"
          % (name, index["nnodes"], index["nelements"], len(used), len(conn)))
    # The kind that numbers the nodes (0 unless the model says), and whether
    # the grid was divided in index space block by block (no leaf test by
    # coordinates then).
    nid_kind = int(model["nid_kind"]) if "nid_kind" in model else 0
    index_space = "index_space" in model and bool(model["index_space"])
    check(index["etype"] == etype and index["kinds"] == kinds, "%s: type %d, %d kinds"
          % (name, index["etype"], index["kinds"]))
    check(index["elems"].sum() == len(conn), "%s: element counts sum to %d of %d"
          % (name, index["elems"].sum(), len(conn)))
    check(np.array_equal(index["box"], model_box),
          "%s: the model box %s differs from %s" % (name, index["box"], model_box))
    rows = []
    first_leaf = (8 ** depth - 1) // 7
    for v, (c, cn, values) in enumerate(parts):
        n = index["nodes"][v]
        if n == 0:
            check(index["elems"][v] == 0, "%s: sub-volume %d has elements but no nodes" % (name, v))
            if structured:
                check(np.array_equal(index["boxes"][v], [FLT_MAX] * 3 + [-FLT_MAX] * 3),
                      "%s: empty sub-volume %d has the box %s" % (name, v, index["boxes"][v]))
            continue
        local = cn.reshape(-1, npe)
        check(local.min() >= 0 and local.max() < n, "%s: sub-volume %d connection out of range"
              % (name, v))
        check(np.unique(local).size == n, "%s: sub-volume %d leaves nodes unused" % (name, v))
        xyz = c.reshape(n, 3)
        nid = values[0][nid_kind * n:(nid_kind + 1) * n]
        check(np.all(np.diff(nid) > 0), "%s: sub-volume %d nid values do not rise" % (name, v))
        model_nodes = nid.astype(np.int64)
        check(np.array_equal(xyz, coords[model_nodes]),
              "%s: sub-volume %d coordinates differ from the model's" % (name, v))
        for s in range(nsteps):
            expect = model["node_values_%d" % (s + 1)][model_nodes]
            got = values[s].reshape(kinds, n).T
            check(np.array_equal(got[:, :expect.shape[1]], expect),
                  "%s: sub-volume %d step %d node values differ" % (name, v, s + 1))
        elements = model_nodes[local]
        rows.append(elements)
        leaves = leaf_of(division[elements[:, 0]], octree_box, depth)
        check(index_space or np.all(leaves == first_leaf + v),
              "%s: sub-volume %d holds an element whose first node lies in another leaf"
              % (name, v))
        lo, hi = index["boxes"][v][:3], index["boxes"][v][3:]
        if structured:
            check(np.array_equal(index["boxes"][v], np.concatenate([xyz.min(0), xyz.max(0)])),
                  "%s: sub-volume %d box %s is not its nodes' box" % (name, v, index["boxes"][v]))
        first = coords[elements[:, 0]]
        check(np.all(first >= lo) and np.all(first <= hi),
              "%s: sub-volume %d: a first node outside its box" % (name, v))
    joined = np.concatenate(rows)
    check(np.array_equal(joined[np.lexsort(joined.T[::-1])], conn[np.lexsort(conn.T[::-1])]),
          "%s: the sub-volumes' elements are not the model's" % name)
    for s in range(nsteps):
        all_values = np.concatenate([p[2][s].reshape(kinds, -1) for p in parts], axis=1)
        expect_lo, expect_hi = all_values.min(axis=1), all_values.max(axis=1)
        nodes = model["node_values_%d" % (s + 1)][used]
        columns = nodes.shape[1]
        check(np.array_equal(expect_lo[:columns], nodes.min(0)) and
              np.array_equal(expect_hi[:columns], nodes.max(0)),
              "%s: step %d node values' ranges differ from the model's" % (name, s + 1))
        check(np.array_equal(index["ranges"][s][:, 0], expect_lo) and
              np.array_equal(index["ranges"][s][:, 1], expect_hi),
              "%s: step %d ranges %s differ from the values' %s, %s"
              % (name, s + 1, index["ranges"][s], expect_lo, expect_hi))


def main():
    model = np.load(sys.argv[1])
    outdir = sys.argv[2]
    readers = {0: sub_volumes_type0, 1: sub_volumes_type1, 2: sub_volumes_type2}
    outputs = []
    try:
        for spec in sys.argv[3:]:
            fields = spec.split(":")
            ftype, prefix = fields[0], fields[1]
            etype = int(fields[2]) if len(fields) > 2 else 7
            index = read_index(os.path.join(outdir, prefix + ".pfi"))
            check(index["ftype"] == int(ftype), "%s: file type %d" % (prefix, index["ftype"]))
            check(0 <= index["etype"] < len(NODES_PER_CODE),
                  "%s: element type %d" % (prefix, index["etype"]))
            parts = readers[int(ftype)](outdir, prefix, index)
            audit(model, index, parts, prefix, etype)
            outputs.append((prefix, parts))
        for prefix, parts in outputs[1:]:
            for v, (a, b) in enumerate(zip(outputs[0][1], parts)):
                same = (np.array_equal(a[0], b[0]) and np.array_equal(a[1], b[1]) and
                        all(np.array_equal(x, y) for x, y in zip(a[2], b[2])))
                check(same, "sub-volume %d of %s differs from %s" % (v, prefix, outputs[0][0]))
    except (AuditError, OSError) as error:
        print("audit failed: %s" % error)
        return 1
    print("audit ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
