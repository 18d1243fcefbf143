#!/usr/bin/python3
"""End-to-end exchanges with dravo_server over loopback: openings, queries,
particle requests of every sampling and shuffle method, crop regions, a
disconnect and the next viewer, and the corrections of bad requests; checked
on the reply bytes and the server's printed texts (what a viewer's mistake
costs is in viewer_failure_test.py).
Usage: server_exchange_test.py DRAVO_SERVER GEN_SUBVOLUMES [unittest args]
"""
import math
import os
import re
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import viewer_client as vc  # noqa: E402

BINARY = None
DATA = None
# A faint opacity keeps a job at a few hundred particles.
FAINT = [vc.table_function("t1", 10, 26, 10, 26, opacities=[0.002] * 256)]
BOX_LO = np.array([0.0, 0.0, 0.0])


def octant_box(o):
    lo = np.array([(o >> axis) & 1 for axis in range(3)], dtype=float)
    return lo, lo + 1


def prefix(name):
    return os.path.join(DATA, name)


def open_request(name="octants1", functions=FAINT, equations=vc.T1_EQUATIONS, synthesis="t1"):
    return vc.opening(prefix(name), functions, equations, synthesis)


def full(step=1, **kw):
    kw.setdefault("functions", FAINT)
    return vc.full_request(step, **kw)


def subpixel_level(limit, largest_edge=2.0, window=512, total_volume=8.0):
    """The level of a particle request, transcribed in single precision: the
    pixel width d at the box centre under the fixed 45-degree projection,
    value = ln 2 / (d step d), x = sqrt(limit / (value total))."""
    f = np.float32
    d = f(4.0 * largest_edge / (2.4142134 * window))
    step = f(f(largest_edge) * 0.1)
    value = f(f(0.6931472) / (d * step * d))
    p = f(float(value) * total_volume)
    q = f(f(limit) / p)
    if math.isnan(q) or q <= 0:
        return 1
    x = np.sqrt(q)
    level = 1.0 if x < 1 else min(12.0, float(x))
    return int(level + 0.5)


class ServerCase(unittest.TestCase):
    def start(self, args=(), env=None):
        server = vc.Server(BINARY, args, env)
        self.addCleanup(server.stop)
        return server

    def opened(self, name="octants1", **kw):
        server = self.start(**kw)
        sock = server.connect()
        self.addCleanup(sock.close)
        [reply] = vc.exchange(sock, open_request(name))
        self.assertEqual(reply.status, 0)
        return server, sock

    def finish(self, server, sock):
        [reply] = vc.exchange(sock, vc.wire.request(-2, b""))
        self.assertEqual(reply.status, 999)
        self.assertEqual(server.wait(), 0)

    def assertWhole(self, reply):
        """The reply's size is its bytes up to the arrays; 27 bytes a particle follow."""
        self.assertEqual(len(reply.raw), reply.messageSize)
        self.assertEqual(reply.parsed, reply.messageSize)
        if reply.histogramFlag != 1:
            self.assertEqual(len(reply.arrays), 27 * reply.numberOfParticles)


