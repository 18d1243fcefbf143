#!/usr/bin/python3
"""Batch mode of dravo_server and dravo_server_mpi: the point-object file
sets of every step and sub-volume, the model-box file, the settings of the
parameter file and the error exits.
Usage: batch_test.py MPIEXEC DRAVO_SERVER_MPI DRAVO_SERVER GEN_SUBVOLUMES
"""
import filecmp
import os
import re
import subprocess
import sys
import tempfile
import unittest

import numpy as np

MPIEXEC = MPI = SERIAL = DATA = None

TF = """TF_RESOLUTION=2
TF_SYNTH=t1
TF_NAME1_MIN_C=10
TF_NAME1_MAX_C=26
TF_NAME1_MIN_O=10
TF_NAME1_MAX_O=26
TF_NAME1_VAR_C=q1
TF_NAME1_VAR_O=q1
TF_NAME1_TABLE_C=0,0,255,255,0,0
TF_NAME1_TABLE_O=1.0,1.0
"""
# A small window keeps the sets small.
WINDOW = "RESOLUTION_WIDTH=20\nRESOLUTION_HEIGHT=20\n"
ENV = dict(os.environ, OMP_NUM_THREADS="1", ZEPRA_RAND_RANGE="0")


def launcher(processes):
    return [MPIEXEC, "-n", str(processes), "--allow-run-as-root", "--oversubscribe"]


# Runs the program given after it and writes its exit status into
# $STATUS_DIR/<rank>; it ends with 0 itself, since the launcher would stop the
# other processes once one of them ends with another status.
EACH_STATUS = ('program="$1"; shift; "$program" "$@"; '
               'echo $? > "$STATUS_DIR/$OMPI_COMM_WORLD_RANK"')


def run(cwd, args, parameters=None, mpi=None, dataset="octants1", statuses=None):
    """Runs a batch in `cwd` over a data set of DATA; `mpi` the process count.
    With `statuses` (MPI), a directory for the exit status of every process."""
    env = ENV
    if mpi and statuses:
        command = launcher(mpi) + ["/bin/sh", "-c", EACH_STATUS, "sh", MPI]
        env = dict(ENV, STATUS_DIR=statuses)
    else:
        command = launcher(mpi) + [MPI] if mpi else [SERIAL]
    command += ["-B"]
    if dataset:
        command += ["-vin", os.path.join(DATA, dataset)]
    if parameters is not None:
        with open(os.path.join(cwd, "p.txt"), "w") as f:
            f.write(parameters)
        command += ["-pa", "p.txt"]
    return subprocess.run(command + list(args), cwd=cwd, env=env, capture_output=True,
                          timeout=600)


def each_status(statuses):
    """The exit status of every process, by rank."""
    result = []
    for rank in sorted(os.listdir(statuses), key=int):
        with open(os.path.join(statuses, rank)) as f:
            result.append(int(f.read()))
    return result


def job_names(prefix, steps=(1, 2), subvolumes=range(8)):
    return ["%s_%05d_%07d_%07d" % (prefix, s, k + 1, 8) for s in steps for k in subvolumes]


