#!/usr/bin/python3
"""Writes the PLOT3D fixtures of the filter's PLOT3D reader tests with numpy.

Every set NAME is a grid file NAME.xyz, a solution file NAME.q, a function
file NAME.f (one step: start_step = end_step = 0) and the reader's
configuration NAME.cfg. Layouts, record by record (each record framed by
its int32 length before and after it when record markers are on):

  grid:     [n] | n x (idim, jdim, kdim) | per block x[N] y[N] z[N] [iblank[N]]
  solution: [n] | n x (idim, jdim, kdim) | per block (mach, alpha, reyn, time),
            then density, three momenta and energy, N values each
  function: [n] | n x (idim, jdim, kdim, nvars) | per block nvars x N values

Binary sets, every combination of
  record markers m / none r, little le / big be endian, float f / double d,
  iblanks ib / nb, a leading block count bc (two blocks) / none nc (one
  block, as the format has no room for more),
named grid_<markers>_<endian>_<precision>_<iblanks>_<count>.

Values are exact in float: with g the point's number over all blocks
(block 0's points first, i fastest, then j, then k) and s the step,
  x = ox + 0.5 i + 0.125 (j mod 2), y = oy + 0.25 j, z = 0.75 k + 0.0625 b
  solution: 1 + g/16 + s, g + s, -g - s, g/2 + s, 100 + g/4 + s
  function: g + s, g/2 - 3 + s (a third block variable, 3g, where asked)
  iblanks: 1 for every point (read and dropped by the reader).

Further sets:
  text:      the two-block default as white-space separated text.
  steps:     double, markers, count; steps 3..5 as stepsq000003.q ...
             stepsf000005.f, values with s = step.
  e2e:       blocks of 6x5x4 and 5x4x3 points, double, markers, count; steps
             1..2 as e2eq000001.q ..., function variables g and s + g/2.
  e2e_text:  e2e in text, one step (e2e_text.q, e2e_text.f).
  single:    e2e's block 0 alone (blocks = 1), one step.
  nvars:     function blocks with 2 and 1 variables (refused).
  novars:    function blocks of 0 variables (empty records) and no solution
             files in novars_fun.cfg (refused: no values).
  soldims:   the solution file's block 1 is 2x3x3 while the grid's is 2x3x2.
  solfewer:  the solution file counts one block while the grid has two.
With --blocks, only one set NAME of the given block dimensions and steps
1..S is written, laid out as e2e (NAME.xyz, NAMEq000001.q ..., NAMEf000001.f
..., NAME.cfg): a model large enough for a conversion to take a while.
For the end-to-end audit (tests/filter_output/audit_output.py) the sets
e2e (steps 1..2), e2e_text and single (step 0) also get NAME.npz: the
model as one data set (coordinates, hexahedra in the filter's node order
over the points' numbers, per step the seven node kinds: five solution,
then two function values, the first of which numbers the points).
Usage: gen_plot3d.py OUTDIR
       gen_plot3d.py OUTDIR --blocks NAME S I J K [I J K ...]
"""
import os
import sys

import numpy as np

SMALL = [(3, 2, 2), (2, 3, 2)]
E2E = [(6, 5, 4), (5, 4, 3)]
ORIGINS = [(0.0, 0.0), (3.0, -1.0)]
HEADER = (0.5, 1.5, 1000.0, 0.25)


def block_offsets(dims):
    offsets, total = [], 0
    for d in dims:
        offsets.append(total)
        total += d[0] * d[1] * d[2]
    return offsets


def coords(dims, b):
    """x, y, z of block b, each a flat float64 array in file order."""
    idim, jdim, kdim = dims[b]
    k, j, i = np.meshgrid(np.arange(kdim), np.arange(jdim), np.arange(idim), indexing="ij")
    ox, oy = ORIGINS[b % 2]
    x = ox + 0.5 * i + 0.125 * (j % 2)
    y = oy + 0.25 * j
    z = 0.75 * k + 0.0625 * b
    return x.ravel().astype(np.float64), y.ravel().astype(np.float64), z.ravel().astype(np.float64)


def point_numbers(dims, b):
    idim, jdim, kdim = dims[b]
    return block_offsets(dims)[b] + np.arange(idim * jdim * kdim, dtype=np.float64)


def solution(dims, b, step=0):
    g = point_numbers(dims, b)
    return [1 + g / 16 + step, g + step, -g - step, g / 2 + step, 100 + g / 4 + step]


def functions(dims, b, step=0, nvars=2, e2e=False):
    g = point_numbers(dims, b)
    if e2e:
        out = [g, step + g / 2]
    else:
        out = [g + step, g / 2 - 3 + step]
    if nvars > 2:
        out.append(3 * g)
    return out[:nvars]


