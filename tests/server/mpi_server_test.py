#!/usr/bin/python3
"""dravo_server_mpi in server mode: refused on one process; on two, process
0 serves the viewer while the worker follows every broadcast request and
leaves with the end of service; on more, the workers generate the jobs and
the viewer receives what dravo_server sends for the same requests.
Usage: mpi_server_test.py MPIEXEC DRAVO_SERVER_MPI DRAVO_SERVER GEN_SUBVOLUMES
"""
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import viewer_client as vc  # noqa: E402

MPIEXEC = BINARY = SERIAL = DATA = None


def launcher(processes):
    return [MPIEXEC, "-n", str(processes), "--allow-run-as-root", "--oversubscribe"]


class MpiServer(unittest.TestCase):
    def test_one_process_is_refused(self):
        env = dict(os.environ, OMP_NUM_THREADS="1", ZEPRA_RAND_RANGE="20")
        with tempfile.TemporaryDirectory() as cwd:
            run = subprocess.run(launcher(1) + [BINARY, "-p", "0"], cwd=cwd, env=env,
                                 capture_output=True, timeout=120)
        self.assertNotEqual(run.returncode, 0)
        self.assertIn(b"needs at least 2 processes", run.stderr)
        self.assertNotIn(b"Server listen done", run.stdout)

    def test_worker_follows_the_broadcasts(self):
        server = vc.Server(BINARY, launcher=launcher(2))
        try:
            sock = server.connect(timeout=120)
            [r] = vc.exchange(sock, vc.opening(os.path.join(DATA, "octants1")))
            self.assertEqual((r.status, r.numberOfSubvolumes), (0, 8))
            # Particles before any full request: answered here, not broadcast.
            first, jobs, final = vc.particle_replies(sock, vc.particle_request(1))
            self.assertEqual((first.numberOfSubvolumes, len(jobs)), (0, 0))
            [r] = vc.exchange(sock, vc.time_request(0, [0]))
            self.assertEqual(r.status, 130)
            first, jobs, final = vc.particle_replies(sock, vc.full_request(1))
            self.assertEqual(first.status, 100)
            self.assertEqual(final.histogramFlag, 1)
            [r] = vc.exchange(sock, vc.wire.request(-2, b""))
            self.assertEqual(r.status, 999)
            sock.close()
            self.assertEqual(server.wait(timeout=120), 0, server.stderr_text()[-3000:])
            # The query and the full request reached the worker; the opening
            # and the early particle request did not.
            self.assertEqual(server.stdout_text().count("Rank 1: Recv Client Message"), 2)
            # Process 0 times its collection for the request that had jobs.
            self.assertEqual(len(re.findall(r"collect time : [0-9.e+-]+\[ms\]",
                                            server.stdout_text())), 1)
        finally:
            server.stop()


# One thread each, and the shortest sequence length R = 2 (exponent 0 reads
# as 1): rank r starts r * floor(R / size) recursion steps in, so on 3 or
# more processes every rank starts at the first draw. On 2 the worker starts
# one step (two numbers) in, so np 2 cannot give dravo_server's particles
# for any range.
SAME_STREAMS = {"ZEPRA_RAND_RANGE": "0", "OMP_NUM_THREADS": "1"}


def session(binary, requests, launcher=(), args=()):
    """The replies to `requests` after opening data set A, each particle
    request as its whole reply sequence; the server must end with 0."""
    server = vc.Server(binary, args=args, launcher=launcher, env=SAME_STREAMS)
    try:
        sock = server.connect(timeout=120)
        vc.exchange(sock, vc.opening(os.path.join(DATA, "octants1")))
        replies = []
        for message, particles in requests:
            if particles:
                first, jobs, final = vc.particle_replies(sock, message)
                replies.append([first] + jobs + [final])
            else:
                replies.append(vc.exchange(sock, message))
        vc.exchange(sock, vc.wire.request(-2, b""))
        sock.close()
        status = server.wait(timeout=120)
        if status != 0:
            raise AssertionError("status %d: %s" % (status, server.stderr_text()[-3000:]))
        return replies
    finally:
        server.stop()


