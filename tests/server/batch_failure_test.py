#!/usr/bin/python3
"""Batch mode of dravo_server and dravo_server_mpi when sub-volumes cannot be
read: the run writes the other jobs, writes no file set for a failed job,
names every failed job and ends with status 1 on every process.
Usage: batch_failure_test.py MPIEXEC DRAVO_SERVER_MPI DRAVO_SERVER GEN_SUBVOLUMES
"""
import fcntl
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import batch_test as bt  # noqa: E402

# The generator of the octant data sets, as a module.
GENERATOR = None


def copy_dataset(name, into, rename=None):
    """Copies data set `name` of the test data into `into`, as `rename`."""
    for entry in os.listdir(bt.DATA):
        if entry.startswith(name + "_") or entry == name + ".pfi":
            shutil.copy(os.path.join(bt.DATA, entry),
                        os.path.join(into, (rename or name) + entry[len(name):]))
    return os.path.join(into, rename or name)


def file_sets(directory):
    """The job names of the point-object file sets in `directory`, by what
    each holds: {name: particle count}."""
    sets = {}
    for entry in os.listdir(directory):
        if entry.endswith(".orviml"):
            with open(os.path.join(directory, entry)) as f:
                sets[entry[:-len(".orviml")]] = int(re.search(r'nvertices="(\d+)"',
                                                              f.read()).group(1))
    return sets


def closing_line(stderr):
    """The jobs the run's closing line names, as (step, sub-volume) pairs from 1."""
    lines = re.findall(rb"Error: the sub-volumes of (\d+) of (\d+) jobs cannot be read; no "
                       rb"particle files are written for ([^\n]*)\.\n", stderr)
    if len(lines) != 1:
        raise AssertionError("%d closing lines in %s" % (len(lines), stderr[-3000:]))
    count, _, jobs = lines[0]
    named = [(int(s), int(k)) for s, k in re.findall(rb"step (\d+) sub-volume (\d+) of 8",
                                                     jobs)]
    if len(named) != int(count):
        raise AssertionError("%s names %d jobs" % (lines[0], len(named)))
    return named


class UnreadableSubvolumes(unittest.TestCase):
    def test_the_other_jobs_are_written_and_every_process_ends_with_1(self):
        cases = [
            # (data set, file to remove, failed jobs as (step, sub-volume from 1))
            ("octants1", "_0000003_0000008.dat", [(1, 3), (2, 3)]),
            ("octants2", "_00002_value.dat", [(2, k) for k in range(1, 9)]),
            ("octants0", "_00001_0000003_0000008.orviml", [(1, 3)]),
        ]
        for mpi in (None, 3):
            for name, removed, failed in cases:
                with self.subTest(name, mpi=mpi), tempfile.TemporaryDirectory() as cwd, \
                        tempfile.TemporaryDirectory() as statuses:
                    data = os.path.join(cwd, "data")
                    os.mkdir(data)
                    prefix = copy_dataset(name, data)
                    os.remove(prefix + removed)
                    os.mkdir(os.path.join(cwd, "out"))
                    # An absolute data set path stands as it is.
                    result = bt.run(cwd, ["-pout", "out/run"], bt.WINDOW + bt.TF, mpi=mpi,
                                    dataset=prefix, statuses=statuses)
                    if mpi:
                        self.assertEqual(bt.each_status(statuses), [1] * mpi,
                                         result.stderr.decode()[-3000:])
                    else:
                        self.assertEqual(result.returncode, 1, result.stderr.decode()[-3000:])
                    self.assertEqual(closing_line(result.stderr), failed)
                    # Each failed job is named where it failed, with the file.
                    for step, k in failed:
                        line = re.search(rb"Error: step %d, sub-volume %d of 8 cannot be read "
                                         rb"\(([^)]*)\); no particle file is written for it\."
                                         % (step, k), result.stderr)
                        self.assertIsNotNone(line, (step, k))
                        self.assertEqual(line.group(1).decode(), prefix + removed)
                    # The subpixel level, counted over the first step's
                    # sub-volumes, names each one it could not read, once
                    # over every process, and counts no cells of it.
                    estimate = re.findall(rb"Error: step 1, sub-volume (\d+) of 8 cannot be read "
                                          rb"\(([^)]*)\); the subpixel level is counted without "
                                          rb"it\.\n", result.stderr)
                    self.assertEqual(sorted((int(k), f.decode()) for k, f in estimate),
                                     [(k, prefix + removed) for s, k in failed if s == 1])
                    self.assertNotIn(b"Unsupported cell type", result.stderr)
                    # The other jobs' sets are whole; a failed job has no file.
                    out = os.path.join(cwd, "out")
                    expected = set(bt.job_names("run")) - {
                        "run_%05d_%07d_0000008" % job for job in failed}
                    sets = file_sets(out)
                    self.assertEqual(set(sets), expected)
                    self.assertTrue(all(n > 0 for n in sets.values()), sets)
                    self.assertEqual(len(os.listdir(out)), 1 + 4 * len(expected))

    def test_index_removed_during_the_run(self):
        # 16 steps of 8 octants. The run's standard output goes to a pipe of
        # one page that is read only up to the first job's last line: the
        # server cannot get more than a page of output, a few jobs, ahead of
        # the reader, so the index goes away while most jobs are still to run.
        with tempfile.TemporaryDirectory() as cwd:
            data = os.path.join(cwd, "data")
            os.mkdir(data)
            GENERATOR.write_octants(data, "long", 1, start=1, end=16)
            index = os.path.join(data, "long.pfi")
            with open(os.path.join(cwd, "p.txt"), "w") as f:
                f.write(bt.WINDOW + bt.TF)
            read_end, write_end = os.pipe()
            fcntl.fcntl(write_end, 1031, 4096)  # F_SETPIPE_SZ
            with open(os.path.join(cwd, "stderr"), "wb") as err:
                server = subprocess.Popen(
                    [bt.SERIAL, "-B", "-vin", os.path.join(data, "long"), "-pout", "run", "-pa",
                     "p.txt"], cwd=cwd, env=bt.ENV, stdout=write_end, stderr=err)
            os.close(write_end)
            out = b""
            try:
                with os.fdopen(read_end, "rb", buffering=0) as pipe:
                    while b"write normal\n" not in out:
                        chunk = pipe.read(1)
                        self.assertNotEqual(chunk, b"", "the run ended before its first job")
                        out += chunk
                    os.rename(index, index + ".away")
                    while True:
                        chunk = pipe.read(65536)
                        if not chunk:
                            break
                        out += chunk
                status = server.wait(timeout=600)
            finally:
                if server.poll() is None:
                    server.kill()
                    server.wait()
            with open(os.path.join(cwd, "stderr"), "rb") as f:
                stderr = f.read()
            self.assertEqual(status, 1, stderr[-3000:])
            failed = closing_line(stderr)
            every = [(s, k) for s in range(1, 17) for k in range(1, 9)]
            # The jobs run in order: the first ones are written, all after
            # the removal fail, each with the index named.
            self.assertGreater(len(failed), 64)
            self.assertEqual(failed, every[len(every) - len(failed):])
            self.assertEqual(stderr.count(b"cannot be read (%s); no particle file is written "
                                          b"for it." % index.encode()), len(failed))
            sets = file_sets(cwd)
            self.assertEqual(set(sets), {"run_%05d_%07d_0000008" % job
                                         for job in every[:len(every) - len(failed)]})
            self.assertTrue(all(n > 0 for n in sets.values()), sets)


