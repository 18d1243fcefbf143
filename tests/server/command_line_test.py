#!/usr/bin/python3
"""The standard entry points of dravo_server and dravo_server_mpi: --help and
--version answer on standard output with status 0, once under mpiexec, before
any other word is looked at; the error output carries colour codes on a
terminal only.
Usage: command_line_test.py MPIEXEC DRAVO_SERVER_MPI DRAVO_SERVER VERSION
"""
import os
import pty
import re
import subprocess
import sys
import tempfile
import unittest

MPIEXEC = MPI = SERIAL = VERSION = None
ENV = dict(os.environ, OMP_NUM_THREADS="1", ZEPRA_RAND_RANGE="0")


def launcher(processes):
    return [MPIEXEC, "-n", str(processes), "--allow-run-as-root", "--oversubscribe"]


def run(command, **kw):
    with tempfile.TemporaryDirectory() as cwd:
        result = subprocess.run(command, cwd=cwd, env=ENV, capture_output=True, timeout=120,
                                **kw)
        # Nothing is left behind: no profile, no file set.
        result.left = os.listdir(cwd)
    return result


def builds():
    """(name, program, command prefix) of each build and way to start it."""
    return [("dravo_server", "dravo_server", [SERIAL]),
            ("dravo_server_mpi alone", "dravo_server_mpi", [MPI]),
            ("dravo_server_mpi on 3", "dravo_server_mpi", launcher(3) + [MPI])]


class EntryPoints(unittest.TestCase):
    def declared_options(self):
        """The option names the parser declares, from its own list (-h)."""
        listing = run([SERIAL, "-h"]).stderr
        names = re.findall(rb"^-(\w+)\s+:", listing, re.M)
        self.assertIn(b"maxmsg", names)
        return names

    def test_help_and_version(self):
        options = self.declared_options()
        cases = [
            # (words, what is printed)
            (["--help"], "help"),
            (["-p", "7000", "-B", "--help"], "help"),
            (["--version"], "version"),
            (["-B", "-vin", "missing", "--version", "--help"], "version"),
            (["-x", "--help"], "help"),
        ]
        for name, program, command in builds():
            for words, printed in cases:
                with self.subTest(build=name, words=words):
                    result = run(command + words)
                    self.assertEqual(result.returncode, 0, result.stderr[-2000:])
                    self.assertEqual(result.stderr, b"")
                    self.assertEqual(result.left, [])
                    if printed == "version":
                        self.assertEqual(result.stdout, ("%s %s\n" % (program, VERSION)).encode())
                        continue
                    out = result.stdout
                    self.assertEqual(out.count(b"Usage:"), 1, "printed once")
                    self.assertTrue(out.startswith(b"Usage:\n"))
                    # Both command forms, each option with its default (the
                    # help option -h has none).
                    self.assertIn(b" -B -vin INDEX -pout DIR/PREFIX", out)
                    self.assertIn(b"\n  -h ", out)
                    for option in (o for o in options if o != b"h"):
                        self.assertRegex(out, rb"\n  -%s\b[^\n]*(\n {20}[^\n]*)*\[[^]]+\]\n"
                                         % re.escape(option), option)
                    self.assertIn(b"--version", out)
                    self.assertEqual(b"mpiexec -n N" in out, program == "dravo_server_mpi")

    def test_error_output_is_coloured_on_a_terminal_only(self):
        piped = run([SERIAL, "-x"])
        self.assertEqual(piped.returncode, 1)
        self.assertIn(b"ORVI ERROR: Unknown option '-x'\n", piped.stderr)
        self.assertNotIn(b"\x1b", piped.stderr + piped.stdout)

        master, terminal = pty.openpty()
        try:
            status = subprocess.run([SERIAL, "-x"], env=ENV, stdout=subprocess.DEVNULL,
                                    stderr=terminal, timeout=60).returncode
            os.close(terminal)
            terminal = -1
            seen = b""
            while True:
                try:
                    chunk = os.read(master, 4096)
                except OSError:  # the terminal's other end is closed
                    break
                if not chunk:
                    break
                seen += chunk
        finally:
            if terminal >= 0:
                os.close(terminal)
            os.close(master)
        self.assertEqual(status, 1)
        self.assertIn(b"\x1b[31mORVI ERROR\x1b[0m: Unknown option '-x'", seen)


def main():
    global MPIEXEC, MPI, SERIAL, VERSION
    MPIEXEC, MPI, SERIAL, VERSION = (sys.argv[1], os.path.abspath(sys.argv[2]),
                                     os.path.abspath(sys.argv[3]), sys.argv[4])
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:])


if __name__ == "__main__":
    main()
