#!/usr/bin/python3
"""Writes the converted data sets of the sub-volume loader tests into a
directory, in the layouts of the filter's output: the ".pfi" index and
either grouped sub-volume files (file type 1) or time-step files (file
type 2). All numbers are little-endian.

Index: nine int32 (node count, element count, element type, file type,
number of files, K value kinds, start step, end step, N sub-volumes), the
model box (six float32), N int32 node counts, N int32 element counts, N
boxes (six float32), then per step and kind a float32 minimum and maximum.

Content of sub-volume v (n nodes, e elements of p nodes):
  node i:            (v + i / 8, 2 i + 0.25, -(10 v + i))
  element j entry q: (j + q) mod n
  step t, kind k:    10000 t + 1000 k + 100 v + i
Grouped file g: int32 first and last sub-volume, then for each sub-volume
with nodes its connections and coordinates, then per step and sub-volume
its K blocks of n values (one block per kind). Time-step files: the
connections, the coordinates and per step the values of all sub-volumes
concatenated.

Octant data sets (write_octants): the box [0, 2]^3 split into its 8
octants, each sub-volume one hexahedron (octant o takes the upper half of x
when o & 1, of y when o & 2, of z when o & 4; nodes: the face of the larger z
first, (x0,y0), (x1,y0), (x1,y1), (x0,y1), then the same on the other face),
one value kind, node value 10 t + x + y + z at step t; one octant may be
left empty (no node, no element). File type 0 writes per step and
sub-volume the ORVIML document "P_SSSSS_IIIIIII_NNNNNNN.orviml" with its
"_value.dat" array, and per sub-volume "P_IIIIIII_NNNNNNN_coord.dat" and
"_connect.dat" (uint32).
Usage: gen_subvolumes.py OUTDIR
"""
import os
import struct
import sys

import numpy as np

NODES_PER_ELEMENT = [1, 2, 3, 4, 4, 5, 6, 8, 3, 6, 8, 10, 13, 15, 20]


def coords(v, n):
    i = np.arange(n, dtype=np.float64)
    return np.stack([v + i / 8, 2 * i + 0.25, -(10 * v + i)], axis=1).astype("<f4")


def connections(n, element_nodes):
    out = []
    for j, p in enumerate(element_nodes):
        out.extend((j + q) % n for q in range(p))
    return np.array(out, dtype="<i4")


def values(t, v, n, kinds):
    i = np.arange(n, dtype=np.float64)
    return np.stack([10000 * t + 1000 * k + 100 * v + i for k in range(kinds)]).astype("<f4")


def groups(n, files):
    # Group g holds n // files sub-volumes, one more when g < n % files.
    out, first = [], 0
    for g in range(files):
        size = n // files + (1 if g < n % files else 0)
        out.append((first, first + size - 1) if size else (n, n - 1))
        first += size
    return out


