#!/usr/bin/python3
"""The example parameter files of examples/: each converts the inputs that
examples/make_inputs.py writes with dravo_filter, and the converted data set
is sampled with dravo_server -B and examples/batch.param, run as the
documentation tells a user to run them (in the directory holding input/,
output/ and particles/).
Usage: examples_test.py DRAVO_FILTER DRAVO_SERVER REPOSITORY_ROOT [unittest args]
"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

import numpy as np

FILTER = SERVER = EXAMPLES = None
# One thread: the particles of one data set come out in one order.
ENV = dict(os.environ, OMP_NUM_THREADS="1")
SUBVOLUMES = 8


def output_names(prefix, file_type, steps, groups=None):
    """The data files the filter writes for a data set of SUBVOLUMES sub-volumes."""
    n = SUBVOLUMES
    if file_type == 0:
        names = ["%s_%07d_%07d_%s.dat" % (prefix, i, n, a) for i in range(1, n + 1)
                 for a in ("coord", "connect")]
        names += ["%s_%05d_%07d_%07d%s" % (prefix, s, i, n, e) for s in steps
                  for i in range(1, n + 1) for e in (".orviml", "_value.dat")]
    elif file_type == 1:
        names = ["%s_%07d_%07d.dat" % (prefix, g, groups) for g in range(1, groups + 1)]
    else:
        names = ["%s_coord.dat" % prefix, "%s_connect.dat" % prefix]
        names += ["%s_%05d_value.dat" % (prefix, s) for s in steps]
    return set(names) | {prefix + ".pfi"}


# (example, file type, steps, grouped files)
CASES = [
    ("ucd_binary", 1, range(1, 4), 2),
    ("ucd_text", 2, range(1, 4), None),
    ("fld", 0, range(1, 4), None),
    ("stl", 1, range(0, 1), SUBVOLUMES),
    ("plot3d", 0, range(1, 3), None),
]


def read_particles(prefix):
    """The three arrays of one point-object set, read as a user reads them."""
    xyz = np.fromfile(prefix + "_coords.dat", "<f4").reshape(-1, 3)
    rgb = np.fromfile(prefix + "_colors.dat", "u1").reshape(-1, 3)
    nrm = np.fromfile(prefix + "_normals.dat", "<f4").reshape(-1, 3)
    return xyz, rgb, nrm


class Examples(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="examples_")
        cls.top = cls.tmp.name
        subprocess.run([sys.executable, "-B", os.path.join(EXAMPLES, "make_inputs.py"), cls.top],
                       check=True)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def run_in_top(self, command):
        result = subprocess.run(command, cwd=self.top, env=ENV, capture_output=True, timeout=600)
        self.assertEqual(result.returncode, 0, (command, result.stderr.decode()[-3000:]))
        return result

    def convert_and_sample(self, name, file_type, steps, groups):
        self.run_in_top([FILTER, os.path.join(EXAMPLES, name + ".txt")])
        output = os.path.join(self.top, "output")
        written = {f for f in os.listdir(output) if f.startswith(name + "_") or
                   f == name + ".pfi"}
        self.assertEqual(written, output_names(name, file_type, steps, groups))
        with open(os.path.join(output, name + ".pfi"), "rb") as f:
            header = struct.unpack("<9i", f.read(36))
        self.assertEqual(header[3], file_type)
        self.assertEqual((header[6], header[7], header[8]), (steps[0], steps[-1], SUBVOLUMES))

        self.run_in_top([SERVER, "-B", "-vin", "output/" + name, "-pout", "particles/" + name,
                         "-pa", os.path.join(EXAMPLES, "batch.param")])
        particles = os.path.join(self.top, "particles")
        with open(os.path.join(particles, name + "_pfi_coords_minmax.txt")) as f:
            box = np.array([float(v) for v in f.read().split()]).reshape(2, 3)
        total = 0
        sets = {}
        for s in steps:
            for i in range(1, SUBVOLUMES + 1):
                prefix = os.path.join(particles, "%s_%05d_%07d_%07d" % (name, s, i, SUBVOLUMES))
                with open(prefix + ".orviml") as f:
                    n = int(re.search(r'nvertices="(\d+)"', f.read()).group(1))
                xyz, rgb, nrm = read_particles(prefix)
                self.assertEqual((len(xyz), len(rgb), len(nrm)), (n, n, n), prefix)
                margin = 1e-4 * (1 + np.abs(box).max())
                self.assertTrue(((xyz >= box[0] - margin) & (xyz <= box[1] + margin)).all(),
                                prefix)
                sets[(s, i)] = (xyz, rgb, nrm)
                total += n
        self.assertGreater(total, 0, name)
        return sets

    def test_every_example_converts_and_samples(self):
        sampled = {}
        for name, file_type, steps, groups in CASES:
            with self.subTest(name):
                sampled[name] = self.convert_and_sample(name, file_type, steps, groups)
        # The binary and the text file hold the same model, the text values
        # exactly: whatever their layouts, the particles are the same.
        binary, text = sampled.get("ucd_binary"), sampled.get("ucd_text")
        if binary and text:
            for key in binary:
                for a, b in zip(binary[key], text[key]):
                    np.testing.assert_array_equal(a, b, str(key))


def main():
    global FILTER, SERVER, EXAMPLES
    FILTER, SERVER = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    EXAMPLES = os.path.join(os.path.abspath(sys.argv[3]), "examples")
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:])


if __name__ == "__main__":
    main()
