#!/usr/bin/python3
"""`cmake --install BUILD --prefix PREFIX` into a temporary prefix: the four
programs land in PREFIX/bin and answer --version there, and the viewer
client lands beside them as dravo_viewer_client, starts from its shebang on
Debian's python and answers --help away from the source tree.
Usage: install_test.py BUILD_DIR [unittest args]
"""
import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

BUILD = None
PROGRAMS = ["dravo_filter", "dravo_filter_mpi", "dravo_server", "dravo_server_mpi"]


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="dravo_install_")
        cls.prefix = pathlib.Path(cls.tmp.name) / "prefix"
        result = subprocess.run(["cmake", "--install", BUILD, "--prefix", str(cls.prefix)],
                                capture_output=True, timeout=120)
        if result.returncode != 0:
            raise AssertionError(result.stdout.decode(errors="replace") +
                                 result.stderr.decode(errors="replace"))
        # Run from elsewhere, with nothing of the tree on the paths.
        cls.cwd = pathlib.Path(cls.tmp.name) / "work"
        cls.cwd.mkdir()
        cls.env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def run_installed(self, name, *args):
        return subprocess.run([str(self.prefix / "bin" / name), *args], cwd=self.cwd,
                              env=self.env, capture_output=True, timeout=60)

    def test_programs_answer_their_version(self):
        for name in PROGRAMS:
            with self.subTest(program=name):
                result = self.run_installed(name, "--version")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(name.encode() + b" ", result.stdout)

    def test_viewer_client_answers_help(self):
        client = self.prefix / "bin" / "dravo_viewer_client"
        self.assertTrue(os.access(client, os.X_OK))
        self.assertEqual(client.read_bytes().split(b"\n", 1)[0], b"#!/usr/bin/python3")
        result = self.run_installed("dravo_viewer_client", "--help")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"usage:", result.stdout)
        self.assertIn(b"dataset", result.stdout)


if __name__ == "__main__":
    BUILD = sys.argv.pop(1)
    unittest.main()
