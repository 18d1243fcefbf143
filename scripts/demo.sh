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

# Batch mode samples every step and sub-volume into point-object files: one
# transfer function over the first value kind (nid, 0 to 209 on the 7 x 6 x 5
# nodes), a small window for few points. A transfer function is taken only
# with all eight of its keys.
cat >"$demo/run.param" <<'PARAMS'
RESOLUTION_WIDTH=40
RESOLUTION_HEIGHT=40
TF_RESOLUTION=2
TF_SYNTH=t1
TF_NAME1_VAR_C=q1
TF_NAME1_MIN_C=0
TF_NAME1_MAX_C=209
TF_NAME1_VAR_O=q1
TF_NAME1_MIN_O=0
TF_NAME1_MAX_O=209
TF_NAME1_TABLE_C=0,0,255,255,0,0
TF_NAME1_TABLE_O=1.0,1.0
PARAMS
mkdir -p "$demo/particles"
echo "Sampling it with dravo_server -B (batch mode)..."
if ! (cd "$demo" && "$root/build/demo/server/dravo_server" -B -vin out/example \
        -pout particles/example -pa run.param >server.log 2>server.err); then
  echo "dravo_server -B failed; its messages:" >&2
  cat "$demo/server.err" >&2
  exit 1
fi
echo "dravo_server -B wrote, per step and sub-volume, a point-object document and its"
echo "coordinate, colour and normal arrays, and the model box:"
ls -l "$demo/particles"