class Openings(ServerCase):
    def test_reopen_reply(self):
        server, sock = self.opened()
        [r] = vc.exchange(sock, open_request("octants_late"))
        self.assertWhole(r)
        # Steps 3 and 4: a later opening carries the end step as its count.
        self.assertEqual((r.status, r.startStep, r.endStep, r.numberOfSteps, r.timeStep),
                         (0, 3, 4, 4, 3))
        self.assertEqual((r.minValue, r.maxValue), (30, 46))
        self.assertEqual(r.ranges, {"t1_var_c": [30, 36], "t1_var_o": [30, 36]})
        self.assertIn(" time step = 2 subvolume division = 8", server.stdout_text())
        # The re-opened data set serves the next request.
        first, jobs, final = vc.particle_replies(sock, full(1))
        self.assertEqual((first.timeStep, len(jobs)), (3, 8))
        self.finish(server, sock)

    def test_first_opening_reply(self):
        server = self.start()
        sock = server.connect()
        self.addCleanup(sock.close)
        [r] = vc.exchange(sock, open_request())
        self.assertEqual(r.raw[:18], b"QOMX /1.0 000 OK\r\n")
        self.assertWhole(r)
        expected = dict(timeStep=1, numberOfParticles=0, numberOfSubvolumes=8, startStep=1,
                        endStep=2, numberOfSteps=2, numberOfNodes=64, numberOfElements=8,
                        elementType=7, fileType=1, numberOfComponents=1, histogramFlag=0)
        for name, value in expected.items():
            self.assertEqual(getattr(r, name), value, name)
        self.assertEqual(r.minObjectCoord, (0, 0, 0))
        self.assertEqual(r.maxObjectCoord, (2, 2, 2))
        self.assertEqual((r.minValue, r.maxValue), (10, 26))
        # q1 over the first step's range [10, 16] at both corners.
        self.assertEqual(r.ranges, {"t1_var_c": [10, 16], "t1_var_o": [10, 16]})
        self.assertIn(" start step = 1 eend step = 2 time step = 2 subvolume division = 8",
                      server.stdout_text())
        self.finish(server, sock)

    def test_equation_of_x_estimates_the_box(self):
        server = self.start()
        sock = server.connect()
        self.addCleanup(sock.close)
        [r] = vc.exchange(sock, open_request(equations=[("_t1_var_c", "X"),
                                                        ("_t1_var_o", "-q1")]))
        self.assertEqual(r.ranges, {"t1_var_c": [0, 2], "t1_var_o": [-16, -10]})
        self.finish(server, sock)

    def test_bind_failure_exits_1(self):
        holder = socket.socket()
        self.addCleanup(holder.close)
        holder.bind(("0.0.0.0", 0))
        holder.listen(1)
        port = holder.getsockname()[1]
        cases = [
            # (port, standard output, standard error)
            (str(port), b"Server bind error",
             b"Error: cannot bind TCP port %d: Address already in use" % port),
            # Refused before a socket is made: a cut to 16 bits would bind
            # another port.
            ("99999", None, b"Error: option -p takes a port from 0 to 65535, not '99999'."),
            (str(65536 + port), None, b"from 0 to 65535, not '%d'" % (65536 + port)),
        ]
        env = dict(os.environ, OMP_NUM_THREADS="1", ZEPRA_RAND_RANGE="20")
        for value, out, err in cases:
            with self.subTest(port=value), tempfile.TemporaryDirectory() as cwd:
                run = subprocess.run([BINARY, "-p", value], cwd=cwd, env=env,
                                     capture_output=True, timeout=60)
                self.assertEqual(run.returncode, 1)
                self.assertIn(err, run.stderr)
                if out:
                    self.assertIn(out, run.stdout)
                else:
                    self.assertNotIn(b"Server initialize done", run.stdout)

    def test_index_path_with_or_without_pfi(self):
        # An opening and a re-opening may name the index with ".pfi", as -vin
        # may; the data set's files are found from the prefix.
        server = self.start()
        sock = server.connect()
        self.addCleanup(sock.close)
        [r] = vc.exchange(sock, vc.opening(prefix("octants1") + ".pfi", FAINT, vc.T1_EQUATIONS,
                                           "t1"))
        self.assertEqual((r.status, r.numberOfSubvolumes, r.startStep), (0, 8, 1))
        first, jobs, final = vc.particle_replies(sock, full(1))
        self.assertEqual(len(jobs), 8)
        self.assertTrue(all(j.numberOfParticles > 0 for j in jobs))
        [r] = vc.exchange(sock, open_request("octants_late.pfi"))
        self.assertEqual((r.status, r.startStep), (0, 3))
        first, jobs, final = vc.particle_replies(sock, full(1))
        self.assertEqual((first.timeStep, len(jobs)), (3, 8))
        self.assertTrue(all(j.numberOfParticles > 0 for j in jobs))
        self.finish(server, sock)


