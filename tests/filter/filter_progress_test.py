#!/usr/bin/python3
"""The progress line of dravo_filter and dravo_filter_mpi, with standard error
on a pseudo-terminal and not.

On a terminal the filter redraws one line in place ("\\r\\033[K" and the
text: the phase, "step i of n", the elapsed time), at most about ten times a
second and never wider than the terminal, and leaves one final line; under
mpiexec only rank 0 draws it (with the steps shared, it shows odd steps
only). With standard error a pipe or a file the programs print what they
printed before the progress line existed: nothing for a UCD model, and for
PLOT3D the reader's two lines and the concatenation notes, without the
"\\r" block progress it used to print. The output files and the log are the
same either way.

Usage: filter_progress_test.py MPIEXEC DRAVO_FILTER DRAVO_FILTER_MPI REPO
"""
import fcntl
import filecmp
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time
import tty
import unittest

MPIEXEC = FILTER = FILTER_MPI = REPO = None
STEPS = 20
PLOT3D_STEPS = 10
# One thread a rank.
ENV = dict(os.environ, OMP_NUM_THREADS="1")
for _name in ("FILTER_LOGFILE", "FILTER_ERRFILE"):
    ENV.pop(_name, None)
LINE = re.compile(rb"\r\x1b\[K([^\r\x1b\n]*)")
ELAPSED = rb"\(\d+:\d\d\)"


def mpi(ranks, program):
    return [MPIEXEC, "-n", str(ranks), "--allow-run-as-root", "--oversubscribe", program]


def run_on_terminal(command, cwd, columns=0, stdout_too=False):
    """Runs `command` with standard error on a pseudo-terminal (raw, so that
    its bytes arrive as written) of `columns` columns (0: unset), standard
    output on it too or on a pipe; (status, terminal bytes, stdout bytes,
    seconds)."""
    master, slave = os.openpty()
    tty.setraw(slave)
    if columns:
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    start = time.monotonic()
    proc = subprocess.Popen(command, cwd=cwd, env=ENV, stdin=subprocess.DEVNULL,
                            stdout=slave if stdout_too else subprocess.PIPE, stderr=slave)
    os.close(slave)
    seen, out = b"", b""
    streams = [master] + ([] if stdout_too else [proc.stdout])
    while streams:
        for ready in select.select(streams, [], [], 600)[0]:
            try:
                data = os.read(ready if ready == master else ready.fileno(), 65536)
            except OSError:  # the terminal's last writer closed it
                data = b""
            if not data:
                streams.remove(ready)
            elif ready == master:
                seen += data
            else:
                out += data
    status = proc.wait(timeout=600)
    seconds = time.monotonic() - start
    os.close(master)
    if not stdout_too:
        proc.stdout.close()
    return status, seen, out, seconds


def run_plain(command, cwd, stderr_to_file=False):
    """Runs `command` with standard output on a pipe and standard error on a
    pipe or a file; (status, stdout bytes, stderr bytes)."""
    if stderr_to_file:
        with open(os.path.join(cwd, "stderr.txt"), "wb") as err:
            done = subprocess.run(command, cwd=cwd, env=ENV, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=err, timeout=600)
        with open(os.path.join(cwd, "stderr.txt"), "rb") as err:
            return done.returncode, done.stdout, err.read()
    done = subprocess.run(command, cwd=cwd, env=ENV, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=600)
    return done.returncode, done.stdout, done.stderr


def write_ucd_case(top):
    """16^3 hexahedra in 512 sub-volumes, written as ORVIML documents: about
    a thousand files a step, so that the 20 steps last long enough to be
    drawn several times."""
    os.makedirs(os.path.join(top, "in"))
    subprocess.run(["/usr/bin/python3", os.path.join(REPO, "scripts", "make_example_model.py"),
                    os.path.join(top, "in"), "--cells", "16", "16", "16", "--steps", str(STEPS),
                    "--prefix", "m_"], check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(top, "p.txt"), "w") as f:
        f.write("in_dir=in\nin_prefix=m_\nin_suffix=.bin\nformat=%%05d\nstart_step=1\n"
                "end_step=%d\nn_layer=3\nfile_type=0\nout_dir=out\nout_prefix=m\n" % STEPS)


def write_plot3d_case(top):
    """Two blocks of 48^3 and 40x40x32 points, PLOT3D_STEPS steps of
    solution and function files, little-endian floats with record markers and
    a block count, by the PLOT3D fixtures' writers."""
    sys.dont_write_bytecode = True
    sys.path.insert(0, os.path.join(REPO, "tests", "filter_io_plot3d"))
    import gen_plot3d as gen
    directory = os.path.join(top, "in")
    os.makedirs(directory)
    dims = [(48, 48, 48), (40, 40, 32)]
    enc = (True, False, False, False)
    gen.write_grid(os.path.join(directory, "big.xyz"), dims, enc, False, True)
    for s in range(1, PLOT3D_STEPS + 1):
        gen.write_solution(os.path.join(directory, "bigq%06d.q" % s), dims, enc, True, s)
        gen.write_function(os.path.join(directory, "bigf%06d.f" % s), dims, enc, True, s, [2, 2])
    gen.write_config(os.path.join(directory, "big.cfg"), ("big", "xyz"), ("bigq", "q"),
                     ("bigf", "f"), enc, True, False)
    with open(os.path.join(top, "p.txt"), "w") as f:
        f.write("in_dir=in\nplot3d_config_file=big.cfg\nstart_step=1\nend_step=%d\nn_layer=2\n"
                "file_type=0\nout_dir=out\nout_prefix=b\n" % PLOT3D_STEPS)