def address_sanitized(binary):
    """Whether `binary` was built with the address sanitizer, which reserves
    more address space than any limit of this test allows."""
    with open(binary, "rb") as f:
        return b"__asan_init" in f.read()


class ParticlesBeyondMemory(unittest.TestCase):
    def test_no_file_set_is_written_and_the_run_ends_with_1(self):
        if address_sanitized(bt.SERIAL):
            self.skipTest("the address sanitizer reserves more address space than the limit")
        # The largest particle limit and density ask some 2^31 particles of
        # every job, far beyond an address space held to 100 MB: each job's
        # sampler fails alone, the run goes on through every job.
        def limit():
            resource.setrlimit(resource.RLIMIT_AS, (100 << 20, resource.RLIM_INFINITY))
        with tempfile.TemporaryDirectory() as cwd:
            with open(os.path.join(cwd, "p.txt"), "w") as f:
                f.write(bt.WINDOW + bt.TF)
            result = subprocess.run(
                [bt.SERIAL, "-B", "-vin", os.path.join(bt.DATA, "octants1"), "-pa", "p.txt",
                 "-pout", "run", "-plimit", "2147483647", "-pd", "100"],
                cwd=cwd, env=bt.ENV, capture_output=True, timeout=600, preexec_fn=limit)
            self.assertEqual(result.returncode, 1, result.stderr.decode()[-3000:])
            every = [(s, k) for s in (1, 2) for k in range(1, 9)]
            named = [(int(s), int(k)) for s, k in re.findall(
                rb"Error: step (\d+), sub-volume (\d+) of 8: its particles do not fit in "
                rb"memory; no particle file is written for it\.\n", result.stderr)]
            self.assertEqual(named, every, result.stderr.decode()[-3000:])
            self.assertEqual(result.stderr.count(b"Cannot allocate memory for the particles;"),
                             len(every))
            self.assertEqual(file_sets(cwd), {})


def main():
    global GENERATOR
    bt.MPIEXEC, bt.MPI = sys.argv[1], os.path.abspath(sys.argv[2])
    bt.SERIAL = os.path.abspath(sys.argv[3])
    sys.path.insert(0, os.path.dirname(os.path.abspath(sys.argv[4])))
    import gen_subvolumes
    GENERATOR = gen_subvolumes
    with tempfile.TemporaryDirectory(prefix="octants_") as data:
        bt.DATA = data
        subprocess.run([sys.executable, sys.argv[4], data], check=True, stdout=subprocess.DEVNULL)
        unittest.main(argv=[sys.argv[0]] + sys.argv[5:])


if __name__ == "__main__":
    main()