class Writer:
    """Records of one file in one encoding."""

    def __init__(self, markers, big, double, text):
        self.markers, self.text = markers, text
        order = ">" if big else "<"
        self.int = np.dtype(order + "i4")
        self.real = np.dtype(order + ("f8" if double else "f4"))
        self.out = []

    def record(self, parts):
        """parts: list of (array, is_int)."""
        if self.text:
            for values, is_int in parts:
                fmt = "%d" if is_int else "%.10g"
                self.out.append(" ".join(fmt % v for v in np.asarray(values).ravel()) + "\n")
            return
        body = b"".join(np.asarray(v, dtype=self.int if is_int else self.real).tobytes()
                        for v, is_int in parts)
        if self.markers:
            mark = np.array([len(body)], dtype=self.int).tobytes()
            body = mark + body + mark
        self.out.append(body)

    def save(self, path):
        mode = "w" if self.text else "wb"
        with open(path, mode) as f:
            for piece in self.out:
                f.write(piece)


def write_grid(path, dims, enc, iblanks, count):
    w = Writer(*enc)
    if count:
        w.record([([len(dims)], True)])
    w.record([(np.array(dims).ravel(), True)])
    for b in range(len(dims)):
        x, y, z = coords(dims, b)
        parts = [(x, False), (y, False), (z, False)]
        if iblanks:
            parts.append((np.ones(x.size, dtype=np.int64), True))
        w.record(parts)
    w.save(path)


def write_solution(path, dims, enc, count, step, file_dims=None, file_blocks=None):
    file_dims = file_dims or dims
    blocks = file_blocks if file_blocks is not None else len(dims)
    w = Writer(*enc)
    if count:
        w.record([([blocks], True)])
    w.record([(np.array(file_dims[:blocks]).ravel(), True)])
    for b in range(blocks):
        w.record([(np.array(HEADER) + [0, 0, 0, step], False)])
        if file_dims is dims:
            arrays = solution(dims, b, step)
        else:
            n = file_dims[b][0] * file_dims[b][1] * file_dims[b][2]
            arrays = [np.full(n, 7.0) for _ in range(5)]
        w.record([(a, False) for a in arrays])
    w.save(path)


def write_function(path, dims, enc, count, step, nvars, e2e=False):
    w = Writer(*enc)
    if count:
        w.record([([len(dims)], True)])
    w.record([(np.array([list(d) + [nvars[b]] for b, d in enumerate(dims)]).ravel(), True)])
    for b in range(len(dims)):
        w.record([(a, False) for a in functions(dims, b, step, nvars[b], e2e)])
    w.save(path)


def section(name, prefix, suffix, enc, count, iblanks=False):
    markers, big, double, text = enc
    lines = ["%s_file_prefix=%s" % (name, prefix), "%s_file_suffix=%s" % (name, suffix),
             "%s_read_mode=%s" % (name, "text" if text else "binary"),
             "%s_mode_precision=%s" % (name, "double" if double else "float"),
             "%s_mode_endian=%s" % (name, "big" if big else "little"),
             "%s_mode_usebytecount=%d" % (name, 1 if markers and not text else 0),
             "%s_mode_useblockcount=%d" % (name, 1 if count else 0)]
    if name == "coordinate":
        lines.append("coordinate_mode_iblanks=%d" % (1 if iblanks else 0))
    if name == "solution":
        lines.append("solution_num_vars=5")
    return lines


def write_config(path, grid, sol, fun, enc, count, iblanks, field_type=None):
    lines = ["# PLOT3D fixture"]
    lines += section("coordinate", grid[0], grid[1], enc, count, iblanks)
    if sol:
        lines += section("solution", sol[0], sol[1], enc, count)
    if fun:
        lines += section("function", fun[0], fun[1], enc, count)
    if field_type:
        lines.append("coordinate_field_type=%s" % field_type)
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def write_set(out, name, dims, enc, iblanks=False, count=True, nvars=None, e2e=False):
    nvars = nvars or [2] * len(dims)
    write_grid(os.path.join(out, name + ".xyz"), dims, enc, iblanks, count)
    write_solution(os.path.join(out, name + ".q"), dims, enc, count, 0)
    write_function(os.path.join(out, name + ".f"), dims, enc, count, 0, nvars, e2e)
    write_config(os.path.join(out, name + ".cfg"), (name, "xyz"), (name, "q"), (name, "f"), enc,
                 count, iblanks)


def binary_sets():
    """(name, encoding, iblanks, count) of every binary combination."""
    for markers in (True, False):
        for big in (False, True):
            for double in (False, True):
                for iblanks in (True, False):
                    for count in (True, False):
                        name = "grid_%s_%s_%s_%s_%s" % ("m" if markers else "r", "be" if big else "le",
                                                        "d" if double else "f",
                                                        "ib" if iblanks else "nb",
                                                        "bc" if count else "nc")
                        yield name, (markers, big, double, False), iblanks, count


def hexahedra(dims, b):
    """Block b's cells as the filter lists their nodes, in point numbers."""
    idim, jdim, kdim = dims[b]
    first = block_offsets(dims)[b]
    d = idim * jdim
    rows = []
    for k in range(kdim - 1):
        for j in range(jdim - 1):
            for i in range(idim - 1):
                n = first + i + idim * (j + jdim * k)
                rows.append([n, n + 1, n + idim + 1, n + idim,
                             n + d, n + d + 1, n + d + idim + 1, n + d + idim])
    return np.array(rows, dtype=np.int64).reshape(-1, 8)


