#!/usr/bin/python3
"""scripts/check_layers.py on small trees: the layer table's directories, and
the filter's own rules (what an input reader may include, who may include a
reader)."""
import pathlib
import subprocess
import sys
import tempfile

CASES = [
    # (file, include, refused)
    ("lib/core/A.h", "lib/object/B.h", True),
    ("lib/object/A.h", "lib/core/B.h", False),
    ("filter/readers/filter_x.cpp", "filter/filter_mesh.h", False),
    ("filter/readers/filter_x.cpp", "filter/filter_convert.h", True),
    ("filter_io_plot3d/filter_x.cpp", "filter/filter_subvolume.h", True),
    ("filter_io_plot3d/filter_x.cpp", "filter/filter_byteorder.h", False),
    ("filter_io_plot3d/filter_x.cpp", "filter/filter_progress.h", False),
    ("filter/filter_input.cpp", "filter/readers/filter_ucdbin.h", False),
    ("filter/filter_separate.cpp", "filter/readers/filter_ucdbin.h", False),
    ("filter/filter_write.cpp", "filter/readers/filter_ucdbin.h", True),
    ("filter/filter_write.cpp", "filter_io_plot3d/filter_io_plot3d.h", True),
]


def main():
    script = pathlib.Path(sys.argv[1]) / "scripts" / "check_layers.py"
    failures = []
    for path, include, refused in CASES:
        with tempfile.TemporaryDirectory() as root:
            source = pathlib.Path(root) / path
            source.parent.mkdir(parents=True)
            source.write_bytes(b'#include "' + include.encode() + b'"\n')
            run = subprocess.run(["/usr/bin/python3", str(script), root], capture_output=True)
            said = run.stdout.decode(errors="replace")
            if (run.returncode != 0) != refused or (refused and path + ":1:" not in said):
                failures.append(f"{path} including {include}: status {run.returncode}, {said!r}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
