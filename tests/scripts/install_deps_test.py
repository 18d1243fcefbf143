#!/usr/bin/python3
"""scripts/install-deps.sh: what it installs without --test holds none of the
packages only the tests, fuzzing and benchmarks use, not even among the
dependencies apt would pull in on a fresh machine; --test adds them, with
the clang runtime of the clang installed; no name is tied to one release.
Usage: install_deps_test.py REPOSITORY_ROOT [unittest args]
"""
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = None
# The packages only tests, fuzz targets and benchmarks use.
TEST_ONLY = {"libgtest-dev", "libgmock-dev", "libbenchmark-dev", "python3-vtk9", "python3-scipy",
             "python3-meshio", "python3-stl", "gfortran", "admesh", "imagemagick", "netpbm",
             "libtiff-tools", "libxml2-utils", "strace", "time", "clang"}


def listed(*options):
    result = subprocess.run([SCRIPT, "--list"] + list(options), capture_output=True, timeout=120)
    if result.returncode != 0:
        raise AssertionError(result.stderr.decode())
    return result.stdout.decode().split()


def clang_major():
    if not shutil.which("clang"):
        return None
    text = subprocess.run(["clang", "--version"], capture_output=True).stdout.decode()
    return re.search(r"clang version (\d+)", text).group(1)


class InstallLists(unittest.TestCase):
    def test_build_list_holds_no_test_tool(self):
        build, full = listed(), listed("--test")
        self.assertEqual(full[:len(build)], build)
        added = set(full) - set(build)
        self.assertEqual(set(build) & (TEST_ONLY | added), set())
        self.assertLessEqual(TEST_ONLY, added)
        runtimes = [p for p in added if p.startswith(("libclang-rt-", "libclang-common-"))]
        self.assertEqual(len(runtimes), 1, added)
        major = clang_major()
        if major:
            self.assertIn(runtimes[0], ("libclang-rt-%s-dev" % major,
                                        "libclang-common-%s-dev" % major))
        # A version in a name ties it to the releases that carry it; only the
        # runtime's follows the clang installed.
        for package in set(full) - set(runtimes):
            self.assertIsNone(re.search(r"-\d+(-dev)?$", package), package)

    def test_fresh_machine_pulls_in_no_test_tool(self):
        # apt's own choice of dependencies, as on a machine with nothing
        # installed: an empty package status, the package lists of this one.
        build = listed()
        with tempfile.NamedTemporaryFile() as status:
            result = subprocess.run(
                ["apt-get", "-s", "-o", "Dir::State::status=" + status.name,
                 "-o", "Debug::NoLocking=1", "install", "--no-install-recommends"] + build,
                capture_output=True, timeout=300)
        if result.returncode != 0:
            self.skipTest("apt-get cannot resolve the packages here: %s"
                          % result.stderr.decode()[-300:])
        installed = set(re.findall(rb"^Inst (\S+)", result.stdout, re.MULTILINE))
        installed = {p.decode() for p in installed}
        self.assertLessEqual(set(build), installed)
        full = set(listed("--test"))
        self.assertEqual(installed & (full - set(build)), set())


def main():
    global SCRIPT
    SCRIPT = sys.argv[1] + "/scripts/install-deps.sh"
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:])


if __name__ == "__main__":
    main()
