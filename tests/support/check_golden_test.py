#!/usr/bin/python3
"""check_golden.py on copies of the tests with one pasted literal changed:
a float changed in its tenth significant digit, an integer and a golden
byte string must fail; a float moved by one unit in the last place (what
another processor's numpy kernels print) must pass.
Usage: check_golden_test.py REPOSITORY_ROOT
"""
import concurrent.futures
import math
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(sys.argv[1]).resolve()
CHECKER = ROOT / "tests/support/check_golden.py"
FLOAT = re.compile(r"(?<![\w.])-?\d+\.\d{15,}(?:e[-+]?\d+)?(?![\w.])")


def unique(source, pattern):
    """The first match of pattern whose text occurs once in source."""
    for match in pattern.finditer(source):
        if source.count(match.group(0)) == 1:
            return match
    raise AssertionError(f"no unique literal for {pattern.pattern}")


def tenth_digit(text):
    digits = [i for i, c in enumerate(text) if c.isdigit()]
    significant = [i for i in digits if text[i] != "0" or any(text[j] != "0" for j in digits if j < i)]
    at = significant[9]
    return text[:at] + str((int(text[at]) + 1) % 10) + text[at + 1:]


def next_float(text):
    return repr(math.nextafter(float(text), math.inf))


def plant_float(change):
    def plant(source):
        match = unique(source, FLOAT)
        return source[:match.start()] + change(match.group(0)) + source[match.end():]
    return plant


def plant_integer(source):
    match = unique(source, re.compile(r"(?<![\w.])0x[0-9a-f]{8}UL"))
    value = int(match.group(0)[:-2], 16) ^ 1
    return source[:match.start()] + f"0x{value:08x}UL" + source[match.end():]


def plant_bytes(source):
    match = unique(source, re.compile(r'"514f4d58[0-9a-f]{16,}"'))
    text = match.group(0)
    changed = text[:-2] + ("0" if text[-2] != "0" else "1") + '"'
    return source[:match.start()] + changed + source[match.end():]


# name, test file changed, change, whether the check must still pass
CASES = [
    ("unchanged", None, None, True),
    ("float, tenth digit", "tests/core/Quaternion_test.cpp", plant_float(tenth_digit), False),
    ("float, one unit in the last place", "tests/core/Quaternion_test.cpp",
     plant_float(next_float), True),
    ("float of a camera table, tenth digit", "tests/core/Camera_test.cpp",
     plant_float(tenth_digit), False),
    ("integer", "tests/core/MersenneTwister_test.cpp", plant_integer, False),
    ("byte string", "tests/server/ParticleTransferMessage_test.cpp", plant_bytes, False),
]


def run(case):
    name, test, change, passes = case
    with tempfile.TemporaryDirectory(prefix="check_golden_") as tmp:
        root = pathlib.Path(tmp)
        shutil.copytree(ROOT / "tests", root / "tests",
                        ignore=shutil.ignore_patterns("__pycache__"))
        if test:
            path = root / test
            before = path.read_text()
            after = change(before)
            assert after != before, name
            path.write_text(after)
        result = subprocess.run(["/usr/bin/python3", "-B", str(CHECKER), str(root)],
                                capture_output=True, text=True)
        if (result.returncode == 0) != passes:
            return f"{name}: check_golden.py exited {result.returncode}, " \
                   f"expected it to {'pass' if passes else 'fail'}:\n{result.stdout}{result.stderr}"
        if not passes and "not in " + test not in result.stdout:
            return f"{name}: the failure does not name {test}:\n{result.stdout}"
    return None


def main():
    with concurrent.futures.ThreadPoolExecutor(len(CASES)) as pool:
        failures = [f for f in pool.map(run, CASES) if f]
    for failure in failures:
        print(failure)
    print(f"{len(CASES) - len(failures)} of {len(CASES)} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
