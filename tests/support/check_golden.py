#!/usr/bin/python3
"""Checks that the golden tables pasted into the tests still match what
their generators print.

Each generator below is run (from its own directory) and every line it
prints is reduced to its literals: quoted texts and numbers, hexadecimal
and C suffixes included, with float suffixes and a trailing ".0" dropped.
The line matches when its literals occur in that order in one of the
named tests, at most a few literals apart (a table may carry columns of
its own between the generated ones); a leading text may be left out, as a
row's name may be the generator's description of it. Golden byte strings
(texts of hexadecimal digit pairs) match where they occur within a text of
the tests, whose adjacent texts are joined as in C; a line holding them
matches when every one does. Comment lines are headings and skipped.

Texts and integers must be equal. Floating-point numbers are compared
within a few units in the last place: numpy picks its sin, cos, exp and
other kernels by the processor's features at run time, and they round
some results one unit differently, so a table pasted on one machine would
otherwise fail on another. The unit is that of the larger of the two
numbers or of the largest number on the generated line, whichever is
greater, so that a result of cancellation near zero (an entry of a
rotation matrix, say) is held to the precision of the row it belongs to.
A number changed beyond that (in its tenth digit, say) still fails.
Usage: check_golden.py [repository root]
"""
import bisect
import math
import pathlib
import re
import subprocess
import sys

# generator: the tests its tables are pasted into. tests/cell/gen_cell_volumes.py
# is not among them: the cell tests write its decimals as exact fractions.
GENERATORS = {
    "tests/core/gen_camera_cases.py": ["tests/core/Camera_test.cpp"],
    "tests/core/gen_hsv_cases.py": ["tests/core/Color_test.cpp"],
    "tests/core/gen_matrix_cases.py": [
        "tests/core/Matrix_test.cpp",
        "tests/core/ViewingMatrix_test.cpp",
        "tests/core/Xform_test.cpp",
    ],
    "tests/core/gen_mt_cases.py": ["tests/core/MersenneTwister_test.cpp"],
    "tests/core/gen_quaternion_cases.py": ["tests/core/Quaternion_test.cpp"],
    "tests/object/gen_frequency_cases.py": ["tests/object/FrequencyTable_test.cpp"],
    "tests/object/gen_map_cases.py": [
        "tests/object/ColorMap_test.cpp",
        "tests/object/OpacityMap_test.cpp",
    ],
    "tests/object/gen_transfer_function_cases.py": [
        "tests/object/TransferFunction_test.cpp",
        "tests/mapper/MapperBase_test.cpp",
    ],
    "tests/server/gen_message_bytes.py": ["tests/server/ParticleTransferMessage_test.cpp"],
    "tests/server/gen_wire_bytes.py": [
        "tests/server/Serializer_test.cpp",
        "tests/server/synthesis/VariableRange_test.cpp",
    ],
    "tests/server/synthesis/gen_expr_cases.py": ["tests/server/synthesis/ExpressionCases_test.cpp"],
    "tests/server/synthesis/gen_synthesis_cases.py": [
        "tests/server/synthesis/SynthesizerEvaluation_test.cpp",
    ],
}

MAX_GAP = 4
LITERAL = re.compile(r'"(?:[^"\\]|\\.)*"|(?<![\w.])[-+]?(?:0[xX][0-9a-fA-F]+|\d+\.?\d*(?:[eE][-+]?\d+)?|\.\d+(?:[eE][-+]?\d+)?)[a-zA-Z]*')
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.DOTALL)


# How far two floating-point numbers may lie apart, in units in the last place.
ULPS = 8


def literal(token):
    """A literal as a comparable value: a text (with its quotes), an int or a float."""
    if token.startswith('"'):
        return token
    token = token.lstrip("+")
    try:
        if re.match(r"-?0[xX]", token):
            return int(token.rstrip("uUlL"), 16)
        number = token.rstrip("fFuUlL")
        return float(number) if re.search(r"[.eE]", number) else int(number)
    except ValueError:
        return token  # a word that begins with digits: compared as it stands


def literals(text):
    return [literal(t) for t in LITERAL.findall(text)]


def is_float(item):
    return isinstance(item, float)


def tolerance(value, scale):
    return ULPS * math.ulp(max(abs(value), scale))


