#!/usr/bin/python3
"""dravo_server_mpi in server mode: refused on one process; on two, process
0 serves the viewer while the worker follows every broadcast request and
leaves with the end of service.
Usage: mpi_server_test.py MPIEXEC DRAVO_SERVER_MPI GEN_SUBVOLUMES
"""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import viewer_client as vc  # noqa: E402

MPIEXEC = BINARY = DATA = None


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
        finally:
            server.stop()


def main():
    global MPIEXEC, BINARY, DATA
    vc.isolate_network()
    MPIEXEC, BINARY = sys.argv[1], os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory(prefix="octants_") as data:
        DATA = data
        subprocess.run([sys.executable, sys.argv[3], data], check=True)
        unittest.main(argv=[sys.argv[0]] + sys.argv[4:])


if __name__ == "__main__":
    main()
