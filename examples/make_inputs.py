#!/usr/bin/python3
"""Writes the inputs of the example parameter files into DIR/input and makes
the directories DIR/output and DIR/particles, so that in DIR

    dravo_filter EXAMPLES/ucd_binary.txt
    dravo_server -B -vin output/ucd_binary -pout particles/ucd_binary \\
        -pa EXAMPLES/batch.param

convert and sample an example (and likewise ucd_text, fld, stl, plot3d).
The inputs are small models of the project's generators (numpy only):

  model_00001.bin .. model_00003.bin  AVS UCD binary, 6 x 5 x 4 hexahedra,
                   node components nid (1) and vel (3), element component
                   rho (1): scripts/make_example_model.py
  model_.inp       the same model as one multi-step AVS UCD text file
  grid.fld         AVS field header of an irregular 6 x 5 x 4 grid, with
                   grid_xyz.bin and grid_00001.bin .. grid_00003.bin (two
                   variables): tests/filter_output/gen_fld_model.py
  cube.stl         an ASCII STL cube written by admesh (copied from here)
  plot3d.cfg       the PLOT3D configuration (copied from here), with the
                   grid flow.xyz (two blocks) and the step files
                   flowq000001.q, flowq000002.q, flowf000001.f and
                   flowf000002.f: tests/filter_io_plot3d/gen_plot3d.py
Usage: make_inputs.py DIR
"""
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.dont_write_bytecode = True  # nothing written beside the sources
sys.path.insert(0, os.path.join(ROOT, "tests", "filter_io_plot3d"))
import gen_plot3d  # noqa: E402


def run(*command):
    subprocess.run([sys.executable, "-B"] + list(command), check=True, stdout=subprocess.DEVNULL)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_inputs.py DIR")
    top = sys.argv[1]
    inputs = os.path.join(top, "input")
    for name in ("input", "output", "particles"):
        os.makedirs(os.path.join(top, name), exist_ok=True)

    run(os.path.join(ROOT, "scripts", "make_example_model.py"), inputs, "--inp")
    run(os.path.join(ROOT, "tests", "filter_output", "gen_fld_model.py"), inputs,
        "--prefix", "grid", "--kind", "irregular", "--extents")
    # What the generators write for the tests' own checks.
    for name in ("model_.npz", "grid.npz", "grid.txt"):
        os.remove(os.path.join(inputs, name))

    # Binary, little-endian, double precision, record markers, block counts.
    encoding = (True, False, True, False)
    blocks = gen_plot3d.E2E
    gen_plot3d.write_grid(os.path.join(inputs, "flow.xyz"), blocks, encoding, False, True)
    for step in (1, 2):
        gen_plot3d.write_solution(os.path.join(inputs, "flowq%06d.q" % step), blocks, encoding,
                                  True, step)
        gen_plot3d.write_function(os.path.join(inputs, "flowf%06d.f" % step), blocks, encoding,
                                  True, step, [2, 2], e2e=True)

    for name in ("plot3d.cfg", "cube.stl"):
        shutil.copy(os.path.join(HERE, name), os.path.join(inputs, name))


if __name__ == "__main__":
    main()