def write_dataset(outdir, name, file_type, code, nfiles, kinds, start, end, nodes,
                  elements=None, mixed=None, component=None, skip_files=()):
    """mixed: {v: [p, p, ...]} element node counts of a sub-volume whose
    elements are not all of the index's type. component: (b, L), write
    node-by-node records of kinds b to b + L - 1 in place of the K blocks."""
    n_sub = len(nodes)
    p = NODES_PER_ELEMENT[code] if 0 <= code < 15 else 0
    elements = elements or [max(n // 2, 1) if n else 0 for n in nodes]
    element_nodes = [mixed.get(v, [p] * elements[v]) if mixed else [p] * elements[v]
                     for v in range(n_sub)]
    prefix = os.path.join(outdir, name)

    header = struct.pack("<9i", sum(nodes), sum(elements), code, file_type, nfiles, kinds,
                         start, end, n_sub)
    index = header + struct.pack("<6f", 0, 0, 0, 1, 1, 1)
    index += struct.pack("<%di" % n_sub, *nodes) + struct.pack("<%di" % n_sub, *elements)
    for v in range(n_sub):
        index += struct.pack("<6f", v, 0, 0, v + 1, 1, 1)
    for t in range(start, end + 1):
        for k in range(kinds):
            index += struct.pack("<2f", 0, 1)
    with open(prefix + ".pfi", "wb") as f:
        f.write(index)

    def step_values(t, v):
        block = values(t, v, nodes[v], kinds)
        if component is None:
            return block.tobytes()
        b, length = component
        return np.ascontiguousarray(block[b:b + length].T).tobytes()

    if file_type == 1:
        for g, (first, last) in enumerate(groups(n_sub, nfiles)):
            if g + 1 in skip_files:
                continue
            members = [v for v in range(first, last + 1) if nodes[v] > 0]
            with open("%s_%07d_%07d.dat" % (prefix, g + 1, nfiles), "wb") as f:
                f.write(struct.pack("<2i", first, last))
                for v in members:
                    f.write(connections(nodes[v], element_nodes[v]).tobytes())
                    f.write(coords(v, nodes[v]).tobytes())
                for t in range(start, end + 1):
                    for v in members:
                        f.write(step_values(t, v))
    else:
        with open(prefix + "_connect.dat", "wb") as f:
            for v in range(n_sub):
                if nodes[v]:
                    f.write(connections(nodes[v], element_nodes[v]).tobytes())
        with open(prefix + "_coord.dat", "wb") as f:
            for v in range(n_sub):
                f.write(coords(v, nodes[v]).tobytes())
        for t in range(start, end + 1):
            with open("%s_%05d_value.dat" % (prefix, t), "wb") as f:
                for v in range(n_sub):
                    f.write(step_values(t, v))


CELL_WORDS = {2: "triangle", 3: "quadratic", 4: "tetrahedra", 5: "pyramid", 6: "prism",
              7: "hexahedra", 9: "triangle2", 10: "quadratic2", 11: "quadratic tetrahedra",
              14: "quadratic hexahedra"}


def octant_corners(o):
    lo = [float((o >> axis) & 1) for axis in range(3)]
    (x0, y0, z0), (x1, y1, z1) = lo, [c + 1.0 for c in lo]
    face = [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]
    return np.array([(x, y, z1) for x, y in face] + [(x, y, z0) for x, y in face], dtype="<f4")


def write_orviml_document(path, base, value_base, code, nnodes, ncells, veclen):
    lines = ['<?xml version="1.0" ?>', "<ORVIML>",
             '    <Object type="UnstructuredVolumeObject">',
             '        <UnstructuredVolumeObject cell_type="%s">' % CELL_WORDS.get(code, "unknown"),
             '            <Node nnodes="%d">' % nnodes,
             '                <Value veclen="%d">' % veclen,
             '                    <DataArray type="float" file="%s_value.dat" format="binary" />'
             % value_base,
             "                </Value>", "                <Coord>",
             '                    <DataArray type="float" file="%s_coord.dat" format="binary" />'
             % base,
             "                </Coord>", "            </Node>",
             '            <Cell ncells="%d">' % ncells, "                <Connection>",
             '                    <DataArray type="uint"  file="%s_connect.dat" format="binary" />'
             % base,
             "                </Connection>", "            </Cell>",
             "        </UnstructuredVolumeObject>", "    </Object>", "</ORVIML>"]
    with open(path, "w") as f:
        f.write("".join(line + "\n" for line in lines))


def write_octants(outdir, name, file_type, start=1, end=2, empty=None):
    """The octant data set in file type 0, 1 (one file per sub-volume) or 2."""
    prefix = os.path.join(outdir, name)
    n_sub = 8
    nodes = [0 if o == empty else 8 for o in range(n_sub)]
    elements = [0 if o == empty else 1 for o in range(n_sub)]
    coords8 = {o: octant_corners(o) for o in range(n_sub)}
    conn = np.arange(8, dtype="<i4")

    def step_values(t, o):
        if not nodes[o]:
            return np.zeros(0, dtype="<f4")
        return (10 * t + coords8[o].astype(np.float64).sum(axis=1)).astype("<f4")

    index = struct.pack("<9i", sum(nodes), sum(elements), 7, file_type,
                        n_sub if file_type == 1 else 0, 1, start, end, n_sub)
    index += struct.pack("<6f", 0, 0, 0, 2, 2, 2)
    index += struct.pack("<8i", *nodes) + struct.pack("<8i", *elements)
    for o in range(n_sub):
        lo = coords8[o].min(axis=0)
        index += struct.pack("<6f", *lo, *(lo + 1))
    for t in range(start, end + 1):
        block = np.concatenate([step_values(t, o) for o in range(n_sub)])
        index += struct.pack("<2f", float(block.min()), float(block.max()))
    with open(prefix + ".pfi", "wb") as f:
        f.write(index)

    if file_type == 0:
        for o in range(n_sub):
            base = "%s_%07d_%07d" % (name, o + 1, n_sub)
            with open(os.path.join(outdir, base + "_coord.dat"), "wb") as f:
                f.write(coords8[o].tobytes() if nodes[o] else b"")
            with open(os.path.join(outdir, base + "_connect.dat"), "wb") as f:
                f.write(conn.astype("<u4").tobytes() if nodes[o] else b"")
            for t in range(start, end + 1):
                value_base = "%s_%05d_%07d_%07d" % (name, t, o + 1, n_sub)
                with open(os.path.join(outdir, value_base + "_value.dat"), "wb") as f:
                    f.write(step_values(t, o).tobytes())
                write_orviml_document(os.path.join(outdir, value_base + ".orviml"), base,
                                      value_base, 7, nodes[o], elements[o], 1)
    elif file_type == 1:
        for o in range(n_sub):
            with open("%s_%07d_%07d.dat" % (prefix, o + 1, n_sub), "wb") as f:
                f.write(struct.pack("<2i", o, o))
                if nodes[o]:
                    f.write(conn.tobytes())
                    f.write(coords8[o].tobytes())
                for t in range(start, end + 1):
                    f.write(step_values(t, o).tobytes())
    else:
        with open(prefix + "_connect.dat", "wb") as f:
            for o in range(n_sub):
                if nodes[o]:
                    f.write(conn.tobytes())
        with open(prefix + "_coord.dat", "wb") as f:
            for o in range(n_sub):
                if nodes[o]:
                    f.write(coords8[o].tobytes())
        for t in range(start, end + 1):
            with open("%s_%05d_value.dat" % (prefix, t), "wb") as f:
                for o in range(n_sub):
                    f.write(step_values(t, o).tobytes())


def main():
    out = sys.argv[1]
    # File type 1, one file per sub-volume, tetrahedra, scalars, steps 3 to 5.
    write_dataset(out, "fn", 1, 4, 4, 1, 3, 5, [5, 0, 7, 4])
    write_dataset(out, "fn_missing", 1, 4, 4, 1, 3, 5, [5, 0, 7, 4], skip_files=(3,))
    # Fewer files than sub-volumes: groups 0-2, 3-5, 6-7; hexahedra, veclen 3.
    eight = [9, 10, 0, 12, 8, 11, 9, 13]
    write_dataset(out, "fl", 1, 7, 3, 3, 1, 2, eight)
    write_dataset(out, "fl_missing", 1, 7, 3, 3, 1, 2, eight, skip_files=(1, 2))
    # More files than sub-volumes: files 9 and 10 hold only their header.
    write_dataset(out, "fg", 1, 6, 10, 1, 0, 1, eight)
    # File type 2, tetrahedra, veclen 3, steps 11 and 12.
    write_dataset(out, "ts", 2, 4, 0, 3, 11, 12, eight)
    # File type 2, quadratic tetrahedra, scalars, a step with six digits.
    write_dataset(out, "ts_wide", 2, 11, 0, 1, 99999, 100000, [12, 11])
    # Element types without a cell word: quadratic prisms (15 nodes).
    write_dataset(out, "prism2", 1, 13, 2, 1, 0, 0, [16, 15])
    write_dataset(out, "prism2_ts", 2, 13, 0, 1, 0, 0, [16, 15])
    # Layouts the loaders cannot read: elements of several types in one
    # sub-volume (the index names the first), and one selected component
    # of three written node by node.
    write_dataset(out, "mixed", 1, 4, 2, 1, 0, 0, [6, 6], mixed={0: [4, 8, 4]},
                  elements=[3, 3])
    write_dataset(out, "mixed_ts", 2, 4, 0, 1, 0, 0, [6, 6], mixed={1: [4, 8, 4]},
                  elements=[3, 3])
    write_dataset(out, "component", 1, 4, 1, 3, 0, 1, [6, 5], component=(1, 1))
    # Geometric data sets for the server: 8 one-hexahedron octants, steps 1
    # and 2, in all three file types, and one with octant 3 empty.
    for file_type in (0, 1, 2):
        write_octants(out, "octants%d" % file_type, file_type)
    write_octants(out, "octants_empty", 1, empty=3)
    write_octants(out, "octants_empty0", 0, empty=3)
    write_octants(out, "octants_late", 1, start=3, end=4)


if __name__ == "__main__":
    main()
