#!/usr/bin/python3
"""scripts/demo.sh with the programs of this build tree: it converts and
samples its example, its summary names the programs and counts what it
wrote, and the two commands it prints serve the data set to a viewer and
fetch particles from it with the viewer client.
Usage: demo_test.py REPOSITORY_ROOT BUILD_DIR [unittest args]
"""
import os
import re
import signal
import subprocess
import sys
import tempfile
import unittest

import numpy as np

ROOT = BUILD = None


class Demo(unittest.TestCase):
    def test_summary_and_its_commands(self):
        with tempfile.TemporaryDirectory() as tmp:
            run = os.path.join(tmp, "run")
            result = subprocess.run([os.path.join(ROOT, "scripts", "demo.sh"), "--programs",
                                     BUILD, "--run-dir", run], capture_output=True, timeout=600,
                                    env=dict(os.environ, OMP_NUM_THREADS="2"))
            self.assertEqual(result.returncode, 0, result.stderr.decode()[-3000:])
            text = result.stdout.decode()
            summary = text[text.index("\nSummary\n"):]
            for program in ("filter/dravo_filter", "filter/dravo_filter_mpi",
                            "server/dravo_server", "server/dravo_server_mpi"):
                self.assertIn(os.path.join(BUILD, program), summary)
            self.assertIn("%s/output/ucd_binary.pfi, 3 steps of 8 sub-volumes" % run, summary)

            particles = os.path.join(run, "particles")
            names = os.listdir(particles)
            sets = [n for n in names if n.endswith(".orviml")]
            count = sum(os.path.getsize(os.path.join(particles, n)) // 12 for n in names
                        if n.endswith("_coords.dat"))
            self.assertEqual(len(sets), 24)
            self.assertGreater(count, 0)
            self.assertIn("Particles: %d in 24 point-object file sets in %s" % (count, particles),
                          summary)

            serve, fetch = [line.strip() for line in summary.rstrip("\n").split("\n")[-2:]]
            self.assertTrue(serve.endswith("&"), serve)
            server = subprocess.Popen(["bash", "-c", serve[:-1]], start_new_session=True)
            try:
                fetched = subprocess.run(["bash", "-c", fetch], capture_output=True, timeout=600)
                self.assertEqual(fetched.returncode, 0, fetched.stderr.decode()[-3000:])
                # The fetch asks the server to end.
                self.assertEqual(server.wait(timeout=120), 0)
            finally:
                if server.poll() is None:
                    os.killpg(server.pid, signal.SIGKILL)
                    server.wait()
            self.assertTrue(re.search(rb"^step 2, ", fetched.stdout, re.MULTILINE))
            with np.load(os.path.join(run, "ucd_binary_00002.npz")) as f:
                self.assertGreater(len(f["positions"]), 0)
            self.assertTrue(os.path.exists(os.path.join(run, "ucd_binary_00002.ply")))


def main():
    global ROOT, BUILD
    ROOT, BUILD = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    sys.path.insert(0, os.path.join(ROOT, "tests", "server"))
    import viewer_client
    # The server binds every interface: loopback alone must reach it.
    viewer_client.isolate_network()
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])


if __name__ == "__main__":
    main()
