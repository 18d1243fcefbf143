#!/usr/bin/python3
"""Reads every binary fixture of gen_plot3d.py with python3-vtk9's
vtkMultiBlockPLOT3DReader and checks that VTK sees what numpy wrote: the
block dimensions, the coordinates, the five solution variables (density,
momentum, energy), the solution header, the function variables and the
bounds. This checks the fixtures apart from the filter's reader.
Usage: check_fixtures_vtk.py  (exit status 0 when every fixture agrees)
"""
import os
import sys
import tempfile

import numpy as np
import vtk
from vtk.util.numpy_support import vtk_to_numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_plot3d as gen  # noqa: E402


def read(base, markers, big, double, iblanks, count):
    r = vtk.vtkMultiBlockPLOT3DReader()
    r.SetXYZFileName(base + ".xyz")
    r.SetQFileName(base + ".q")
    r.SetFunctionFileName(base + ".f")
    r.AutoDetectFormatOff()
    r.SetBinaryFile(1)
    r.SetMultiGrid(1 if count else 0)
    r.SetHasByteCount(1 if markers else 0)
    r.SetIBlanking(1 if iblanks else 0)
    r.SetDoublePrecision(1 if double else 0)
    r.SetTwoDimensionalGeometry(0)
    if big:
        r.SetByteOrderToBigEndian()
    else:
        r.SetByteOrderToLittleEndian()
    r.Update()
    return r.GetOutput()


def check(name, output, dims):
    problems = []

    def expect(what, ok):
        if not ok:
            problems.append("%s: %s differs" % (name, what))

    expect("block count", output.GetNumberOfBlocks() == len(dims))
    if problems:
        return problems
    lo = np.full(3, np.inf)
    hi = np.full(3, -np.inf)
    for b in range(len(dims)):
        block = output.GetBlock(b)
        expect("block %d dimensions" % b, tuple(block.GetDimensions()) == tuple(dims[b]))
        pts = vtk_to_numpy(block.GetPoints().GetData())
        x, y, z = gen.coords(dims, b)
        expect("block %d coordinates" % b, np.array_equal(pts, np.stack([x, y, z], axis=1)))
        lo = np.minimum(lo, [x.min(), y.min(), z.min()])
        hi = np.maximum(hi, [x.max(), y.max(), z.max()])
        pd = block.GetPointData()
        d, mu, mv, mw, e = gen.solution(dims, b)
        expect("block %d density" % b, np.array_equal(vtk_to_numpy(pd.GetArray("Density")), d))
        expect("block %d momentum" % b,
               np.array_equal(vtk_to_numpy(pd.GetArray("Momentum")), np.stack([mu, mv, mw], axis=1)))
        expect("block %d energy" % b,
               np.array_equal(vtk_to_numpy(pd.GetArray("StagnationEnergy")), e))
        props = vtk_to_numpy(block.GetFieldData().GetArray("Properties"))
        expect("block %d header" % b, np.allclose(props[:4], gen.HEADER))
        for v, values in enumerate(gen.functions(dims, b)):
            array = pd.GetArray("Function%d" % v)
            expect("block %d function %d" % (b, v),
                   array is not None and np.array_equal(vtk_to_numpy(array), values))
        bounds = block.GetBounds()
        expect("block %d bounds" % b,
               np.allclose(bounds, [x.min(), x.max(), y.min(), y.max(), z.min(), z.max()]))
    total = [0.0] * 6
    output.GetBounds(total)
    expect("bounds", np.allclose(total, [lo[0], hi[0], lo[1], hi[1], lo[2], hi[2]]))
    return problems


def main():
    problems = []
    checked = 0
    with tempfile.TemporaryDirectory(prefix="plot3d_vtk") as out:
        gen.main(out)
        for name, enc, iblanks, count in gen.binary_sets():
            markers, big, double, _ = enc
            dims = gen.SMALL if count else gen.SMALL[:1]
            output = read(os.path.join(out, name), markers, big, double, iblanks, count)
            problems += check(name, output, dims)
            checked += 1
    for p in problems:
        print(p)
    print("%d fixtures checked, %d problems" % (checked, len(problems)))
    return 1 if problems or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