class Batch(unittest.TestCase):
    def assertRan(self, result, status=0):
        self.assertEqual(result.returncode, status, result.stderr.decode()[-3000:])

    def assertEveryProcessEnded(self, result, status, mpi, statuses):
        """The one process, or each of the `mpi` processes, ended with `status`."""
        if not mpi:
            self.assertRan(result, status)
            return
        self.assertEqual(each_status(statuses), [status] * mpi, result.stderr.decode()[-3000:])

    def test_file_sets_of_every_job(self):
        with tempfile.TemporaryDirectory() as cwd:
            os.mkdir(os.path.join(cwd, "out"))
            result = run(cwd, ["-pout", "out/run"], WINDOW + TF)
            self.assertRan(result)
            level = int(re.search(rb"subpixel level = (\d+)", result.stdout).group(1))
            out = os.path.join(cwd, "out")
            names = job_names("run")
            expected = {"run_pfi_coords_minmax.txt"}
            for name in names:
                expected |= {name + ".orviml", name + "_coords.dat", name + "_colors.dat",
                             name + "_normals.dat"}
            self.assertEqual(set(os.listdir(out)), expected)
            with open(os.path.join(out, "run_pfi_coords_minmax.txt")) as f:
                self.assertEqual(f.read(), "0.000000 0.000000 0.000000 2.000000 2.000000 "
                                           "2.000000\n")
            total = 0
            for name in names:
                with open(os.path.join(out, name + ".orviml")) as f:
                    lines = f.read().split("\n")
                self.assertEqual(len(lines), 23)  # 22 lines and the last line end
                self.assertEqual(lines[15], "%f" % level)
                n = int(re.search(r'nvertices="(\d+)"', lines[3]).group(1))
                self.assertEqual(re.findall(r'file="([^"]*)"', "\n".join(lines)),
                                 [name + "_coords.dat", name + "_colors.dat",
                                  name + "_normals.dat"])
                base = os.path.join(out, name)
                self.assertEqual([os.path.getsize(base + s) for s in
                                  ("_coords.dat", "_colors.dat", "_normals.dat")],
                                 [12 * n, 3 * n, 12 * n])
                points = np.fromfile(base + "_coords.dat", "<f4").reshape(-1, 3)
                octant = int(name[-15:-8]) - 1
                low = np.array([octant & 1, (octant >> 1) & 1, (octant >> 2) & 1], float)
                self.assertTrue(((points >= low) & (points <= low + 1)).all(), name)
                total += n
            self.assertGreater(total, 0)

            # The MPI batch with one list of all 16 jobs writes the same files;
            # with 3 jobs per list both workers share them and it ends
            # cleanly with the same names.
            for processes, jobs in ((3, 16), (3, 3)):
                with self.subTest(processes=processes, jobs=jobs):
                    other = os.path.join(cwd, "mpi%d" % jobs)
                    os.mkdir(other)
                    self.assertRan(run(cwd, ["-pout", "mpi%d/run" % jobs, "-jn", str(jobs)],
                                       WINDOW + TF, mpi=processes))
                    self.assertEqual(sorted(os.listdir(other)), sorted(expected))
                    if jobs == 16:
                        _, mismatch, errors = filecmp.cmpfiles(out, other, sorted(expected),
                                                               shallow=False)
                        self.assertEqual(mismatch + errors, [])

    def test_output_location_and_index_errors(self):
        nothing = os.path.join(DATA, "nothing.pfi").encode()
        gone = os.path.join(DATA, "gone.pfi")
        cases = [
            # (args, parameters, data set, message)
            ([], WINDOW + TF, "octants1", b'Error "-pout" : Prefix does not exist'),
            (["-pout", "out/"], WINDOW + TF, "octants1", b'Error "-pout" : Prefix does not '
                                                         b'exist'),
            (["-pout", "missing/run"], WINDOW + TF, "octants1",
             b"missing/ : The directory does not exist"),
            # The message names every index path looked for.
            (["-pout", "out/run"], WINDOW + TF, "nothing",
             b"Error: pfifile doesn't exist: " + nothing + b"\n"),
            (["-pout", "out/run"], WINDOW + TF + "PFI_PATH_SERVER=%s\n" % gone, "nothing",
             b"Error: pfifile doesn't exist: " + nothing + b", " + gone.encode() + b"\n"),
            (["-pout", "out/run"], None, None,
             b"Error: pfifile doesn't exist: neither -vin nor PFI_PATH_SERVER names an index"),
        ]
        for mpi in (None, 3):
            for args, parameters, dataset, message in cases:
                with self.subTest(args=args, dataset=dataset, mpi=mpi), \
                        tempfile.TemporaryDirectory() as cwd:
                    os.mkdir(os.path.join(cwd, "out"))
                    result = run(cwd, args, parameters, mpi=mpi, dataset=dataset)
                    self.assertRan(result, 1)
                    self.assertIn(message, result.stderr)
                    self.assertEqual(os.listdir(os.path.join(cwd, "out")), [])

    def test_refused_command_line_ends_the_run_before_any_file(self):
        # An unknown method would write every job without particles, a window
        # side of 0 empty particle files, a huge one exhaust memory; a part of
        # a number taken as the number would run with another setting. Every
        # process refuses the command line; the launcher ends with status 1.
        cases = [
            (["-S", "x"], b"Error: option -S takes u, r or m, not 'x'."),
            (["-viewer", "0x620"], b"Error: option -viewer takes WIDTHxHEIGHT, each side a "
                                   b"whole number from 1 to 4096, not '0x620'."),
            (["-viewer", "100000x620"], b"not '100000x620'."),
            (["-viewer", "64"], b"not '64'."),
            (["-pd", "1.5"], b'Error: the value "1.5" of option -pd is not a whole number.'),
            (["-plimit", "-5"], b'Error: the value "-5" of option -plimit lies outside 1 to '
                                b"2147483647."),
            (["-jn", "0"], b'Error: the value "0" of option -jn lies outside 1 to 2147483647.'),
        ]
        for mpi in (None, 3):
            for args, message in cases:
                with self.subTest(args=args, mpi=mpi), tempfile.TemporaryDirectory() as cwd:
                    os.mkdir(os.path.join(cwd, "out"))
                    result = run(cwd, ["-pout", "out/run"] + args, WINDOW + TF, mpi=mpi)
                    self.assertRan(result, 1)
                    self.assertIn(message, result.stderr)
                    self.assertEqual(os.listdir(os.path.join(cwd, "out")), [])

    def test_table_resolution_beyond_the_limit_ends_the_run(self):
        # Every process reads the file and refuses it alike; no job runs.
        for resolution in ("65537", "4294967298"):
            parameters = WINDOW + TF.replace("TF_RESOLUTION=2", "TF_RESOLUTION=" + resolution)
            for mpi in (None, 3):
                with self.subTest(resolution=resolution, mpi=mpi), \
                        tempfile.TemporaryDirectory() as cwd:
                    result = run(cwd, ["-pout", "run"], parameters, mpi=mpi)
                    self.assertRan(result, 1)
                    refused = b"TF_RESOLUTION=%s is not a table resolution from 2 to 65536" % (
                        resolution.encode())
                    self.assertEqual(result.stderr.count(refused), mpi or 1)
                    self.assertIn(b"cannot be used; the batch run ends", result.stderr)
                    self.assertNotIn(b"subpixel level = ", result.stdout)
                    self.assertEqual([f for f in os.listdir(cwd) if f.endswith(".orviml")], [])

    def test_refused_numbers_end_every_process_before_any_file(self):
        # Each line comes after the window and the transfer function, as line
        # 13 of the file. A number read in part (1e8 as 1), cut to its field
        # (4294967297 as 1) or outside what the setting can be would run with
        # a setting the file does not say.
        line = b"Error: line 13 of p.txt: "
        cases = [
            ("PARTICLE_LIMIT=1e8", b'the value "1e8" of PARTICLE_LIMIT is not a whole number.'),
            ("PARTICLE_LIMIT=99999999999",
             b'the value "99999999999" of PARTICLE_LIMIT lies outside 1 to 2147483647.'),
            ("PARTICLE_LIMIT=0", b'the value "0" of PARTICLE_LIMIT lies outside 1 to 2147483647.'),
            ("RESOLUTION_WIDTH=0", b'the value "0" of RESOLUTION_WIDTH lies outside 1 to 4096.'),
            ("RESOLUTION_WIDTH=99999999999",
             b'the value "99999999999" of RESOLUTION_WIDTH lies outside 1 to 4096.'),
            ("RESOLUTION_HEIGHT=4294967297",
             b'the value "4294967297" of RESOLUTION_HEIGHT lies outside 1 to 4096.'),
            ("RESOLUTION_HEIGHT=64px", b'the value "64px" of RESOLUTION_HEIGHT is not a whole '
                                       b"number."),
            ("SERVER_JOB_NUMBER=99999999999",
             b'the value "99999999999" of SERVER_JOB_NUMBER lies outside 1 to 2147483647.'),
            ("SERVER_JOB_NUMBER=0",
             b'the value "0" of SERVER_JOB_NUMBER lies outside 1 to 2147483647.'),
            ("CROP_TYPE=6", b'the value "6" of CROP_TYPE lies outside 0 to 5.'),
            ("CROP_TYPE=99999999999", b'the value "99999999999" of CROP_TYPE lies outside 0 to 5.'),
            ("CROP_SRADIUS=abc", b'the value "abc" of CROP_SRADIUS is not a number.'),
            ("SERVER_LATENCY=-1",
             b'the value "-1" of SERVER_LATENCY is not a finite number of at least 0.'),
            ("TF_NAME1_MIN_C=1x", b'the value "1x" of TF_NAME1_MIN_C is not a number.'),
        ]
        for mpi in (None, 3):
            for text, message in cases:
                with self.subTest(text, mpi=mpi), tempfile.TemporaryDirectory() as cwd, \
                        tempfile.TemporaryDirectory() as statuses:
                    os.mkdir(os.path.join(cwd, "out"))
                    result = run(cwd, ["-pout", "out/run"], WINDOW + TF + text + "\n", mpi=mpi,
                                 statuses=statuses)
                    self.assertEveryProcessEnded(result, 1, mpi, statuses)
                    self.assertEqual(result.stderr.count(line + message + b"\n"), 1,
                                     result.stderr.decode()[-2000:])
                    self.assertEqual(os.listdir(os.path.join(cwd, "out")), [])
                    self.assertNotIn(b"subpixel level = ", result.stdout)

    def test_every_number_key_at_its_limits_runs(self):
        parameters = ("RESOLUTION_WIDTH=1\nRESOLUTION_HEIGHT=4096\nPARTICLE_LIMIT=+2147483647\n"
                      "SERVER_JOB_NUMBER=2147483647\nSERVER_LATENCY=0.5\nCROP_TYPE=0\n"
                      "CROP_SRADIUS=-2.5e-1\n" + TF)
        with tempfile.TemporaryDirectory() as cwd:
            result = run(cwd, ["-pout", "run"], parameters, mpi=3)
            self.assertRan(result)
            self.assertNotIn(b"Error", result.stderr)
            written = {f[:-len(".orviml")] for f in os.listdir(cwd) if f.endswith(".orviml")}
            self.assertEqual(written, set(job_names("run")))

    def test_one_process_is_refused(self):
        with tempfile.TemporaryDirectory() as cwd:
            result = run(cwd, ["-pout", "run"], WINDOW + TF, mpi=1)
            self.assertNotEqual(result.returncode, 0)
            self.assertIn(b"needs at least 2 processes in batch mode", result.stderr)
            self.assertEqual(os.listdir(cwd), ["p.txt"])

    def test_parameter_file_settings(self):
        box = "CROP_TYPE=1\nCROP_CXMIN=5\nCROP_CYMIN=5\nCROP_CZMIN=5\n"
        cases = [
            # (name, args, parameters, data set, expected job names)
            ("no directory part", ["-pout", "run"], WINDOW + TF, "octants1", job_names("run")),
            ("index from PFI_PATH_SERVER", ["-pout", "run"],
             WINDOW + TF + "PFI_PATH_SERVER=%s.pfi\n" % os.path.join(DATA, "octants_late"),
             "nothing", job_names("run", steps=(3, 4))),
            ("sphere around the box", ["-pout", "run"], WINDOW + TF + "CROP_TYPE=2\n",
             "octants1", job_names("run")),
            ("a crop with no job", ["-pout", "run"], WINDOW + TF + box, "octants1", []),
            ("crop type 0 crops nothing", ["-pout", "run"], WINDOW + TF + "CROP_TYPE=0\n",
             "octants1", job_names("run")),
            ("no TF keys", ["-pout", "run"], WINDOW, "octants1", job_names("run")),
            ("-vin with .pfi", ["-pout", "run"], WINDOW + TF, "octants1.pfi", job_names("run")),
            # Only a trailing ".pfi" is cut, none inside a directory's name.
            ("-vin in a .pfiles directory", ["-pout", "run"], WINDOW + TF,
             "sets.pfiles/octants1.pfi", job_names("run")),
            ("PFI_PATH_SERVER in a .pfiles directory", ["-pout", "run"],
             WINDOW + TF + "PFI_PATH_SERVER=%s\n" % os.path.join(DATA, "sets.pfiles",
                                                                 "octants1"),
             "nothing", job_names("run")),
        ]
        sets = os.path.join(DATA, "sets.pfiles")
        if not os.path.isdir(sets):
            os.mkdir(sets)
            for f in os.listdir(DATA):
                if f.startswith("octants1"):
                    os.symlink(os.path.join(DATA, f), os.path.join(sets, f))
        empty = b"Warning: no sub-volume lies in the crop region (CROP_TYPE=1, bounding box "
        for name, args, parameters, dataset, jobs in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as cwd:
                result = run(cwd, args, parameters, dataset=dataset)
                self.assertRan(result)
                written = {f[:-len(".orviml")] for f in os.listdir(cwd)
                           if f.endswith(".orviml")}
                self.assertEqual(written, set(jobs))
                self.assertTrue(os.path.exists(os.path.join(cwd, "run_pfi_coords_minmax.txt")))
                if name == "index from PFI_PATH_SERVER":
                    self.assertIn(b" time step = ", result.stdout)
                    self.assertNotIn(b" start step = ", result.stdout)
                # A region that meets no sub-volume says so.
                self.assertEqual(result.stderr.count(empty), 0 if jobs else 1)
                if not jobs:
                    self.assertIn(empty + b"(5, 5, 5) to (2, 2, 2); the model box is (0, 0, 0) "
                                  b"to (2, 2, 2)): only the model-box file is written.\n",
                                  result.stderr)

    def test_command_line_particle_limit_wins(self):
        levels = []
        for args in ([], ["-plimit", "1000000000"]):
            with tempfile.TemporaryDirectory() as cwd:
                result = run(cwd, ["-pout", "run"] + args,
                             WINDOW + TF + "PARTICLE_LIMIT=1\n")
                self.assertRan(result)
                levels.append(re.search(rb"subpixel level = (\d+)", result.stdout).group(1))
        self.assertNotEqual(levels[0], levels[1])

    def test_unwritable_array_fails_the_run(self):
        with tempfile.TemporaryDirectory() as cwd:
            broken = "run_00001_0000003_0000008_colors.dat"
            os.symlink("/dev/full", os.path.join(cwd, broken))
            result = run(cwd, ["-pout", "run"], WINDOW + TF)
            self.assertRan(result, 1)
            self.assertIn(broken.encode(), result.stderr)
            # The set's remaining file is not written; the other sets are.
            self.assertFalse(os.path.exists(os.path.join(cwd, broken[:-11] + "_normals.dat")))
            written = [f for f in os.listdir(cwd) if f.endswith(".orviml")]
            self.assertEqual(len(written), 16)
        # Under MPI the worker that wrote the set fails, and with it every
        # process, process 0 included.
        with tempfile.TemporaryDirectory() as cwd, tempfile.TemporaryDirectory() as statuses:
            os.symlink("/dev/full", os.path.join(cwd, broken))
            result = run(cwd, ["-pout", "run"], WINDOW + TF, mpi=3, statuses=statuses)
            self.assertEveryProcessEnded(result, 1, 3, statuses)
            self.assertIn(broken.encode(), result.stderr)

    def test_refusals_end_every_process_before_any_file(self):
        without = lambda text, key: re.sub(r"(?m)^%s=.*\n" % key, "", text)
        cases = [
            # (name, parameter file or None for a missing one, what stderr names)
            ("missing parameter file", None,
             [b"Cannot open missing.param", b'Error "-pa" : the parameter file missing.param '
                                            b"cannot be opened; the batch run ends."]),
            ("a function without one of its keys", without(TF, "TF_NAME1_TABLE_O"),
             [b"Parameter TF_NAME1_TABLE_O is missing"]),
            ("no synthesis", without(TF, "TF_SYNTH"), [b"Parameter TF_SYNTH is missing"]),
            ("a synthesis over a function not defined", TF.replace("TF_SYNTH=t1", "TF_SYNTH=t1*t2"),
             [b"Parameter TF_SYNTH=t1*t2 names t2, which is no transfer function of the file"]),
            ("a variable the data set lacks", TF.replace("VAR_C=q1", "VAR_C=q2"),
             [b"Parameter TF_NAME1_VAR_C=q2 names q2, which the data set lacks: it has X, Y, Z "
              b"and q1."]),
            # A short table would leave its last entries black and transparent.
            ("a table with fewer values than TF_RESOLUTION",
             TF.replace("TABLE_O=1.0,1.0", "TABLE_O=1.0"),
             [b"line 12 of p.txt: Parameter TF_NAME1_TABLE_O holds 1 of the 2 values its table "
              b"needs (TF_RESOLUTION=2)."]),
            # An empty value would read as 0, a transparent entry the file does not say.
            ("a table with an empty value", TF.replace("TABLE_O=1.0,1.0", "TABLE_O=,1.0,1.0"),
             [b'line 12 of p.txt: Parameter TF_NAME1_TABLE_O: value 1 of its table, "", is not '
              b"a number."]),
            ("a fractional resolution", TF.replace("TF_RESOLUTION=2", "TF_RESOLUTION=2.5"),
             [b"line 3 of p.txt: TF_RESOLUTION=2.5 is not a table resolution from 2 to 65536"]),
        ]
        for mpi in (None, 3):
            for name, parameters, reports in cases:
                with self.subTest(name, mpi=mpi), tempfile.TemporaryDirectory() as cwd, \
                        tempfile.TemporaryDirectory() as statuses:
                    os.mkdir(os.path.join(cwd, "out"))
                    if parameters is None:
                        result = run(cwd, ["-pout", "out/run", "-pa", "missing.param"],
                                     mpi=mpi, statuses=statuses)
                    else:
                        result = run(cwd, ["-pout", "out/run"], WINDOW + parameters, mpi=mpi,
                                     statuses=statuses)
                        self.assertEqual(result.stderr.count(b"cannot be used; the batch run "
                                                             b"ends."), 1)
                    self.assertEveryProcessEnded(result, 1, mpi, statuses)
                    for report in reports:
                        self.assertIn(report, result.stderr)
                    self.assertEqual(os.listdir(os.path.join(cwd, "out")), [])
                    self.assertNotIn(b"subpixel level = ", result.stdout)

    def test_unwritable_model_box_file_ends_every_process(self):
        for mpi in (None, 3):
            with self.subTest(mpi=mpi), tempfile.TemporaryDirectory() as cwd, \
                    tempfile.TemporaryDirectory() as statuses:
                box = os.path.join(cwd, "run_pfi_coords_minmax.txt")
                os.symlink("/dev/full", box)
                result = run(cwd, ["-pout", "run"], WINDOW + TF, mpi=mpi, statuses=statuses)
                self.assertEveryProcessEnded(result, 1, mpi, statuses)
                self.assertEqual(result.stderr.count(
                    b'Error. cannot write the model-box file "./run_pfi_coords_minmax.txt": '
                    b"No space left on device"), 1)
                self.assertEqual(sorted(os.listdir(cwd)), ["p.txt", "run_pfi_coords_minmax.txt"])

    def test_lines_beyond_the_known_keys_are_warned_once(self):
        parameters = ("RESOLUTION_WIDTH=20\nRESOLUTON_HEIGHT=20\n# a comment\n" + TF
                      + "TF_NAME6_VAR_C=q1\n")
        for mpi in (None, 3):
            with self.subTest(mpi=mpi), tempfile.TemporaryDirectory() as cwd:
                result = run(cwd, ["-pout", "run", "-plimit", "1000"], parameters, mpi=mpi)
                self.assertRan(result)
                self.assertEqual(re.findall(rb"Warning: [^\n]*", result.stderr),
                                 [b'Warning: p.txt line 2: unknown key "RESOLUTON_HEIGHT"; the '
                                  b"line is ignored.",
                                  b'Warning: p.txt line 14: unknown key "TF_NAME6_VAR_C"; the '
                                  b"line is ignored."])


def main():
    global MPIEXEC, MPI, SERIAL, DATA
    MPIEXEC, MPI, SERIAL = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    with tempfile.TemporaryDirectory(prefix="octants_") as data:
        DATA = data
        subprocess.run([sys.executable, sys.argv[4], data], check=True)
        unittest.main(argv=[sys.argv[0]] + sys.argv[5:])


if __name__ == "__main__":
    main()
