#!/usr/bin/env bash
# Installs what is needed, builds the four programs and runs the main job on
# a small built-in example.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh
scripts/build.sh build/demo -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVI_BUILD_TESTS=OFF \
  -DORVI_BUILD_BENCH=OFF -DORVI_SANITIZE=OFF -DORVI_WERROR=OFF

filter=build/demo/filter/dravo_filter
if [ ! -x "$filter" ]; then
  echo "dravo_filter was not built; nothing to run." >&2
  exit 1
fi

# A small AVS UCD binary model: 6 x 5 x 4 hexahedra, three steps, node
# fields nid and vel, element field rho.
demo=build/demo-run
rm -rf "$demo"
mkdir -p "$demo/out"
/usr/bin/python3 scripts/make_example_model.py "$demo" >/dev/null
cat >"$demo/p.txt" <<'PARAMS'
in_dir=.
in_prefix=model_
in_suffix=.bin
format=%05d
start_step=1
end_step=3
n_layer=1
file_type=1
file_number=2
out_dir=out
out_prefix=example
PARAMS
echo "Converting $demo/model_0000{1,2,3}.bin with dravo_filter (8 sub-volumes in 2 grouped files)..."
if ! (cd "$demo" && "$root/$filter" p.txt); then
  echo "dravo_filter failed; its messages:" >&2
  cat "$demo"/dravo_filter.err.* >&2 || true
  exit 1
fi
echo "dravo_filter wrote:"
ls -l "$demo/out"
echo "Index $demo/out/example.pfi; log $demo/dravo_filter.log.0000."
echo "Sampling it into particle files with dravo_server -B (batch mode) comes with"
echo "the server's batch mode, which is not part of this build yet."
