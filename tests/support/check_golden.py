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
Usage: check_golden.py [repository root]
"""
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


def literal(token):
    if token.startswith('"'):
        return token
    token = token.lstrip("+")
    if re.match(r"-?0[xX]", token):
        return str(int(token.rstrip("uUlL"), 16))
    token = token.rstrip("fFuUlL")
    if "." in token and "e" not in token.lower():
        token = token.rstrip("0").rstrip(".") or "0"
    return token


def literals(text):
    return [literal(t) for t in LITERAL.findall(text)]


def occurs(wanted, stream, positions):
    for start in positions.get(wanted[0], ()):
        at = start
        for item in wanted[1:]:
            for step in range(1, MAX_GAP + 2):
                if at + step < len(stream) and stream[at + step] == item:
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


def matches(wanted, streams, texts):
    # A row's name may be the generator's own description of it.
    variants = [wanted]
    if wanted[0].startswith('"') and len(wanted) > 1:
        variants.append(wanted[1:])
    if any(occurs(w, stream, positions) for w in variants for stream, positions in streams):
        return True
    long_texts = [w[1:-1] for w in wanted if w.startswith('"') and is_bytes(w[1:-1])]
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
        streams = []
        for test in tests:
            stream = literals(joined(COMMENT.sub(" ", (root / test).read_text())))
            positions = {}
            for i, item in enumerate(stream):
                positions.setdefault(item, []).append(i)
            streams.append((stream, positions))
        texts = [t for stream, _ in streams for t in stream if t.startswith('"')]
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
