#!/usr/bin/python3
"""Fails when an #include goes up the layer table.

Each source directory may include its own headers and those of the
directories below it, as the table says (each row names the rows right
below it). tests/<dir> may include what <dir> may, the tests of those
directories and tests/support; tests/filter_output, which reads the
filter's output back, may include what tests/filter and tests/server may;
bench/ and fuzz/ may include everything.

Inside the filter, where the table lets its three directories reach each
other, files are held to what they touch: an input reader (readers/ and
filter_io_plot3d/) includes of filter/ only the parameters, the mesh, the
ranks, the log, the progress line, the communication and the array
helpers; only the driver and the element-type separation include a reader.

Run from anywhere: scripts/check_layers.py [repository root].
"""
import pathlib
import re
import sys

# directory: the directories right below it. The filter shares nothing
# with the class library or the server.
LAYERS = {
    "lib/core": [],
    "lib/object": ["lib/core"],
    "lib/orviml": ["lib/object"],
    "lib/importer": ["lib/orviml"],
    "lib/cell": ["lib/object"],
    "lib/image": ["lib/orviml"],
    "server/synthesis": ["lib/cell"],
    "lib/mapper": ["server/synthesis"],
    "lib/diagnostics": ["lib/mapper"],
    "server": ["lib/importer", "lib/diagnostics", "lib/image"],
    "filter": ["filter/readers", "filter_io_plot3d"],
    "filter/readers": ["filter", "filter_io_plot3d"],
    "filter_io_plot3d": ["filter", "filter/readers"],
}

# filter/ headers an input reader may include.
READER_MAY_INCLUDE = {
    "filter/filter_param.h", "filter/filter_mesh.h", "filter/filter_ranks.h",
    "filter/filter_log.h", "filter/filter_comm.h", "filter/filter_range.h",
    "filter/filter_parallel.h", "filter/filter_byteorder.h", "filter/filter_progress.h",
}
READER_DIRS = ("filter/readers", "filter_io_plot3d")
# filter/ files that may include a reader: the driver and the separation.
INCLUDES_READERS = re.compile(r"filter/filter_(main|convert\w*|input\w*|separate\w*)\.(h|cpp)$")

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCES = ("*.h", "*.hpp", "*.cpp")


def reachable(layer):
    seen = {layer}
    todo = [layer]
    while todo:
        for below in LAYERS[todo.pop()]:
            if below not in seen:
                seen.add(below)
                todo.append(below)
    return seen


def layer_of(path):
    """The table's directory an include path or a source directory is in."""
    directory = str(pathlib.PurePosixPath(path).parent)
    return directory if directory in LAYERS else None


def tests_dir(layer):
    return "tests/" + (layer[4:] if layer.startswith("lib/") else layer)


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else __file__).resolve()
    if root.is_file():
        root = root.parent.parent
    allowed = {}
    for layer in LAYERS:
        below = reachable(layer)
        allowed[layer] = below
        allowed[tests_dir(layer)] = below | {tests_dir(b) for b in below} | {"tests/support"}
    allowed["tests/support"] = set()
    # The filter's output read back by the library and the server.
    allowed["tests/filter_output"] = (allowed["tests/filter"] | allowed["tests/server"]
                                      | {"tests/filter", "tests/server"})

    failures = []
    for pattern in SOURCES:
        for source in sorted(root.rglob(pattern)):
            relative = source.relative_to(root).as_posix()
            if relative.startswith(("build/", ".")):
                continue
            directory = str(pathlib.PurePosixPath(relative).parent)
            if directory.startswith(("bench", "fuzz")):
                continue
            if directory not in allowed:
                failures.append(f"{relative}: directory not in the layer table")
                continue
            text = source.read_text(errors="replace")
            for match in INCLUDE.finditer(text):
                target = match.group(1)
                target_dir = str(pathlib.PurePosixPath(target).parent)
                if target_dir == directory or "/" not in target:
                    continue
                if target_dir not in allowed and layer_of(target) is None:
                    continue  # not one of ours
                line = text.count("\n", 0, match.start()) + 1
                if target_dir not in allowed[directory]:
                    failures.append(f"{relative}:{line}: includes \"{target}\", above its layer")
                elif (directory in READER_DIRS and target_dir == "filter"
                      and target not in READER_MAY_INCLUDE):
                    failures.append(f"{relative}:{line}: a reader includes \"{target}\"")
                elif (directory == "filter" and target_dir in READER_DIRS
                      and not INCLUDES_READERS.match(relative)):
                    failures.append(f"{relative}:{line}: includes the reader \"{target}\"")
    for failure in failures:
        print(failure)
    if failures:
        print(f"{len(failures)} include(s) against the layer table in scripts/check_layers.py")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