def fresh_output(top):
    shutil.rmtree(os.path.join(top, "out"), ignore_errors=True)
    os.makedirs(os.path.join(top, "out"))
    for name in os.listdir(top):
        if name.startswith("dravo_filter."):
            os.remove(os.path.join(top, name))


def keep_run(top, name):
    """Moves the run's output and logs aside as `name`; the log lines sorted,
    as the threads' greeting lines come in any order, and without the line of
    the free-space check, whose figures move with the file system."""
    kept = os.path.join(top, name)
    os.rename(os.path.join(top, "out"), kept)
    for log in sorted(os.listdir(top)):
        if log.startswith("dravo_filter."):
            with open(os.path.join(top, log), "rb") as f:
                lines = sorted(line for line in f.read().split(b"\n")
                               if not line.endswith(b" in the files it replaces."))
            with open(os.path.join(kept, log + ".sorted"), "wb") as f:
                f.write(b"\n".join(lines))
    fresh_output(top)
    return kept


def same_tree(a, b):
    names = sorted(os.listdir(a))
    if names != sorted(os.listdir(b)):
        return False
    return all(filecmp.cmp(os.path.join(a, n), os.path.join(b, n), shallow=False) for n in names)


class ProgressTest(unittest.TestCase):
    def check_drawn(self, seen, seconds, program, final, columns=80):
        """The progress line's writes among the terminal's bytes, each led by
        "\\r\\033[K" (an empty one takes the line off for a printed text):
        the last one the final line, ended by the stream's last line feed;
        at most about ten redraws a second, none as wide as the terminal.
        The lines drawn before the final one."""
        segments = LINE.findall(seen)
        self.assertTrue(segments, seen[:400])
        self.assertTrue(seen.endswith(b"\r\x1b[K" + segments[-1] + b"\n"), seen[-400:])
        self.assertRegex(segments[-1], rb"^" + program.encode() + b": converted " + final + b" "
                         + ELAPSED + rb"$")
        drawn = [line for line in segments[:-1] if line]
        self.assertLessEqual(len(drawn), 10 * seconds + 3, (len(drawn), seconds))
        for line in segments:
            self.assertLess(len(line), columns, line)
        return drawn

    def check_steps(self, drawn, program, steps):
        """Drawn lines hold the steps of the run with their phase and the
        elapsed time; the step numbers drawn."""
        pattern = re.compile(rb"^" + program.encode() + rb": (?:block [12] of 2, )?step (\d+) of "
                             + str(steps).encode() + rb", (?:reading|writing) the values "
                             + ELAPSED + rb"$")
        numbers = [int(m.group(1)) for m in map(pattern.match, drawn) if m]
        self.assertTrue(numbers, drawn)
        self.assertTrue(all(1 <= n <= steps for n in numbers), numbers)
        return numbers

    def test_ucd_serial_and_mpi(self):
        with tempfile.TemporaryDirectory(prefix="progress_ucd_") as top:
            write_ucd_case(top)
            fresh_output(top)
            # As before: nothing on either stream, with standard error a
            # pipe or a file.
            for to_file in (False, True):
                with self.subTest("dravo_filter, standard error a " + ("file" if to_file else "pipe")):
                    status, out, err = run_plain([FILTER, "p.txt"], top, to_file)
                    self.assertEqual((status, out, err), (0, b"", b""))
                    plain = keep_run(top, "plain_file" if to_file else "plain")
            with self.subTest("dravo_filter, standard output alone a terminal"):
                master, slave = os.openpty()
                done = subprocess.run([FILTER, "p.txt"], cwd=top, env=ENV, stdout=slave,
                                      stderr=subprocess.PIPE, timeout=600)
                os.close(slave)
                os.set_blocking(master, False)
                try:
                    shown = os.read(master, 65536)
                except OSError:
                    shown = b""
                os.close(master)
                self.assertEqual((done.returncode, done.stderr, shown), (0, b"", b""))
                fresh_output(top)

            with self.subTest("dravo_filter on a terminal of 60 columns"):
                status, seen, out, seconds = run_on_terminal([FILTER, "p.txt"], top, columns=60)
                self.assertEqual((status, out), (0, b""))
                drawn = self.check_drawn(seen, seconds, "dravo_filter", b"%d steps" % STEPS,
                                         columns=60)
                # Nothing but the line's writes and the final line feed.
                self.assertEqual(LINE.sub(b"", seen), b"\n", seen[:400])
                self.check_steps(drawn, "dravo_filter", STEPS)
                self.assertTrue(same_tree(keep_run(top, "terminal"), plain))

            with self.subTest("dravo_filter_mpi, 2 ranks, mpiexec's standard error a pipe"):
                status, out, err = run_plain(mpi(2, FILTER_MPI) + ["p.txt"], top)
                self.assertEqual(status, 0)
                self.assertNotIn(b"\r", out + err)
                self.assertNotIn(b"dravo_filter", out + err)
                mpi_plain = keep_run(top, "mpi_plain")
            with self.subTest("dravo_filter_mpi, 2 ranks, mpiexec's standard error a terminal"):
                status, seen, out, seconds = run_on_terminal(mpi(2, FILTER_MPI) + ["p.txt"], top)
                self.assertEqual(status, 0)
                self.assertNotIn(b"\r", out)
                drawn = self.check_drawn(seen, seconds, "dravo_filter_mpi", b"%d steps" % STEPS)
                self.assertEqual(LINE.sub(b"", seen), b"\n", seen[:400])
                # Rank 0 has steps 1, 3, 5, ...: rank 1 draws nothing.
                numbers = self.check_steps(drawn, "dravo_filter_mpi", STEPS)
                self.assertTrue(all(n % 2 == 1 for n in numbers), numbers)
                self.assertTrue(same_tree(keep_run(top, "mpi_terminal"), mpi_plain))
            # The MPI output is the single-process output, logs aside.
            for name in os.listdir(plain):
                if not name.endswith(".sorted"):
                    self.assertTrue(filecmp.cmp(os.path.join(plain, name),
                                                os.path.join(mpi_plain, name), shallow=False))

    def test_element_types_and_a_warning(self):
        """A mixed model converted type by type: the part in the final line,
        and a warning on standard error whole on its line either way."""
        with tempfile.TemporaryDirectory(prefix="progress_types_") as top:
            os.makedirs(os.path.join(top, "in"))
            subprocess.run(["/usr/bin/python3",
                            os.path.join(REPO, "scripts", "make_example_model.py"),
                            os.path.join(top, "in"), "--cells", "6", "5", "4", "--steps", "3",
                            "--prefix", "m_", "--mixed"], check=True, stdout=subprocess.DEVNULL)
            with open(os.path.join(top, "p.txt"), "w") as f:
                f.write("in_dir=in\nin_prefix=m_\nin_suffix=.bin\nstart_step=1\nend_step=3\n"
                        "n_layer=1\nmulti_element_type=1\nout_dir=out\nout_prefix=m\n")
            fresh_output(top)
            status, out, err = run_plain([FILTER, "p.txt"], top)
            self.assertEqual((status, out), (0, b""))
            self.assertRegex(err, rb"^warning: n_layer 1 gives 8 sub-volumes [^\r]*\n$")
            plain = keep_run(top, "plain")
            status, seen, out, seconds = run_on_terminal([FILTER, "p.txt"], top)
            self.assertEqual((status, out), (0, b""))
            self.check_drawn(seen, seconds, "dravo_filter", b"2 element types of 3 steps")
            self.assertEqual(LINE.sub(b"", seen), err + b"\n", seen)
            self.assertTrue(same_tree(keep_run(top, "terminal"), plain))

    def test_plot3d(self):
        with tempfile.TemporaryDirectory(prefix="progress_plot3d_") as top:
            write_plot3d_case(top)
            fresh_output(top)
            # The reader's lines and, in the last of several blocks, a note
            # per step and sub-volume; no "\r" block progress.
            expected = (b"Initializing\nReading Grid Coordinates\n"
                        + b"\nConcatenating multi grid components...\n" * (PLOT3D_STEPS * 64))
            for to_file in (False, True):
                with self.subTest("standard error a " + ("file" if to_file else "pipe")):
                    status, out, err = run_plain([FILTER, "p.txt"], top, to_file)
                    self.assertEqual((status, out, err), (0, expected, b""))
                    plain = keep_run(top, "plain_file" if to_file else "plain")
            with self.subTest("one terminal for both streams"):
                status, seen, _, seconds = run_on_terminal([FILTER, "p.txt"], top,
                                                           stdout_too=True)
                self.assertEqual(status, 0)
                # Standard output's text stands whole between the line's
                # writes, the line taken off before each piece.
                self.assertEqual(LINE.sub(b"", seen), expected + b"\n", seen[:600])
                drawn = self.check_drawn(seen, seconds, "dravo_filter",
                                         b"2 blocks of %d steps" % PLOT3D_STEPS)
                self.assertTrue(drawn, seen[:600])
                for line in drawn:
                    self.assertRegex(line, rb"^dravo_filter: (reading the grid|block [12] of 2, .*) "
                                     + ELAPSED + rb"$")
                self.assertTrue(same_tree(keep_run(top, "terminal"), plain))


def main():
    global MPIEXEC, FILTER, FILTER_MPI, REPO
    MPIEXEC, FILTER, FILTER_MPI, REPO = sys.argv[1:5]
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:])


if __name__ == "__main__":
    main()
