#!/usr/bin/python3
"""Writes a file of every input format as docs/reference.md ("Input formats")
describes it, with struct and numpy alone, converts each with dravo_filter
and checks the result against what was written: the index's counts and
value ranges, and every node's coordinates and values read back from the
time-step files (or the ORVIML arrays of a multi-block PLOT3D grid).

The writers follow the reference's words, record by record, not the
readers' code; a case fails when the filter refuses the file or makes of it
something other than the reference says.

Usage: input_formats_test.py DRAVO_FILTER WORKDIR
"""
import os
import shutil
import struct
import subprocess
import sys

import numpy as np

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import audit_output  # noqa: E402  (the readers of the output layouts)

FILTER = None
WORK = None
SPARSE_NULL = np.float32(-1.0e8)
STL_VALUE = np.float32(1.1754944e-38)
FAILURES = []


class CaseError(Exception):
    pass


def check(condition, text):
    if not condition:
        raise CaseError(text)


# ---------------------------------------------------------------------------
# Running the filter and reading its output


def case_dir(name):
    path = os.path.join(WORK, name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(os.path.join(path, "input"))
    os.makedirs(os.path.join(path, "out"))
    return path


def convert(path, keys, expect_ok=True):
    """Runs the filter in `path` on a parameter file of `keys`; its stderr."""
    lines = ["in_dir=input", "out_dir=out", "out_prefix=case"] + ["%s=%s" % kv for kv in keys]
    with open(os.path.join(path, "param.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    run = subprocess.run([FILTER, "param.txt"], cwd=path, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE)
    err = run.stderr.decode(errors="replace")
    if expect_ok:
        check(run.returncode == 0, "the filter failed (%d): %s" % (run.returncode, err.strip()))
    else:
        check(run.returncode != 0, "the filter accepted the file")
    return err


def output(path):
    """The index and, per step, every node's coordinates and values."""
    out = os.path.join(path, "out")
    index = audit_output.read_index(os.path.join(out, "case.pfi"))
    readers = {0: audit_output.sub_volumes_type0, 2: audit_output.sub_volumes_type2}
    parts = readers[index["ftype"]](out, "case", index)
    kinds = index["kinds"]
    coords = np.concatenate([p[0].reshape(-1, 3) for p in parts])
    steps = index["end"] - index["start"] + 1
    values = [np.concatenate([p[2][s].reshape(kinds, -1).T for p in parts]) for s in range(steps)]
    return index, coords, values


def check_conversion(path, etype, elements, coords, steps, values, nulls=None):
    """The output of `path` holds the nodes `coords` (float32, n x 3, each
    point distinct) with, for each step of `steps`, the values values[s]
    (n x K); where nulls[s] is true a value is a null value, left out of the
    index's ranges."""
    index, got_coords, got_values = output(path)
    n, kinds = len(coords), values[0].shape[1]
    check(index["nnodes"] == n and index["nelements"] == elements,
          "index counts %d nodes, %d elements; written %d, %d"
          % (index["nnodes"], index["nelements"], n, elements))
    check(index["etype"] == etype and index["kinds"] == kinds,
          "index: element type %d, %d kinds; written %d, %d"
          % (index["etype"], index["kinds"], etype, kinds))
    check((index["start"], index["end"]) == (steps[0], steps[-1]),
          "index steps %d..%d, converted %d..%d" % (index["start"], index["end"], steps[0],
                                                    steps[-1]))
    check(len(got_coords) == n, "%d nodes written out of %d" % (len(got_coords), n))
    where = {bytes(row): i for i, row in enumerate(np.asarray(coords, np.float32))}
    check(len(where) == n, "the written points are not distinct")
    order = np.array([where.get(bytes(row), -1) for row in got_coords])
    check(np.all(order >= 0) and np.unique(order).size == n,
          "the output's coordinates are not the written points")
    for s, step in enumerate(steps):
        want = np.asarray(values[s], np.float32)
        got = got_values[s]
        bad = np.argwhere(got != want[order])
        if bad.size:
            node, kind = bad[0]
            raise CaseError("step %d: kind %d of the point %s is %r, written %r"
                            % (step, kind, got_coords[node], float(got[node, kind]),
                               float(want[order][node, kind])))
        mask = np.zeros(want.shape, bool) if nulls is None else nulls[s]
        for k in range(kinds):
            kept = want[~mask[:, k], k]
            lo, hi = index["ranges"][s][k]
            check((lo, hi) == (kept.min(), kept.max()),
                  "step %d kind %d: the index's range %r..%r, the values' %r..%r"
                  % (step, k, float(lo), float(hi), float(kept.min()), float(kept.max())))
    return index


def run_case(name, function):
    try:
        function(name)
        print("ok   %s" % name)
    except (CaseError, OSError, KeyError, ValueError) as error:
        print("FAIL %s: %s" % (name, error))
        FAILURES.append(name)


# ---------------------------------------------------------------------------
# A small hexahedral lattice shared by the unstructured cases

def lattice(ni, nj, nk):
    """Points of an ni x nj x nk lattice (i fastest), distinct and exact in
    float32, and its hexahedra as 0-based point numbers."""
    k, j, i = np.meshgrid(np.arange(nk), np.arange(nj), np.arange(ni), indexing="ij")
    points = np.stack([i.ravel() * 1.5 + 0.25 * (j.ravel() % 2), j.ravel() * 0.75 - 2.0,
                       k.ravel() * 0.5 + 0.125 * (i.ravel() % 2)], axis=1).astype(np.float32)
    hexes = []
    for c in range(nk - 1):
        for b in range(nj - 1):
            for a in range(ni - 1):
                f = a + ni * (b + nj * c)
                d, p = ni, ni * nj
                hexes.append([f, f + 1, f + 1 + d, f + d, f + p, f + 1 + p, f + 1 + d + p, f + d + p])
    return points, np.array(hexes, np.int64)


def tetrahedra(hexes):
    """Six tetrahedra per hexahedron, every corner used."""
    split = [(0, 1, 2, 6), (0, 2, 3, 6), (0, 3, 7, 6), (0, 7, 4, 6), (0, 4, 5, 6), (0, 5, 1, 6)]
    return np.array([[h[t] for t in tet] for h in hexes for tet in split], np.int64)


def node_means(elements, element_values, n, null=None):
    """Element values (E x K) averaged onto the n nodes: each use of a node
    by an element counts; values equal to `null` are left out, and a node
    with none left gets `null`."""
    kinds = element_values.shape[1]
    sums = np.zeros((n, kinds))
    counts = np.zeros((n, kinds))
    for e, nodes in enumerate(elements):
        for node in nodes:
            for k in range(kinds):
                v = element_values[e, k]
                if null is not None and v == null:
                    continue
                sums[node, k] += float(v)
                counts[node, k] += 1
    with np.errstate(invalid="ignore", divide="ignore"):
        means = (sums / counts).astype(np.float32)
    if null is not None:
        means[counts == 0] = null
    return means


# ---------------------------------------------------------------------------
# AVS UCD binary, as the reference lays it out


class UcdBinary:
    """Records of one AVS UCD binary file: little-endian, each record framed
    by its int32 length before and after when `markers`."""

    def __init__(self, markers):
        self.markers = markers
        self.data = bytearray()

    def record(self, payload):
        if self.markers:
            self.data += struct.pack("<i", len(payload)) + payload + struct.pack("<i", len(payload))
        else:
            self.data += payload

    def ints(self, values):
        self.record(np.asarray(values, "<i4").tobytes())

    def floats(self, values):
        self.record(np.asarray(values, "<f4").tobytes())

    def header(self, step):
        self.record(b"AVS UCD")
        self.floats([1.0])
        self.record(b"written from the reference".ljust(70))
        self.ints([step])
        self.floats([0.5 * step])

    def geometry(self, ids, points, layout, element_ids, code, elements):
        self.ints([len(points)])
        self.ints([layout])
        if layout == 1:
            for node_id, (x, y, z) in zip(ids, points):
                self.record(struct.pack("<ifff", node_id, x, y, z))
        else:
            self.ints(ids)
            for axis in range(3):
                self.floats(points[:, axis])
        self.ints([len(elements)])
        self.ints(element_ids)
        self.ints(np.ones(len(elements)))
        self.record(bytes([code]) * len(elements))
        self.ints(np.asarray(ids)[elements].ravel())

    def section(self, datatype, components, rows=None, sparse=None):
        """components: (name, unit, veclen, null flag, null value); rows: M x K
        values (data types 1, 2); sparse: per component (numbers, count x veclen
        values) (data types 3, 4)."""
        self.ints([len(components)])
        if not components:
            return
        self.ints([datatype])
        for name, unit, veclen, flag, null in components:
            head = name.encode().ljust(16) + unit.encode().ljust(16) + struct.pack("<i", veclen)
            if datatype <= 2:
                head += struct.pack("<if", flag, null)
            self.record(head)
        if datatype == 1:
            for row in rows:
                self.floats(row)
        elif datatype == 2:
            for column in np.asarray(rows).T:
                self.floats(column)
        else:
            for (numbers, entries), (_, _, veclen, _, _) in zip(sparse, components):
                self.ints([len(numbers)])
                if datatype == 3:
                    for number, entry in zip(numbers, entries):
                        self.record(struct.pack("<i", number) + np.asarray(entry, "<f4").tobytes())
                else:
                    self.ints(numbers)
                    for k in range(veclen):
                        self.floats(np.asarray(entries)[:, k])

    def write(self, path):
        with open(path, "wb") as f:
            f.write(self.data)


def sparse_rows(count, components, listed):
    """The rows (count x K) the sparse lists `listed` give: per component
    (numbers as 1-based rows, values); unlisted rows hold -1.0e8."""
    kinds = sum(c[2] for c in components)
    rows = np.full((count, kinds), SPARSE_NULL, np.float32)
    first = 0
    for (numbers, entries), component in zip(listed, components):
        for number, entry in zip(numbers, entries):
            if 1 <= number <= count:
                rows[number - 1, first:first + component[2]] = entry
        first += component[2]
    return rows


def ucd_binary_markers_sparse_records(name):
    """Fortran markers, per-node records (layout 1), hexahedra with element
    ids 101..; node section data type 1 with a null flag, element section
    the sparse records of data type 3 (numbers are element ids; one names
    none); step 2 a short file, step 3 a full file of the first's size."""
    path = case_dir(name)
    points, hexes = lattice(3, 3, 2)
    n, e = len(points), len(hexes)
    ids = np.arange(1, n + 1)
    element_ids = 101 + np.arange(e)
    node_components = [("temp", "K", 1, 1, -999.0), ("vel", "m/s", 3, 0, 0.0)]
    elem_components = [("rho", "kg/m3", 1, 1, 0.0), ("tag", "1", 2, 1, 0.0)]
    want, nulls = [], []
    for step in (1, 2, 3):
        temp = (np.arange(n) * 0.5 + step).astype(np.float32)
        temp[[2, 7]] = -999.0  # null: left out of the range
        vel = np.stack([points[:, 0] * step, points[:, 1] - step, np.full(n, 4.0 * step)], 1)
        node_rows = np.column_stack([temp, vel]).astype(np.float32)
        # Element 102 (position 1) is not listed: its kinds stay null and
        # nodes used by it alone get the null value. 999 names no element.
        rho = ([101, 103, 104, 999], [[1.0 * step], [3.0], [4.0 + step], [77.0]])
        tag = ([104, 101], [[0.5, -step], [2.0, 6.0]])
        rows = UcdBinary(markers=True)
        rows.header(step)
        if step != 2:
            rows.geometry(ids, points, 1, element_ids, 7, hexes)
        rows.section(1, node_components, rows=node_rows)
        rows.section(3, elem_components, sparse=[rho, tag])
        rows.write(os.path.join(path, "input", "bin_%03d.dat" % step))
        # Sparse numbers of elements are element ids: positions id - 100.
        elem_rows = sparse_rows(e, elem_components,
                                [([i - 100 for i in rho[0]], rho[1]),
                                 ([i - 100 for i in tag[0]], tag[1])])
        node_elem = node_means(hexes, elem_rows, n, null=SPARSE_NULL)
        values = np.column_stack([node_rows, node_elem])
        want.append(values)
        nulls.append(np.column_stack([node_rows[:, :1] == -999.0, np.zeros((n, 3), bool),
                                      node_elem == SPARSE_NULL]))
    sizes = [os.path.getsize(os.path.join(path, "input", "bin_%03d.dat" % s)) for s in (1, 2, 3)]
    check(sizes[0] == sizes[2] != sizes[1], "the writer's sizes %s" % sizes)
    convert(path, [("in_prefix", "bin_"), ("in_suffix", ".dat"), ("format", "%03d"),
                   ("start_step", 1), ("end_step", 3), ("n_layer", 0), ("file_type", 2)])
    check_conversion(path, 7, e, points, [1, 2, 3], want, nulls)


def ucd_binary_plain_sparse_arrays(name):
    """No markers, node arrays (layout 0) with ids 10, 20, ... named by the
    connections, tetrahedra; node section the sparse arrays of data type 4
    (numbers are node positions), element section of count 0 (no data-type
    record); step 2 a short file whose node section has data type 2 with a
    null value."""
    path = case_dir(name)
    points, hexes = lattice(3, 2, 2)
    tets = tetrahedra(hexes)
    n, e = len(points), len(tets)
    ids = 10 * np.arange(1, n + 1)
    components = [("p", "Pa", 1, 0, 0.0), ("uv", "m/s", 2, 0, 0.0)]
    want, nulls = [], []
    # Step 1: data type 4; every node listed for p (in reverse), some for uv.
    p = (list(range(n, 0, -1)), [[float(10 * k)] for k in range(n, 0, -1)])
    uv = ([1, 4, 9], [[1.0, -1.0], [4.0, -4.0], [9.0, -9.0]])
    f = UcdBinary(markers=False)
    f.header(1)
    f.geometry(ids, points, 0, np.arange(1, e + 1), 4, tets)
    f.section(4, components, sparse=[p, uv])
    f.section(0, [])
    f.write(os.path.join(path, "input", "tet1.bin"))
    rows = sparse_rows(n, components, [p, uv])
    want.append(rows)
    nulls.append(rows == SPARSE_NULL)
    # Step 2: a short file, data type 2 and a null flag on uv (null -5).
    rows2 = np.column_stack([np.arange(n) * 2.0, np.arange(n) - 3.0,
                             np.full(n, 8.0)]).astype(np.float32)
    rows2[5, 1] = -5.0
    f = UcdBinary(markers=False)
    f.header(2)
    f.section(2, [("p", "Pa", 1, 0, 0.0), ("uv", "m/s", 2, 1, -5.0)], rows=rows2)
    f.section(0, [])
    f.write(os.path.join(path, "input", "tet2.bin"))
    want.append(rows2)
    nulls.append(np.column_stack([np.zeros(n, bool), rows2[:, 1:] == -5.0]))
    convert(path, [("in_prefix", "tet"), ("in_suffix", ".bin"), ("format", "%d"),
                   ("start_step", 1), ("end_step", 2), ("n_layer", 0), ("file_type", 2)])
    check_conversion(path, 4, e, points, [1, 2], want, nulls)


def ucd_binary_full_file_of_another_size(name):
    """A later full file whose sparse count differs, so that its size is
    not the first file's, is refused."""
    path = case_dir(name)
    points, hexes = lattice(2, 2, 2)
    ids = np.arange(1, len(points) + 1)
    for step, listed in ((1, [1, 2]), (2, [1])):
        f = UcdBinary(markers=False)
        f.header(step)
        f.geometry(ids, points, 1, [1], 7, hexes)
        f.section(3, [("s", "1", 1, 0, 0.0)], sparse=[(listed, [[1.0]] * len(listed))])
        f.section(0, [])
        f.write(os.path.join(path, "input", "m%d" % step))
    err = convert(path, [("in_prefix", "m"), ("format", "%d"), ("start_step", 1),
                         ("end_step", 2)], expect_ok=False)
    check("component count" in err and "differs" in err, "refused otherwise: %s" % err.strip())


# ---------------------------------------------------------------------------
# AVS UCD text


def inp_text(value):
    return repr(float(np.float32(value)))


def ucd_text_case(name, cycle, steps, converted):
    """A multi-step file of `cycle` ("data_geom" or "data") with hexahedra:
    node components temp (1) and vel (3), element component rho (1); data
    rows led by the ids; comments, empty lines and tabs between fields."""
    path = case_dir(name)
    points, hexes = lattice(3, 2, 2)
    n, e = len(points), len(hexes)
    lines = ["# written from the reference", str(len(steps)), cycle]
    want = {}
    for step in steps:
        lines.append("step%d time %s" % (step, inp_text(0.25 * step)))
        if cycle == "data_geom" or step == 1:
            lines.append("%d %d" % (n, e))
            lines += ["%d %s" % (i + 1, " ".join(inp_text(v) for v in points[i])) for i in range(n)]
            lines.append("# the cells")
            lines += ["%d\t1\thex\t%s" % (c + 1, " ".join(str(v + 1) for v in hexes[c]))
                      for c in range(e)]
        node_rows = np.column_stack([np.arange(n) * 0.25 - step, points[:, 0] + step,
                                     points[:, 1] * step, np.full(n, -1.5 * step)]).astype(np.float32)
        rho = (np.arange(e) * 2.0 + step).astype(np.float32)
        lines += ["4 1", "2 1 3", "temp, K", "vel, m/s"]
        lines += ["%d\t%s" % (i + 1, "\t".join(inp_text(v) for v in node_rows[i])) for i in range(n)]
        lines += ["", "1 1", "rho, kg/m3"]
        lines += ["%d %s" % (c + 1, inp_text(rho[c])) for c in range(e)]
        want[step] = np.column_stack([node_rows, node_means(hexes, rho[:, None], n)])
    with open(os.path.join(path, "input", "model.inp"), "w") as f:
        f.write("\n".join(lines) + "\n")
    convert(path, [("ucd_inp", "model.inp"), ("start_step", converted[0]),
                   ("end_step", converted[-1]), ("n_layer", 0), ("file_type", 2)])
    check_conversion(path, 7, e, points, converted, [want[s] for s in converted])


def ucd_text_data_mixed(name):
    """A "data" file mixing hexahedra and tetrahedra, node values only,
    converted from step 2 on with multi_element_type=1: one data set per
    type, each with the nodes its cells use."""
    path = case_dir(name)
    points, hexes = lattice(3, 2, 2)
    tets = tetrahedra(hexes[1:])
    n = len(points)
    lines = [str(3), "data"]
    want = {}
    for step in (1, 2, 3):
        lines.append("step%d" % step)
        if step == 1:
            lines.append("%d %d" % (n, 1 + len(tets)))
            lines += ["%d %s" % (i + 1, " ".join(inp_text(v) for v in points[i])) for i in range(n)]
            cells = [("hex", hexes[0])] + [("tet", t) for t in tets]
            lines += ["%d 1 %s %s" % (c + 1, word, " ".join(str(v + 1) for v in nodes))
                      for c, (word, nodes) in enumerate(cells)]
        want[step] = np.column_stack([np.arange(n) + 0.5 * step, points[:, 2] - step]).astype(np.float32)
        lines += ["2 0", "1 2", "w, 1"]
        lines += ["%d %s" % (i + 1, " ".join(inp_text(v) for v in want[step][i])) for i in range(n)]
    with open(os.path.join(path, "input", "mixed.inp"), "w") as f:
        f.write("\n".join(lines) + "\n")
    convert(path, [("ucd_inp", "mixed.inp"), ("start_step", 2), ("end_step", 3),
                   ("multi_element_type", 1), ("n_layer", 0), ("file_type", 2)])
    for code, cells in ((7, hexes[:1]), (4, tets)):
        used = np.unique(cells)
        os.replace(os.path.join(path, "out", "%02d-case.pfi" % code),
                   os.path.join(path, "out", "case.pfi"))
        for suffix in ("coord.dat", "connect.dat", "00002_value.dat", "00003_value.dat"):
            os.replace(os.path.join(path, "out", "%02d-case_%s" % (code, suffix)),
                       os.path.join(path, "out", "case_%s" % suffix))
        check_conversion(path, code, len(cells), points[used], [2, 3],
                         [want[2][used], want[3][used]])


# ---------------------------------------------------------------------------
# AVS field (FLD)


def uniform_points(dims, lo, hi):
    """The uniform lattice over the extents: min + index x spacing, in
    float32, i fastest."""
    d1, d2, d3 = dims
    k, j, i = np.meshgrid(np.arange(d3), np.arange(d2), np.arange(d1), indexing="ij")
    index = np.stack([i.ravel(), j.ravel(), k.ravel()], 1).astype(np.float32)
    lo, hi = np.float32(lo), np.float32(hi)
    spacing = ((hi - lo) / (np.array(dims, np.float32) - 1)).astype(np.float32)
    return (lo + index * spacing).astype(np.float32)


def fld_header(dims, data, veclen, blocks, nstep=None):
    lines = ["# AVS field file written from the reference"]
    if nstep is not None:
        lines.append("nstep=%d" % nstep)
    lines += ["ndim=3", "dim1=%d" % dims[0], "dim2=%d" % dims[1], "dim3=%d" % dims[2],
              "nspace=3", "veclen=%d" % veclen, "data=%s" % data, "field=uniform",
              "min_ext=-1.0 0.0 2.0", "max_ext=3.0 1.0 4.0"]
    return "\n".join(lines + blocks) + "\n"


def fld_do_block_open_files(name):
    """A DO ... ENDDO block over 3 steps whose files stay open (close=0):
    variable 1 a binary file of every step's 8 junk bytes and N float32,
    variable 2 a text file of every step's title line and N numbers."""
    path = case_dir(name)
    dims = (3, 2, 2)
    n = 12
    points = uniform_points(dims, [-1.0, 0.0, 2.0], [3.0, 1.0, 4.0])
    want = []
    binary, text = bytearray(), []
    for step in (1, 2, 3):
        a = (np.arange(n) * 0.5 - step).astype(np.float32)
        b = (np.arange(n)[::-1] * 3.0 + 100 * step).astype(np.float32)
        binary += b"junk%04d" % step + a.astype("<f4").tobytes()
        text.append("values of step %d" % step)
        text += [" ".join(inp_text(v) for v in b[r:r + 5]) for r in range(0, n, 5)]
        want.append(np.column_stack([a, b]))
    open(os.path.join(path, "input", "all.bin"), "wb").write(binary)
    open(os.path.join(path, "input", "all.txt"), "w").write("\n".join(text) + "\n")
    header = fld_header(dims, "float", 2, [
        "DO",
        "variable 1 file=all.bin filetype=binary skip=8 close=0",
        "variable 2 file=all.txt filetype=ascii skip=1 close=0",
        "EOT", "ENDDO"], nstep=3)
    open(os.path.join(path, "input", "grid.fld"), "w").write(header)
    err = convert(path, [("field_file", "grid.fld"), ("start_step", 1), ("end_step", 3),
                         ("n_layer", 0), ("file_type", 2)])
    check("DO block" not in err, "a warning for files kept open: %s" % err.strip())
    check_conversion(path, 7, 2, points, [1, 2, 3], want)


def fld_do_block_closed_files(name):
    """The same DO block with close=1 (the default): every step reads the
    file anew from its start, so all steps get step 1's values, and the
    filter says so."""
    path = case_dir(name)
    dims = (3, 2, 2)
    n = 12
    points = uniform_points(dims, [-1.0, 0.0, 2.0], [3.0, 1.0, 4.0])
    a = (np.arange(n) - 4.0).astype("<f4")
    open(os.path.join(path, "input", "one.bin"), "wb").write(a.tobytes() + (a + 50).tobytes())
    header = fld_header(dims, "float", 1, [
        "DO", "variable 1 file=one.bin filetype=binary skip=0", "EOT", "ENDDO"], nstep=2)
    open(os.path.join(path, "input", "grid.fld"), "w").write(header)
    err = convert(path, [("field_file", "grid.fld"), ("start_step", 1), ("end_step", 2),
                         ("n_layer", 0), ("file_type", 2)])
    check("warning" in err and "DO block" in err and "one.bin" in err,
          "no warning that every step reads the same values: %r" % err)
    check_conversion(path, 7, 2, points, [1, 2], [a[:, None], a[:, None]])


def fld_blocks_per_step(name):
    """One block per step without DO (the step count from the EOT lines),
    each naming its own files; data=byte (unsigned) and data=short, items
    little-endian; step blocks counted from start_step."""
    for data, dtype, first, last in (("byte", "u1", 200, 255), ("short", "<i2", -30000, 30000)):
        path = case_dir("%s_%s" % (name, data))
        dims = (3, 2, 2)
        n = 12
        points = uniform_points(dims, [-1.0, 0.0, 2.0], [3.0, 1.0, 4.0])
        blocks, want = [], []
        for s, step in enumerate((4, 5)):
            v1 = np.linspace(first, last, n).astype(dtype)[::1 - 2 * s]
            v2 = (np.arange(n) * (s + 1)).astype(dtype)
            open(os.path.join(path, "input", "v1_%d.bin" % step), "wb").write(
                b"\0" * 16 + v1.tobytes())
            open(os.path.join(path, "input", "v2_%d.bin" % step), "wb").write(v2.tobytes())
            blocks += ["variable 1 file=v1_%d.bin filetype=binary skip=16" % step,
                       "variable 2 file=v2_%d.bin filetype=binary skip=0" % step, "EOT"]
            want.append(np.column_stack([v1.astype(np.float32), v2.astype(np.float32)]))
        open(os.path.join(path, "input", "grid.fld"), "w").write(
            fld_header(dims, data, 2, blocks))
        convert(path, [("field_file", "grid.fld"), ("start_step", 4), ("end_step", 5),
                       ("n_layer", 0), ("file_type", 2)])
        check_conversion(path, 7, 2, points, [4, 5], want)


# ---------------------------------------------------------------------------
# STL


STL_TRIANGLES = np.array([
    [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0]],
    [[1.0, 0.0, 0.0], [1.0, 1.0, 0.0], [0.0, 1.0, 0.0]],
    [[0.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.5, 2.0]],
], np.float32)


def check_stl(path, triangles):
    index, coords, values = output(path)
    n = 3 * len(triangles)
    check(index["nnodes"] == n and index["nelements"] == len(triangles) and index["etype"] == 2
          and index["kinds"] == 1, "index %s" % {k: index[k] for k in ("nnodes", "nelements",
                                                                     "etype", "kinds")})
    want = triangles.reshape(-1, 3)
    order = np.lexsort(want.T[::-1])
    got = np.lexsort(coords.T[::-1])
    check(np.array_equal(coords[got], want[order]), "the vertices differ from the facets'")
    check(np.all(values[0] == STL_VALUE), "STL values are not %r" % float(STL_VALUE))
    check((index["start"], index["end"]) == (0, 0), "steps %d..%d" % (index["start"], index["end"]))


def stl_ascii(name):
    path = case_dir(name)
    lines = ["solid written from the reference", "# a comment line", ""]
    for t in STL_TRIANGLES:
        lines += ["  facet normal 0 0 1", "    outer loop"]
        lines += ["\tvertex %s" % " ".join(inp_text(v) for v in vertex) for vertex in t]
        lines += ["    endloop", "  endfacet"]
    lines.append("endsolid written from the reference")
    open(os.path.join(path, "input", "s.stl"), "w").write("\n".join(lines) + "\n")
    convert(path, [("stl_ascii_file", "s.stl"), ("file_type", 2)])
    check_stl(path, STL_TRIANGLES)


def stl_binary(name):
    path = case_dir(name)
    data = b"binary STL written from the reference".ljust(80, b" ")
    data += struct.pack("<I", len(STL_TRIANGLES))
    for t in STL_TRIANGLES:
        data += struct.pack("<3f", 0.0, 0.0, 1.0) + t.astype("<f4").tobytes() + struct.pack("<H", 0)
    open(os.path.join(path, "input", "s.stl"), "wb").write(data)
    convert(path, [("stl_bin_file", "s.stl"), ("file_type", 2)])
    check_stl(path, STL_TRIANGLES)


# ---------------------------------------------------------------------------
# PLOT3D


class Plot3dFile:
    """Records of one PLOT3D file in one encoding: binary ints and reals in
    the configured byte order and precision, each record framed by its int32
    length when `markers`; text, the same numbers blank-separated."""

    def __init__(self, binary, double, big, markers):
        self.binary, self.markers = binary, markers
        order = ">" if big else "<"
        self.int = np.dtype(order + "i4")
        self.real = np.dtype(order + ("f8" if double else "f4"))
        self.parts = []

    def record(self, *arrays):
        """arrays: (values, is_int) pairs making up one record."""
        if not self.binary:
            self.parts.append(" ".join(str(int(v)) if is_int else repr(float(v))
                                       for values, is_int in arrays
                                       for v in np.asarray(values).ravel()).encode() + b"\n")
            return
        body = b"".join(np.asarray(values, self.int if is_int else self.real).tobytes()
                        for values, is_int in arrays)
        if self.markers:
            mark = np.array([len(body)], self.int).tobytes()
            body = mark + body + mark
        self.parts.append(body)

    def write(self, path):
        with open(path, "wb") as f:
            f.write(b"".join(self.parts))


def plot3d_case(name, binary=True, double=True, big=False, markers=True, count=True,
                solution=True, function=0, blocks=((3, 2, 2),), iblanks=False, steps=(1, 2),
                file_type=2):
    """A grid of `blocks` with solution files and/or function files of
    `function` variables for `steps`, all in one encoding."""
    path = case_dir(name)
    inp = os.path.join(path, "input")
    enc = dict(binary=binary, double=double, big=big, markers=markers)
    grid = Plot3dFile(**enc)
    if count:
        grid.record(([len(blocks)], True))
    grid.record((np.array(blocks).ravel(), True))
    all_points, first = [], 0
    for b, (ni, nj, nk) in enumerate(blocks):
        k, j, i = np.meshgrid(np.arange(nk), np.arange(nj), np.arange(ni), indexing="ij")
        xyz = np.stack([i.ravel() * 0.5 + 10 * b, j.ravel() * 0.25 + 0.125 * (i.ravel() % 2),
                        k.ravel() * 0.75], 1)
        parts = [(xyz[:, a], False) for a in range(3)]
        if iblanks:
            parts.append((np.ones(len(xyz)), True))
        grid.record(*parts)
        all_points.append(xyz.astype(np.float32))
    grid.write(os.path.join(inp, "grid.xyz"))
    points = np.concatenate(all_points)
    n = len(points)

    def step_name(prefix, suffix, step):
        single = steps[0] + steps[-1] <= 0
        return os.path.join(inp, "%s.%s" % (prefix, suffix) if single
                            else "%s%06d.%s" % (prefix, step, suffix))

    want = []
    for step in steps:
        g = np.arange(n, dtype=np.float64)
        sol = [1 + g / 16 + step, g + step, -g - step, g / 2 + step, 100 + g / 4 + step]
        fun = [g * (v + 1) - step for v in range(function)]
        columns = (sol if solution else []) + fun
        want.append(np.column_stack(columns).astype(np.float32))
        if solution:
            f = Plot3dFile(**enc)
            if count:
                f.record(([len(blocks)], True))
            f.record((np.array(blocks).ravel(), True))
            first = 0
            for ni, nj, nk in blocks:
                m = ni * nj * nk
                f.record(([0.5, 2.0, 1.0e6, 0.25 * step], False))
                f.record(*[(v[first:first + m], False) for v in sol])
                first += m
            f.write(step_name("flow", "q", step))
        if function:
            f = Plot3dFile(**enc)
            if count:
                f.record(([len(blocks)], True))
            f.record((np.array([list(b) + [function] for b in blocks]).ravel(), True))
            first = 0
            for ni, nj, nk in blocks:
                m = ni * nj * nk
                f.record(*[(v[first:first + m], False) for v in fun])
                first += m
            f.write(step_name("func", "f", step))

    def section(word, prefix, suffix):
        lines = ["%s_file_prefix=%s" % (word, prefix), "%s_file_suffix=%s" % (word, suffix),
                 "%s_read_mode=%s" % (word, "binary" if binary else "text"),
                 "%s_mode_precision=%s" % (word, "double" if double else "float"),
                 "%s_mode_endian=%s" % (word, "big" if big else "little"),
                 "%s_mode_usebytecount=%d" % (word, markers),
                 "%s_mode_useblockcount=%d" % (word, count)]
        return lines

    cfg = ["# written from the reference"] + section("coordinate", "grid", "xyz")
    cfg.append("coordinate_mode_iblanks=%d" % iblanks)
    if solution:
        cfg += section("solution", "flow", "q") + ["solution_num_vars=5"]
    if function:
        cfg += section("function", "func", "f")
    open(os.path.join(inp, "p3d.cfg"), "w").write("\n".join(cfg) + "\n")
    convert(path, [("plot3d_config_file", "p3d.cfg"), ("start_step", steps[0]),
                   ("end_step", steps[-1]), ("n_layer", 0), ("file_type", file_type)])
    cells = sum((a - 1) * (b - 1) * (c - 1) for a, b, c in blocks)
    check_conversion(path, 7, cells, points, list(steps), want)


def plot3d_encodings(name):
    """Every precision, byte order and marker setting, with solution files,
    function files or both, with and without the block count."""
    runs = 0
    for double in (False, True):
        for big in (False, True):
            for markers in (True, False):
                kind = runs % 3
                label = "%s_%s_%s_%s" % (name, "d" if double else "f", "be" if big else "le",
                                         "m" if markers else "r")
                plot3d_case(label, double=double, big=big, markers=markers, count=runs % 2 == 0,
                            solution=kind != 1, function=0 if kind == 0 else 1 + runs % 2)
                runs += 1


def plot3d_blocks(name):
    """Two blocks with iblanks, a block count, both families: file_type 0."""
    plot3d_case(name, blocks=((3, 2, 2), (2, 3, 2)), iblanks=True, function=2, file_type=0)


def plot3d_text_single_file(name):
    """Text files, and start_step + end_step 0: one file per family for the
    single step 0, named PREFIX.SUFFIX."""
    plot3d_case(name, binary=False, function=1, steps=(0,))


def main():
    global FILTER, WORK
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    FILTER, WORK = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(WORK, exist_ok=True)
    cases = [
        ("ucd_binary_markers_sparse_records", ucd_binary_markers_sparse_records),
        ("ucd_binary_plain_sparse_arrays", ucd_binary_plain_sparse_arrays),
        ("ucd_binary_full_file_of_another_size", ucd_binary_full_file_of_another_size),
        ("ucd_text_data_geom", lambda n: ucd_text_case(n, "data_geom", [1, 2, 3], [2, 3])),
        ("ucd_text_data_later_steps", lambda n: ucd_text_case(n, "data", [1, 2, 3], [2, 3])),
        ("ucd_text_data", lambda n: ucd_text_case(n, "data", [1, 2], [1, 2])),
        ("ucd_text_data_mixed", ucd_text_data_mixed),
        ("fld_do_block_open_files", fld_do_block_open_files),
        ("fld_do_block_closed_files", fld_do_block_closed_files),
        ("fld_blocks_per_step", fld_blocks_per_step),
        ("stl_ascii", stl_ascii),
        ("stl_binary", stl_binary),
        ("plot3d", plot3d_encodings),
        ("plot3d_blocks", plot3d_blocks),
        ("plot3d_text_single_file", plot3d_text_single_file),
    ]
    only = os.environ.get("INPUT_FORMATS_CASE")
    for name, function in cases:
        if only and only != name:
            continue
        run_case(name, function)
    if FAILURES:
        print("failed: %s" % " ".join(FAILURES))
        return 1
    print("all input formats ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
