#!/usr/bin/python3
"""The viewer client a user runs (viewer_client.py as a program) against
dravo_server over loopback: it opens a data set, asks for one step, writes
the particles to .npz and .ply and ends the session with a disconnect or a
shutdown; a missing index, a server told to stop and a server that does
not listen are reported.
Usage: viewer_client_test.py DRAVO_SERVER GEN_SUBVOLUMES [unittest args]
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

import meshio
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import viewer_client as vc  # noqa: E402

CLIENT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "viewer_client.py")
BINARY = None
DATA = None


def client(*args, cwd=None):
    return subprocess.run([CLIENT] + [str(a) for a in args], cwd=cwd, capture_output=True,
                          timeout=600)


def read_ply(path):
    """Header lines and the vertex records of a binary PLY file, from its bytes."""
    data = open(path, "rb").read()
    head, body = data.split(b"end_header\n", 1)
    return head.decode("ascii").splitlines(), body


PLY_HEADER = ["ply", "format binary_little_endian 1.0", "comment written by viewer_client.py",
              "element vertex %d", "property float x", "property float y", "property float z",
              "property float nx", "property float ny", "property float nz",
              "property uchar red", "property uchar green", "property uchar blue"]


class Client(unittest.TestCase):
    def start(self):
        server = vc.Server(BINARY)
        self.addCleanup(server.stop)
        return server

    def test_round_trip_then_shutdown(self):
        server = self.start()
        dataset = os.path.join(DATA, "octants1")
        with tempfile.TemporaryDirectory() as out:
            # Values 20 + x + y + z of step 2 lie below the given range: every
            # particle takes the table's first colour, blue.
            result = client("--port", server.port, "--step", 2, "--method", "m", "--limit", 1000,
                            "--range", 100, 200, "--out", os.path.join(out, "run"), dataset)
            self.assertEqual(result.returncode, 0, result.stderr.decode())
            with np.load(os.path.join(out, "run.npz")) as f:
                arrays = {k: f[k] for k in f.files}
            positions, normals, colors = arrays["positions"], arrays["normals"], arrays["colors"]
            n = len(positions)
            self.assertGreater(n, 0)
            self.assertEqual((positions.dtype, normals.dtype, colors.dtype),
                             (np.dtype("<f4"), np.dtype("<f4"), np.dtype("u1")))
            self.assertEqual((positions.shape, normals.shape, colors.shape), ((n, 3),) * 3)
            self.assertEqual(len(arrays["job_particles"]), 8)
            self.assertEqual(arrays["job_particles"].sum(), n)
            self.assertEqual(int(arrays["step"]), 2)
            self.assertTrue(((positions >= 0) & (positions <= 2)).all())
            self.assertTrue((colors == [0, 0, 255]).all())
            summary = result.stdout.decode()
            self.assertIn("step 2, Metropolis sampling", summary)
            self.assertIn("%d particles from 8 sub-volumes" % n, summary)
            self.assertIn("subpixel level %d" % arrays["subpixel_level"], summary)

            header, body = read_ply(os.path.join(out, "run.ply"))
            self.assertEqual(header, [h.replace("%d", str(n)) for h in PLY_HEADER])
            self.assertEqual(len(body), 27 * n)
            vertex = np.frombuffer(body, dtype=[("p", "<f4", 3), ("n", "<f4", 3), ("c", "u1", 3)])
            np.testing.assert_array_equal(vertex["p"], positions)
            np.testing.assert_array_equal(vertex["n"], normals)
            np.testing.assert_array_equal(vertex["c"], colors)
            # meshio's reader agrees (it gives uchar properties as int8).
            mesh = meshio.read(os.path.join(out, "run.ply"))
            np.testing.assert_array_equal(mesh.points, positions)
            data = mesh.point_data
            np.testing.assert_array_equal(np.stack([data[k] for k in ("nx", "ny", "nz")], 1),
                                          normals)
            np.testing.assert_array_equal(
                np.stack([data[k] for k in ("red", "green", "blue")], 1).astype(np.uint8), colors)

            # The disconnect leaves the server waiting for the next viewer,
            # which asks for a step beyond the end and gets the last one under
            # the default name, coloured over the server's estimate of q1 at
            # the first step, 10 to 16: step 2 lies above it, all red.
            self.assertIsNone(server.proc.poll())
            self.assertIn("Recieve message initParam = -1", server.stdout_text())
            result = client("--port", server.port, "--step", 99, "--limit", 1000, "--shutdown",
                            dataset, cwd=out)
            self.assertEqual(result.returncode, 0, result.stderr.decode())
            self.assertEqual(server.wait(), 0)
            self.assertIn(b"the server has ended", result.stdout)
            with np.load(os.path.join(out, "octants1_00002.npz")) as f:
                self.assertGreater(len(f["positions"]), 0)
                self.assertTrue((f["colors"] == [255, 0, 0]).all())
            self.assertTrue(os.path.exists(os.path.join(out, "octants1_00002.ply")))

    def test_failures_are_reported(self):
        with tempfile.TemporaryDirectory() as out:
            # A signal ends a server waiting for its next viewer at once.
            server = self.start()
            dataset = os.path.join(DATA, "octants1")
            self.assertEqual(client("--port", server.port, "--limit", 1, "--out",
                                    os.path.join(out, "a"), dataset).returncode, 0)
            server.signal()
            self.assertEqual(server.wait(), 0)
            for name in os.listdir(out):
                os.remove(os.path.join(out, name))

            # A missing index costs the viewer its connection, not the server.
            server = self.start()
            result = client("--port", server.port, os.path.join(DATA, "nothing"), cwd=out)
            self.assertEqual(result.returncode, 1)
            self.assertIn(b"found no index %s.pfi" % os.path.join(DATA, "nothing").encode(),
                          result.stderr)
            self.assertEqual(client("--port", server.port, "--limit", 1, "--shutdown",
                                    "--out", os.path.join(out, "b"), dataset).returncode, 0)
            self.assertEqual(server.wait(), 0)
            for name in os.listdir(out):
                os.remove(os.path.join(out, name))
            # Nobody listens at the port now.
            result = client("--port", server.port, "--wait", 0, os.path.join(DATA, "octants1"),
                            cwd=out)
            self.assertEqual(result.returncode, 1)
            self.assertTrue(re.search(rb"nothing listens at localhost:\d+", result.stderr))
            self.assertEqual(os.listdir(out), [])

    def test_unknown_variable_is_refused_before_sending(self):
        # The server would sample every particle alike, coloured by nothing.
        server = self.start()
        cases = [
            # (data set, variable, unknown name, what the data set has)
            ("octants1", "temp", "temp", "X, Y, Z and q1"),
            ("octants1", "q2*2", "q2", "X, Y, Z and q1"),
            ("octants1", "sq(q1)", "sq", "X, Y, Z and q1"),
            ("fl", "q1+q4", "q4", "X, Y, Z and q1 to q3"),
        ]
        with tempfile.TemporaryDirectory() as out:
            for dataset, variable, unknown, kinds in cases:
                with self.subTest(variable=variable):
                    result = client("--port", server.port, "--variable", variable, "--limit", 1,
                                    os.path.join(DATA, dataset), cwd=out)
                    self.assertEqual(result.returncode, 1, result.stdout)
                    self.assertEqual(
                        result.stderr.decode(),
                        "viewer_client.py: --variable %s names %s, which the data set lacks: it "
                        "has %s (and the functions sin, cos, tan, sqrt, log, exp)\n"
                        % (variable, unknown, kinds))
                    self.assertEqual(os.listdir(out), [])
            # A name beyond q1 is looked up in the opening's kinds, then sent.
            result = client("--port", server.port, "--variable", "sqrt(q3*q3)+X", "--limit", 1,
                            "--out", os.path.join(out, "fl"), os.path.join(DATA, "fl"))
            self.assertEqual(result.returncode, 0, result.stderr.decode())
            self.assertIn(b"sqrt(q3*q3)+X over ", result.stdout)
            self.assertIsNone(server.proc.poll())
            self.assertNotIn("No Operand", server.stderr_text())

    def test_unknown_operand_is_reported_once_per_request(self):
        # Four threads over eight sub-volumes: each job and thread samples
        # with a copy of the request's synthesizer, which must not report
        # again what the request's own build reported.
        server = vc.Server(BINARY, env={"OMP_NUM_THREADS": "4"})
        self.addCleanup(server.stop)
        sock = server.connect()
        self.addCleanup(sock.close)
        [opened] = vc.exchange(sock, vc.opening(os.path.join(DATA, "octants1"),
                                                [vc.table_function("t1", 10, 26, 10, 26)],
                                                vc.T1_EQUATIONS, "t1"))
        self.assertEqual(opened.status, 0)
        self.assertNotIn("No Operand", server.stderr_text())
        request = vc.full_request(1, equations=[("_t1_var_c", "temp"), ("_t1_var_o", "temp")],
                                  limit=1)
        for requests in (1, 2):
            first, jobs, final = vc.particle_replies(sock, request)
            self.assertEqual(len(jobs), 8)
            self.assertEqual(server.stderr_text().count("No Operand"), requests)
        vc.exchange(sock, vc.wire.request(-2, b""))
        self.assertEqual(server.wait(), 0)

    def test_index_in_a_pfiles_directory(self):
        # Only a trailing ".pfi" of the path a viewer sends is cut.
        sets = os.path.join(DATA, "run.pfiles")
        os.makedirs(sets, exist_ok=True)
        for name in os.listdir(DATA):
            if name.startswith("octants1") and not os.path.exists(os.path.join(sets, name)):
                os.symlink(os.path.join(DATA, name), os.path.join(sets, name))
        server = self.start()
        with tempfile.TemporaryDirectory() as out:
            for dataset in ("octants1", "octants1.pfi"):
                with self.subTest(dataset):
                    result = client("--port", server.port, "--limit", 1, "--out",
                                    os.path.join(out, "run"), os.path.join(sets, dataset))
                    self.assertEqual(result.returncode, 0, result.stderr.decode())
                    self.assertIn(b"8 sub-volumes", result.stdout)


def main():
    global BINARY, DATA
    vc.isolate_network()
    BINARY = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="octants_") as data:
        DATA = data
        subprocess.run([sys.executable, sys.argv[2], data], check=True)
        unittest.main(argv=[sys.argv[0]] + sys.argv[3:])


if __name__ == "__main__":
    main()