def write_model(path, dims, steps):
    xyz = np.concatenate([np.stack(coords(dims, b), axis=1) for b in range(len(dims))])
    xyz = xyz.astype(np.float32)
    box = np.concatenate([xyz.min(0), xyz.max(0)])
    model = {
        "coords": xyz,
        "connections": np.concatenate([hexahedra(dims, b) for b in range(len(dims))]).ravel(),
        "steps": len(steps), "etype": 7, "kinds": 7, "nid_kind": 5,
        # Every block is divided in its own index space; the index holds
        # the box of all blocks.
        "index_space": 1, "octree_box": box, "index_box": box, "division_coords": xyz,
    }
    for s, step in enumerate(steps, start=1):
        columns = [np.concatenate([solution(dims, b, step)[k] for b in range(len(dims))])
                   for k in range(5)]
        columns += [np.concatenate([functions(dims, b, step, e2e=True)[k] for b in range(len(dims))])
                    for k in range(2)]
        model["node_values_%d" % s] = np.stack(columns, axis=1).astype(np.float32)
    np.savez(path, **model)


def main(out):
    os.makedirs(out, exist_ok=True)
    for name, enc, iblanks, count in binary_sets():
        write_set(out, name, SMALL if count else SMALL[:1], enc, iblanks, count)
    write_set(out, "text", SMALL, (False, False, True, True))

    enc = (True, False, True, False)
    write_set(out, "steps", SMALL, enc)
    for s in (3, 4, 5):
        write_solution(os.path.join(out, "stepsq%06d.q" % s), SMALL, enc, True, s)
        write_function(os.path.join(out, "stepsf%06d.f" % s), SMALL, enc, True, s, [2, 2])
    write_config(os.path.join(out, "steps.cfg"), ("steps", "xyz"), ("stepsq", "q"), ("stepsf", "f"),
                 enc, True, False)

    write_set(out, "e2e", E2E, enc, e2e=True)
    for s in (1, 2):
        write_solution(os.path.join(out, "e2eq%06d.q" % s), E2E, enc, True, s)
        write_function(os.path.join(out, "e2ef%06d.f" % s), E2E, enc, True, s, [2, 2], e2e=True)
    write_config(os.path.join(out, "e2e_steps.cfg"), ("e2e", "xyz"), ("e2eq", "q"), ("e2ef", "f"),
                 enc, True, False)
    write_set(out, "e2e_text", E2E, (False, False, True, True), e2e=True)
    write_set(out, "single", E2E[:1], enc, e2e=True)
    write_model(os.path.join(out, "e2e.npz"), E2E, [1, 2])
    write_model(os.path.join(out, "e2e_text.npz"), E2E, [0])
    write_model(os.path.join(out, "single.npz"), E2E[:1], [0])

    write_set(out, "nvars", SMALL, enc, nvars=[2, 1])
    write_set(out, "novars", SMALL, enc, nvars=[0, 0])
    write_config(os.path.join(out, "novars_fun.cfg"), ("novars", "xyz"), None, ("novars", "f"), enc,
                 True, False)
    write_set(out, "soldims", SMALL, enc)
    write_solution(os.path.join(out, "soldims.q"), SMALL, enc, True, 0,
                   file_dims=[SMALL[0], (2, 3, 3)])
    write_set(out, "solfewer", SMALL, enc)
    write_solution(os.path.join(out, "solfewer.q"), SMALL, enc, True, 0, file_blocks=1)


def blocks_set(out, name, steps, dims):
    os.makedirs(out, exist_ok=True)
    enc = (True, False, True, False)
    write_grid(os.path.join(out, name + ".xyz"), dims, enc, False, True)
    for s in range(1, steps + 1):
        write_solution(os.path.join(out, "%sq%06d.q" % (name, s)), dims, enc, True, s)
        write_function(os.path.join(out, "%sf%06d.f" % (name, s)), dims, enc, True, s,
                       [2] * len(dims), e2e=True)
    write_config(os.path.join(out, name + ".cfg"), (name, "xyz"), (name + "q", "q"),
                 (name + "f", "f"), enc, True, False)


if __name__ == "__main__":
    if len(sys.argv) > 5 and sys.argv[2] == "--blocks" and (len(sys.argv) - 5) % 3 == 0:
        numbers = [int(v) for v in sys.argv[5:]]
        blocks_set(sys.argv[1], sys.argv[3], int(sys.argv[4]),
                   [tuple(numbers[i:i + 3]) for i in range(0, len(numbers), 3)])
    elif len(sys.argv) == 2:
        main(sys.argv[1])
    else:
        sys.exit("usage: gen_plot3d.py OUTDIR [--blocks NAME S I J K [I J K ...]]")