class Queries(ServerCase):
    def test_query_replies_echo_and_clamp(self):
        server, sock = self.opened()
        time_range = (vc.parameters(repeat=3) + vc.wire.path("") + vc.default_camera()
                      + vc.wire.synthesis_blocks(FAINT, vc.T1_EQUATIONS, "t1")
                      + vc.wire.time_block(1, [0, 9, 5], 1, 2))
        # (request, its replies, the 130 reply's time step, repeat level, level index)
        cases = [("memory query before any step", vc.time_request(0, [64], 1, 2), 1, 1, 0, 2),
                 ("full request with a time range", vc.wire.request(1, time_range), 1, 1, 3, 2),
                 ("particles for step 1000", vc.particle_request(1000), 10, 2, 3, 2),
                 ("range query after it", vc.time_request(1, [0, 1, 2]), 1, 2, 3, 2),
                 ("particles for step -5", vc.particle_request(-5), 10, 1, 3, 2),
                 ("memory query after it", vc.time_request(0, [0]), 1, 1, 3, 2)]
        for name, message, count, step, repeat, level in cases:
            with self.subTest(name):
                replies = vc.exchange(sock, message, count)
                r = replies[0]
                self.assertWhole(r)
                self.assertEqual((r.timeStep, r.repeatLevel, r.levelIndex, r.numberOfParticles,
                                  r.histogramFlag), (step, repeat, level, 0, 0))
                self.assertEqual(r.status, 130 if count == 1 else 100)
        out = server.stdout_text()
        self.assertIn("timeParam = 2\nstep = 2\ntransParam = 0\n", out)
        self.assertIn("timeParam = 2\nstep = 1\ntransParam = 0\n", out)
        self.assertIn("timeParam = 1\nbeginTime = 0\nendTime = 9\nmemorySize = 5\n"
                      "transParam = 1\nlevelIndex = 2\n", out)
        self.finish(server, sock)

    def test_request_sent_byte_by_byte(self):
        replies = []
        for split in (False, True):
            server, sock = self.opened()
            message = full(1, repeat=2)
            if split:
                for i in range(len(message)):
                    sock.send(message[i:i + 1])
                    time.sleep(0.0005)
                replies.append([r.raw + r.arrays for r in
                                [vc.read_reply(sock) for _ in range(10)]])
            else:
                replies.append([r.raw + r.arrays for r in vc.exchange(sock, message, 10)])
            self.finish(server, sock)
        self.assertEqual(replies[0], replies[1])


class Particles(ServerCase):
    def test_every_sampling_method(self):
        server, sock = self.opened()
        for method in "urm":
            with self.subTest(method):
                first, jobs, final = vc.particle_replies(sock, full(1, sampling=method.encode()))
                self.assertEqual((first.status, first.numberOfSubvolumes,
                                  first.numberOfParticles), (100, 8, 0))
                self.assertEqual(len(jobs), 8)
                for o, job in enumerate(jobs):
                    self.assertWhole(job)
                    self.assertGreater(job.numberOfParticles, 0)
                    lo, hi = octant_box(o)
                    self.assertTrue(np.all(job.positions >= lo - 1e-5), o)
                    self.assertTrue(np.all(job.positions <= hi + 1e-5), o)
                    self.assertEqual(job.raw[:18], b"QOMX /1.0 100 OK\r\n")
                self.assertWhole(final)
                self.assertEqual(final.histogramFlag, 1)
                self.assertEqual(len(final.color), 5)
                self.assertTrue(all(len(t) == 256 for t in final.color + final.opacity))
                # One averaged value per cell lands in t1's tables.
                self.assertEqual(int(final.color[0].sum()), 8)
                self.assertEqual(int(final.opacity[0].sum()), 8)
                self.assertEqual(sum(int(t.sum()) for t in final.color[1:]), 0)
                self.assertEqual(final.subpixelLevel, subpixel_level(1000))
                self.assertEqual(final.ranges, jobs[-1].ranges)
                self.assertEqual(final.numberOfParticles, 0)
        self.assertIn("CPU - Rejection sampling", server.stdout_text())
        self.assertIn("CPU - Metropolis sampling", server.stdout_text())
        self.finish(server, sock)

    def test_subpixel_level_follows_the_particle_limit(self):
        server, sock = self.opened()
        for limit in (1000, 2 * 10**6, 10**7, 4 * 10**7, 10**9):
            first, jobs, final = vc.particle_replies(sock, full(1, limit=limit))
            self.assertEqual(final.subpixelLevel, subpixel_level(limit), limit)
        self.finish(server, sock)

    def test_every_file_type_and_an_empty_octant(self):
        for name in ("octants0", "octants2", "octants_empty", "octants_empty0"):
            with self.subTest(name):
                server, sock = self.opened(name)
                first, jobs, final = vc.particle_replies(sock, full(2))
                counts = [j.numberOfParticles for j in jobs]
                self.assertEqual(len(jobs), 8)
                if "empty" in name:
                    self.assertEqual(counts[3], 0)
                    self.assertEqual(int(final.color[0].sum()), 7)
                self.assertEqual(sum(c > 0 for c in counts), 7 if "empty" in name else 8)
                self.finish(server, sock)

    def test_dispatch_log_and_profile_rows(self):
        server, sock = self.opened()
        vc.particle_replies(sock, full(1, shuffle=b"r"))
        vc.particle_replies(sock, full(2))
        self.finish(server, sock)
        self.assertEqual(re.findall(r"Dispatched (?:No )?Job [^\n]*", server.stderr_text()),
                         ["Dispatched Job 1 %d " % o for o in range(8)] + ["Dispatched No Job "]
                         + ["Dispatched Job 2 %d " % o for o in range(8)]
                         + ["Dispatched No Job "])
        # The streams as the reference has them: the job lines on standard
        # error, the replies' counters on standard output.
        out = server.stdout_text()
        self.assertNotIn("Dispatched", out)
        self.assertEqual(len(re.findall(r"^generated points : \d+$", out, re.M)), 16)
        with open(os.path.join(server.dir, "profile.csv")) as f:
            lines = f.read().splitlines()
        header = "time step,generated points,send points,communication[ms],shuffle(random)[ms],"
        self.assertEqual(lines[0::2][:8], [header] * 8)
        self.assertEqual(len(lines), 16 + 8)
        self.assertTrue(all(line.startswith("2,") for line in lines[16:]))

    def test_crop_regions(self):
        server, sock = self.opened()
        cases = [("octant 0 exactly, its face neighbours not selected", (0, 0, 0, 1, 1, 1), [0]),
                 ("half in x", (0, 0, 0, 1.5, 2, 2), list(range(8))),
                 ("outside every octant", (5, 5, 5, 6, 6, 6), [])]
        for name, box, selected in cases:
            with self.subTest(name):
                first, jobs, final = vc.particle_replies(sock, full(1, crop_type=1, crop=box))
                self.assertEqual(first.numberOfSubvolumes, len(selected))
                self.assertEqual(len(jobs), len(selected))
                self.assertEqual(final.histogramFlag, 1)
                # The samplers keep a cell by its first node: each of these
                # selected octants has it inside the box.
                self.assertTrue(all(j.numberOfParticles > 0 for j in jobs))
        # A particle request without parameters keeps the last crop region.
        first, jobs, final = vc.particle_replies(sock, vc.particle_request(2))
        self.assertEqual((first.numberOfSubvolumes, len(jobs)), (0, 0))
        self.finish(server, sock)

    def test_two_fresh_servers_reply_byte_identically(self):
        runs = []
        for _ in range(2):
            server, sock = self.opened()
            first, jobs, final = vc.particle_replies(sock, full(1, sampling=b"m", shuffle=b"r"))
            runs.append([r.raw + r.arrays for r in [first] + jobs + [final]])
            self.finish(server, sock)
        self.assertEqual(runs[0], runs[1])


