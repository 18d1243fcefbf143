#!/usr/bin/env bash
# Times whole conversions by dravo_filter of a generated UCD binary model
# against reading its input once and writing as many output bytes once, in
# the same directory with a warm cache.
#   bench/filter_convert_bench.sh BUILD_DIR [NX NY NZ]   (default 160^3 cells)
# Prints, per file type, the conversion time, the baseline time and their
# ratio.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
nx=${2:-160} ny=${3:-160} nz=${4:-160}
filter="$build/filter/dravo_filter"
work=$(mktemp -d "${TMPDIR:-/tmp}/filter_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
/usr/bin/python3 "$root/scripts/make_example_model.py" . --cells "$nx" "$ny" "$nz" --steps 4 >/dev/null
rm -f model_.npz
now() { date +%s.%N; }
input_bytes=$(cat model_*.bin | wc -c)
echo "model: ${nx}x${ny}x${nz} hexahedra, 4 steps, 5 kinds, n_layer 4; input $input_bytes bytes"
for type in 0 1 2; do
  rm -rf out && mkdir out
  printf 'in_dir=.\nin_prefix=model_\nin_suffix=.bin\nformat=%%05d\nstart_step=1\nend_step=4\nn_layer=4\nfile_type=%d\nout_dir=out\nout_prefix=b\n' "$type" >p.txt
  cat model_*.bin >/dev/null
  t0=$(now)
  "$filter" p.txt
  t1=$(now)
  output_bytes=$(cat out/* | wc -c)
  files=$(ls out | wc -l)
  rm -rf out && mkdir out
  cat model_*.bin >/dev/null
  t2=$(now)
  cat model_*.bin >/dev/null
  head -c "$output_bytes" /dev/zero >out/baseline.dat
  t3=$(now)
  rm -rf out
  awk -v t="$type" -v t0="$t0" -v t1="$t1" -v t2="$t2" -v t3="$t3" -v o="$output_bytes" -v f="$files" \
      'BEGIN { c = t1 - t0; b = t3 - t2;
               printf "file type %d: %d files, %d bytes; conversion %.3f s, read+write baseline %.3f s, ratio %.2f\n", t, f, o, c, b, c / b }'
done