# Full requests with shuffles 'n' and 's', a request without parameters, a
# re-opening of data set B (not broadcast) and a request without parameters
# on it, which the workers must also take from B.
def identity_requests():
    return [
        (vc.full_request(1, density=0.1), True),
        (vc.full_request(2, shuffle=b"s", repeat=2, density=0.1), True),
        (vc.particle_request(1), True),
        (vc.opening(os.path.join(DATA, "octants_empty"),
                    [vc.table_function("t1", 10, 26, 10, 26)], vc.T1_EQUATIONS, "t1"), False),
        (vc.particle_request(2), True),
    ]


class MpiParticles(unittest.TestCase):
    def test_replies_equal_the_single_process_server(self):
        expected = session(SERIAL, identity_requests())
        # Worker 1 takes all 8 jobs as one batch and worker 2 gets none. The
        # replies of a batch carry the variable ranges of the whole batch,
        # where dravo_server's carry those grown job by job; all else is
        # equal byte for byte, the final replies wholly.
        for processes, jobs in ((3, 8),):
            with self.subTest(processes=processes, jobs=jobs):
                got = session(BINARY, identity_requests(), launcher=launcher(processes),
                              args=["-jn", str(jobs)])
                self.assertEqual(len(got), len(expected))
                for want, have in zip(expected, got):
                    self.assertEqual(len(have), len(want))
                    for a, b in zip(want, have):
                        if b.histogramFlag == 1 or b.status != 100:
                            self.assertEqual(a.whole, b.whole)
                        else:
                            self.assertEqual(a.arrays, b.arrays)
                            for field in vc.FIELDS + vc.TAIL:
                                self.assertEqual(getattr(a, field), getattr(b, field), field)
                for replies in (got[0], got[4]):
                    self.assertGreater(sum(r.numberOfParticles for r in replies[1:-1]), 0)

    def test_counts_and_histograms(self):
        # A hundredth of the density: some 4,700 particles per octant.
        request = vc.full_request(1, density=0.01)
        [[*_, single]] = session(SERIAL, [(request, True)])
        runs = [(processes, jobs, latency) for processes in (2, 3, 5) for jobs in (1, 2, 3)
                for latency in (None, "0")]

        def replies_of(run):
            processes, jobs, latency = run
            args = ["-jn", str(jobs)] + (["-L", latency] if latency else [])
            try:
                [replies] = session(BINARY, [(request, True)], launcher=launcher(processes),
                                    args=args)
                return replies
            except Exception as error:  # reported in its subtest below
                return error

        # Two servers at a time, each on its own port.
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            results = list(pool.map(replies_of, runs))
        for (processes, jobs, latency), replies in zip(runs, results):
            with self.subTest(processes=processes, jobs=jobs, latency=latency):
                if isinstance(replies, Exception):
                    raise replies
                self.assertEqual(len(replies), 1 + 8 + 1)
                # One reply per octant, whichever worker made it.
                boxes = sorted(tuple(int(c) for c in (r.positions.min(axis=0) >= 1.0))
                               for r in replies[1:-1])
                self.assertEqual(boxes, sorted({(x, y, z) for x in (0, 1) for y in (0, 1)
                                                for z in (0, 1)}))
                for a, b in zip(single.color + single.opacity,
                                replies[-1].color + replies[-1].opacity):
                    self.assertTrue((a == b).all())
                self.assertEqual(single.subpixelLevel, replies[-1].subpixelLevel)

    def test_opening_with_pfi_reaches_the_workers(self):
        # The workers load the index of the prefix process 0 made of the path.
        server = vc.Server(BINARY, launcher=launcher(3))
        try:
            sock = server.connect(timeout=120)
            [r] = vc.exchange(sock, vc.opening(os.path.join(DATA, "octants1.pfi")))
            self.assertEqual((r.status, r.numberOfSubvolumes), (0, 8))
            first, jobs, final = vc.particle_replies(sock, vc.full_request(1, density=0.01))
            self.assertEqual(len(jobs), 8)
            self.assertTrue(all(j.numberOfParticles > 0 for j in jobs))
            [r] = vc.exchange(sock, vc.wire.request(-2, b""))
            sock.close()
            self.assertEqual(server.wait(timeout=120), 0, server.stderr_text()[-3000:])
        finally:
            server.stop()

    def test_workers_without_their_index_answer_jobs_without_particles(self):
        # Process 0 read the index at the opening; the workers find none. The
        # first worker list has never held an index, so its job ids lie
        # outside its own (empty) job list too.
        with tempfile.TemporaryDirectory() as copy:
            for name in os.listdir(DATA):
                if name.startswith("octants1"):
                    shutil.copy(os.path.join(DATA, name), copy)
            index = os.path.join(copy, "octants1.pfi")
            server = vc.Server(BINARY, launcher=launcher(3), env=SAME_STREAMS)
            try:
                sock = server.connect(timeout=120)
                vc.exchange(sock, vc.opening(os.path.join(copy, "octants1")))
                os.rename(index, index + ".away")
                first, jobs, final = vc.particle_replies(sock, vc.full_request(1, density=0.1))
                self.assertEqual((first.numberOfSubvolumes, len(jobs)), (8, 8))
                self.assertEqual([r.numberOfParticles for r in jobs], [0] * 8)
                self.assertEqual(final.histogramFlag, 1)
                # Still in step: with the index back every job has particles.
                os.rename(index + ".away", index)
                first, jobs, final = vc.particle_replies(sock, vc.full_request(1, density=0.1))
                self.assertEqual(len(jobs), 8)
                self.assertTrue(all(r.numberOfParticles > 0 for r in jobs))
                vc.exchange(sock, vc.wire.request(-2, b""))
                sock.close()
                self.assertEqual(server.wait(timeout=120), 0, server.stderr_text()[-3000:])
                err = server.stderr_text()
                self.assertEqual(err.count("its jobs are sent without particles"), 2, err)
                self.assertIn("job id", err)
            finally:
                server.stop()

    def test_viewer_closing_mid_reply_leaves_every_rank_serving(self):
        # Two workers share the jobs; the request runs to its end on every
        # rank, and the viewer waiting meanwhile gets the next one.
        server = vc.Server(BINARY, launcher=launcher(3), env=SAME_STREAMS)
        try:
            sock = server.connect(timeout=120)
            vc.exchange(sock, vc.opening(os.path.join(DATA, "octants1")))
            sock.sendall(vc.full_request(1))
            vc.read_reply(sock)
            waiting = server.connect(timeout=120)
            sock.close()
            first, jobs, final = vc.particle_replies(waiting, vc.full_request(1, density=0.01))
            self.assertEqual(len(jobs), 8)
            self.assertTrue(all(r.numberOfParticles > 0 for r in jobs))
            vc.exchange(waiting, vc.wire.request(-2, b""))
            waiting.close()
            # mpirun reports 0 only when every rank ended with 0.
            self.assertEqual(server.wait(timeout=300), 0, server.stderr_text()[-3000:])
        finally:
            server.stop()


def main():
    global MPIEXEC, BINARY, SERIAL, DATA
    vc.isolate_network()
    MPIEXEC, BINARY = sys.argv[1], os.path.abspath(sys.argv[2])
    SERIAL = os.path.abspath(sys.argv[3])
    with tempfile.TemporaryDirectory(prefix="octants_") as data:
        DATA = data
        subprocess.run([sys.executable, sys.argv[4], data], check=True)
        unittest.main(argv=[sys.argv[0]] + sys.argv[5:])


if __name__ == "__main__":
    main()