class Shuffles(ServerCase):
    """Fresh servers draw the same particles; P are the unshuffled jobs."""

    def jobs(self, **kw):
        server, sock = self.opened()
        first, jobs, final = vc.particle_replies(sock, full(1, **kw))
        self.finish(server, sock)
        return [np.concatenate([j.positions, j.normals, j.colors.astype(np.float32)], axis=1)
                for j in jobs]

    def test_interleaves_parts_and_random(self):
        plain = self.jobs(shuffle=b"n", repeat=3)
        self.assertTrue(all(len(p) > 20 for p in plain))
        for method in (b"s", b"o"):
            got = self.jobs(shuffle=method, repeat=3)
            for p, g in zip(plain, got):
                np.testing.assert_array_equal(g, p[0::3], err_msg=method.decode())
        k = 3
        for part in (0, 2):
            got = self.jobs(shuffle=b"s", repeat=k, trans=1, level=part)
            for p, g in zip(plain, got):
                m = len(p) // k
                order = np.concatenate([p[r::k] for r in range(k)])
                np.testing.assert_array_equal(g, order[part * m:(part + 1) * m])
        # k = 1: one cycle through all particles of the job, none in place.
        got = self.jobs(shuffle=b"r", repeat=1)
        p, g = plain[0], got[0]
        self.assertEqual(len(g), len(p))
        keys = [tuple(row) for row in p]
        index = {key: i for i, key in enumerate(keys)}
        moved = [index[tuple(row)] for row in g]
        self.assertEqual(sorted(moved), list(range(len(p))))
        self.assertFalse(any(i == j for i, j in enumerate(moved)))


