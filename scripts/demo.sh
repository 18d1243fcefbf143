#!/usr/bin/env bash
# The main job on a built-in example: installs what building and running need,
# builds the four programs in build/demo, converts a small generated AVS UCD
# binary model with dravo_filter (examples/ucd_binary.txt), samples it with
# dravo_server -B (examples/batch.param) in build/demo-run and ends with a
# summary of what it made and how to serve the data set to a viewer.
#   scripts/demo.sh [--programs BUILD_DIR] [--run-dir DIR]
# --programs takes the programs of a tree already built (nothing is installed
# or built); --run-dir runs in DIR, which must be new or empty, instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

build=build/demo
run=build/demo-run
own_build=1
while [ $# -gt 0 ]; do
  case $1 in
    --programs) build=${2:?--programs needs a build directory}; own_build=0; shift 2 ;;
    --run-dir) run=${2:?--run-dir needs a directory}; shift 2 ;;
    *) echo "usage: $0 [--programs BUILD_DIR] [--run-dir DIR]" >&2; exit 2 ;;
  esac
done

if [ "$own_build" -eq 1 ]; then
  scripts/install-deps.sh
  scripts/build.sh "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVI_BUILD_TESTS=OFF \
    -DORVI_BUILD_BENCH=OFF -DORVI_SANITIZE=OFF -DORVI_WERROR=OFF
fi
build=$(cd "$build" && pwd)
programs=("$build/filter/dravo_filter" "$build/filter/dravo_filter_mpi"
          "$build/server/dravo_server" "$build/server/dravo_server_mpi")
for program in "${programs[@]}"; do
  if [ ! -x "$program" ]; then
    echo "$program was not built; nothing to run." >&2
    exit 1
  fi
done
filter=${programs[0]}
server=${programs[2]}

# The default run directory is the demo's own; another one must hold nothing.
if [ "$run" = build/demo-run ]; then
  rm -rf "$run"
elif [ -e "$run" ] && [ -n "$(ls -A "$run")" ]; then
  echo "$run is not empty; give a new or empty directory." >&2
  exit 1
fi
mkdir -p "$run/input" "$run/output" "$run/particles"
run=$(cd "$run" && pwd)

# A small AVS UCD binary model: 6 x 5 x 4 hexahedra, three steps, node
# components nid and vel, element component rho (5 value kinds, q1 to q5).
/usr/bin/python3 -B scripts/make_example_model.py "$run/input" >/dev/null
rm -f "$run/input/model_.npz"
echo "Converting $run/input/model_0000{1,2,3}.bin with dravo_filter examples/ucd_binary.txt..."
if ! (cd "$run" && "$filter" "$root/examples/ucd_binary.txt" >filter.out 2>&1); then
  echo "dravo_filter failed; its messages:" >&2
  cat "$run"/filter.out "$run"/dravo_filter.err.* >&2 || true
  exit 1
fi
echo "Sampling it with dravo_server -B -pa examples/batch.param..."
if ! (cd "$run" && "$server" -B -vin output/ucd_binary -pout particles/ucd_binary \
        -pa "$root/examples/batch.param" >server-batch.out 2>&1); then
  echo "dravo_server -B failed; its messages:" >&2
  tail -n 20 "$run/server-batch.out" >&2
  exit 1
fi

# The index header: ..., start step, end step, sub-volumes (int32 6 to 8).
read -r -a header <<<"$(od -An -v -t d4 -N 36 "$run/output/ucd_binary.pfi" | tr "\n" " ")"
steps=$((header[7] - header[6] + 1))
sets=$(find "$run/particles" -name '*.orviml' | wc -l)
bytes=$(find "$run/particles" -name '*_coords.dat' -printf '%s\n' | awk '{s += $1} END {print s + 0}')
cat <<SUMMARY

Summary
  Programs:  $filter, ${programs[1]}
             $server, ${programs[3]}
  Converted: $run/output/ucd_binary.pfi, $steps steps of ${header[8]} sub-volumes
             (log $run/dravo_filter.log.0000)
  Particles: $((bytes / 12)) in $sets point-object file sets in $run/particles
             (ucd_binary_SSSSS_KKKKKKK_0000008.orviml, _coords.dat, _colors.dat, _normals.dat)
  Serve the same data set to a viewer, then fetch the particles of step 2 from it
  (written to $run/ucd_binary_00002.npz and .ply) and stop the server:
    cd $run && $server -p 60000 >server.out 2>&1 &
    $root/tests/server/viewer_client.py --port 60000 --step 2 --shutdown --out $run/ucd_binary_00002 $run/output/ucd_binary
SUMMARY