def same(wanted, found, scale):
    """Whether a generated literal matches a pasted one: texts and integers
    exactly, floating-point numbers within the tolerance."""
    if isinstance(wanted, str) or isinstance(found, str):
        return wanted == found
    if not is_float(wanted) and not is_float(found):
        return wanted == found
    if not (math.isfinite(wanted) and math.isfinite(found)):
        return wanted == found
    return abs(wanted - found) <= tolerance(max(abs(wanted), abs(found)), scale)


class Stream:
    """The literals of one test's source, indexed for the first literal of a line."""

    def __init__(self, items):
        self.items = items
        self.texts = {}
        numbers = []
        for i, item in enumerate(items):
            if isinstance(item, str):
                self.texts.setdefault(item, []).append(i)
            else:
                numbers.append((float(item), i))
        numbers.sort()
        self.values = [v for v, _ in numbers]
        self.numbers = [i for _, i in numbers]

    def starts(self, wanted, scale):
        if isinstance(wanted, str):
            return self.texts.get(wanted, ())
        value = float(wanted)
        slack = tolerance(value, scale) if is_float(wanted) else 0.0
        # A float a little outside the slack may still match an int (or a
        # float) within the pasted number's own tolerance, which is never
        # more than twice the wanted one's.
        lo = bisect.bisect_left(self.values, value - 2 * slack)
        hi = bisect.bisect_right(self.values, value + 2 * slack)
        return sorted(self.numbers[lo:hi])

    def occurs(self, wanted, scale):
        items = self.items
        for start in self.starts(wanted[0], scale):
            if not same(wanted[0], items[start], scale):
                continue
            at = start
            for item in wanted[1:]:
                for step in range(1, MAX_GAP + 2):
                    if at + step < len(items) and same(item, items[at + step], scale):
                        at += step
                        break
                else:
                    break
            else:
                return True
        return False


TEXT = re.compile(r'"(?:[^"\\\n]|\\.)*"')


def joined(source):
    """The source with adjacent texts joined into one, as in C."""
    out = []
    last = 0
    for match in TEXT.finditer(source):
        between = source[last:match.start()]
        if out and out[-1].endswith('"') and last and not between.strip():
            out[-1] = out[-1][:-1] + match.group(0)[1:]
        else:
            out.append(between)
            out.append(match.group(0))
        last = match.end()
    out.append(source[last:])
    return "".join(out)


def is_bytes(text):
    return re.fullmatch(r"(?:[0-9a-f]{2})+", text) is not None


def line_scale(wanted):
    return max((abs(w) for w in wanted if is_float(w) and math.isfinite(w)), default=0.0)


def matches(wanted, streams, texts):
    scale = line_scale(wanted)
    # A row's name may be the generator's own description of it.
    variants = [wanted]
    if isinstance(wanted[0], str) and len(wanted) > 1:
        variants.append(wanted[1:])
    if any(stream.occurs(w, scale) for w in variants for stream in streams):
        return True
    long_texts = [w[1:-1] for w in wanted
                  if isinstance(w, str) and w.startswith('"') and is_bytes(w[1:-1])]
    return bool(long_texts) and all(any(t in text for text in texts) for t in long_texts)


def main():
    root = pathlib.Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else \
        pathlib.Path(__file__).resolve().parent.parent.parent
    failures = 0
    for generator, tests in GENERATORS.items():
        script = root / generator
        result = subprocess.run(["/usr/bin/python3", "-B", script.name], cwd=script.parent,
                                capture_output=True, text=True)
        if result.returncode != 0:
            print(f"{generator} failed:\n{result.stderr}")
            failures += 1
            continue
        streams = [Stream(literals(joined(COMMENT.sub(" ", (root / test).read_text()))))
                   for test in tests]
        texts = [t for stream in streams for t in stream.items
                 if isinstance(t, str) and t.startswith('"')]
        for line in result.stdout.splitlines():
            if line.strip().startswith("//"):
                continue
            wanted = literals(line)
            if not wanted or matches(wanted, streams, texts):
                continue
            print(f"{generator}: not in {', '.join(tests)}: {line.strip()[:120]}")
            failures += 1
    if failures:
        print(f"{failures} generated line(s) differ from the tables pasted into the tests")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