class Sessions(ServerCase):
    def test_disconnect_then_next_viewer(self):
        server, sock = self.opened()
        vc.particle_replies(sock, full(1))
        [r] = vc.exchange(sock, vc.wire.request(-1, b""))
        self.assertEqual(r.raw[:18], b"QOMX /1.0 899 OK\r\n")
        self.assertEqual(sock.recv(1), b"")
        viewer = server.connect()
        self.addCleanup(viewer.close)
        first, jobs, final = vc.particle_replies(viewer, vc.particle_request(1))
        self.assertEqual(len(jobs), 8)
        self.finish(server, viewer)


class Corrections(ServerCase):
    def test_particles_before_any_full_request(self):
        server, sock = self.opened()
        first, jobs, final = vc.particle_replies(sock, vc.particle_request(1))
        self.assertEqual((first.numberOfSubvolumes, len(jobs)), (0, 0))
        self.assertEqual(sum(int(t.sum()) for t in final.color), 0)
        self.assertNotIn("Dispatched", server.stderr_text())
        self.finish(server, sock)

    def test_bad_fields_are_corrected(self):
        server, sock = self.opened()
        cases = [("repeat level 0", dict(repeat=0, shuffle=b"s"), "Repeat level 0 is below 1"),
                 ("sampling method x", dict(sampling=b"x"), "Unknown sampling method"),
                 ("shuffle z", dict(shuffle=b"z", repeat=2), "Shuffle method"),
                 ("node type q", dict(node=b"q"), "Node type"),
                 ("density NaN", dict(density=float("nan")), "Particle density nan"),
                 ("density 1e9", dict(density=1e9), "is above 100"),
                 ("window 10^6", dict(camera=vc.default_camera(10**6, 10**6)),
                  "Window 1000000x1000000")]
        for name, kw, warning in cases:
            with self.subTest(name):
                first, jobs, final = vc.particle_replies(sock, full(1, **kw))
                self.assertEqual(len(jobs), 8)
                self.assertIn(warning, server.stderr_text())
                for job in jobs:
                    self.assertWhole(job)
        self.assertIn("CPU - Uniform sampling", server.stdout_text())
        self.assertNotIn("Unknown sampling method:", server.stdout_text())
        self.finish(server, sock)

    def test_level_index_outside_the_parts(self):
        server, sock = self.opened()
        for level in (-1, 3):
            first, jobs, final = vc.particle_replies(sock, full(1, shuffle=b"s", repeat=3,
                                                                trans=1, level=level))
            self.assertEqual([j.numberOfParticles for j in jobs], [0] * 8, level)
            self.assertEqual(final.histogramFlag, 1)
        self.finish(server, sock)

    def test_missing_document_and_failed_import(self):
        server, sock = self.opened("octants_broken0")
        first, jobs, final = vc.particle_replies(sock, full(1))
        counts = [j.numberOfParticles for j in jobs]
        self.assertEqual(counts[2], 0)
        self.assertEqual(counts[5], 0)
        self.assertTrue(all(c > 0 for i, c in enumerate(counts) if i not in (2, 5)))
        self.assertIn("Error. read failed:%s_00001_0000003_0000008.orviml"
                      % prefix("octants_broken0"), server.stdout_text())
        # Standard error names each failed job's step, sub-volume and file.
        for k in (3, 6):
            self.assertIn("Error: step 1, sub-volume %d of 8 cannot be read "
                          "(%s_00001_%07d_0000008.orviml); the job is answered with 0 particles."
                          % (k, prefix("octants_broken0"), k), server.stderr_text())
        self.finish(server, sock)


def main():
    global BINARY, DATA
    vc.isolate_network()
    BINARY = os.path.abspath(sys.argv[1])
    generator = sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="octants_") as data:
        DATA = data
        subprocess.run([sys.executable, generator, data], check=True)
        # A type-0 data set whose octant 2 document is missing and whose
        # octant 5 connections are cut short.
        subprocess.run([sys.executable, "-c",
                        "import sys; sys.path.insert(0, %r); import gen_subvolumes as g; "
                        "g.write_octants(%r, 'octants_broken0', 0)"
                        % (os.path.dirname(os.path.abspath(generator)), data)], check=True)
        os.remove(os.path.join(data, "octants_broken0_00001_0000003_0000008.orviml"))
        with open(os.path.join(data, "octants_broken0_0000006_0000008_connect.dat"), "r+b") as f:
            f.truncate(12)
        unittest.main(argv=[sys.argv[0]] + sys.argv[3:])


if __name__ == "__main__":
    main()
