#!/usr/bin/env bash
# Times whole conversions by dravo_filter of a generated UCD model against
# reading its input once and writing as many output bytes once, in the same
# directory with a warm cache, at several OpenMP thread counts.
#   bench/filter_convert_bench.sh BUILD_DIR [NX NY NZ]   (default 160^3 cells)
# Environment:
#   INPUT    "binary" (default): one UCD binary file per step; "text": the
#            same model as one multi-step AVS UCD text file (model_.inp,
#            cycle type data, values exact in text; 128^3 cells and STEPS=1
#            make a text file of about 465 MB)
#   STEPS    steps of the model, all converted (default 4)
#   THREADS  thread counts to time (default "1 8")
#   TYPES    file types to convert (default "0 1 2")
#   RUNS     rounds; every figure is the median over them (default 3)
#   COMPARE  another dravo_filter (e.g. of main) timed in the same rounds,
#            right after this one, with its outputs compared byte for byte
# Within a round every measurement of a file type runs back to back, so the
# ratios pair runs made under the same conditions. Pin it to idle cores:
#   flock /work/bench.lock taskset -c 7-14 bench/filter_convert_bench.sh build/release
# (OMP_PLACES=cores and OMP_PROC_BIND=close are set unless given.)
# Prints the load average, then per file type and thread count the median
# conversion time, the read+write baseline, their ratio, the speed-up over
# the first thread count and the largest resident set.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
nx=${2:-160} ny=${3:-160} nz=${4:-160}
threads=${THREADS:-1 8}
types=${TYPES:-0 1 2}
runs=${RUNS:-3}
input=${INPUT:-binary}
steps=${STEPS:-4}
compare=${COMPARE:-}
export OMP_PLACES=${OMP_PLACES:-cores} OMP_PROC_BIND=${OMP_PROC_BIND:-close}
filter="$build/filter/dravo_filter"
work=$(mktemp -d "${TMPDIR:-/tmp}/filter_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
case $input in
  binary) make_inp=() ;;
  text) make_inp=(--inp) ;;
  *) echo "INPUT must be binary or text" >&2; exit 2 ;;
esac
/usr/bin/python3 "$root/scripts/make_example_model.py" . --cells "$nx" "$ny" "$nz" --steps "$steps" \
  "${make_inp[@]}" >/dev/null
rm -f model_.npz
if [ "$input" = text ]; then
  rm -f model_*.bin
  inputs=(model_.inp)
  source_keys="ucd_inp=model_.inp"
else
  inputs=(model_*.bin)
  source_keys='in_prefix=model_\nin_suffix=.bin\nformat=%%05d'
fi
now() { date +%s.%N; }
input_bytes=$(cat "${inputs[@]}" | wc -c)
echo "model: ${nx}x${ny}x${nz} hexahedra, $steps steps, 5 kinds, n_layer 4, UCD $input input of $input_bytes bytes"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg); cpus allowed: $(taskset -pc $$ | sed 's/.*: //')"

# Converts with filter $1 at $2 threads into out/; appends "seconds maxrss_kb"
# to the file $3.
convert() {
  rm -rf out && mkdir out
  cat "${inputs[@]}" >/dev/null
  local t0 t1
  t0=$(now)
  OMP_NUM_THREADS=$2 /usr/bin/time -f "%M" -o rss.txt "$1" p.txt
  t1=$(now)
  echo "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }') $(tail -n 1 rss.txt)" >>"$3"
}

# The median of the first column (or column $2) of file $1.
median() {
  sort -g -k"${2:-1},${2:-1}" "$1" | awk -v c="${2:-1}" '{ v[NR] = $c } END { print v[int((NR + 1) / 2)] }'
}

for type in $types; do
  printf "in_dir=.\\n$source_keys\\nstart_step=1\\nend_step=%d\\nn_layer=4\\nfile_type=%d\\nout_dir=out\\nout_prefix=b\\n" \
    "$steps" "$type" >p.txt
  rm -f times.*
  output_bytes=0 files=0 same=""
  for ((r = 0; r < runs; r++)); do
    for t in $threads; do
      convert "$filter" "$t" "times.this.$t"
      output_bytes=$(cat out/* | wc -c)
      files=$(ls out | wc -l)
      if [ -n "$compare" ]; then
        mv out out.this
        convert "$compare" "$t" "times.compare.$t"
        same=$(diff -r -q out.this out >/dev/null && echo "identical" || echo "DIFFERENT")
        rm -rf out.this
        echo "$same" >>same.txt
      fi
    done
    rm -rf out && mkdir out
    cat "${inputs[@]}" >/dev/null
    t2=$(now)
    cat "${inputs[@]}" >/dev/null
    head -c "$output_bytes" /dev/zero >out/baseline.dat
    t3=$(now)
    rm -rf out
    awk -v a="$t2" -v b="$t3" 'BEGIN { print b - a }' >>times.baseline
  done
  base=$(median times.baseline)
  echo "file type $type: $files files, $output_bytes bytes; read+write baseline $(printf %.3f "$base") s (median of $runs)"
  first=""
  for t in $threads; do
    c=$(median "times.this.$t")
    rss=$(median "times.this.$t" 2)
    first=${first:-$c}
    line=$(awk -v t="$t" -v c="$c" -v b="$base" -v f="$first" -v m="$rss" \
      'BEGIN { printf "  %2d thread%s: conversion %7.3f s, ratio %.2f, speed-up %.2f, max RSS %d MiB", t, t == 1 ? " " : "s", c, c / b, f / c, m / 1024 }')
    if [ -n "$compare" ]; then
      o=$(median "times.compare.$t")
      orss=$(median "times.compare.$t" 2)
      line+=$(awk -v c="$c" -v o="$o" -v m="$rss" -v om="$orss" \
        'BEGIN { printf "; compared %7.3f s (x %.2f), max RSS %d MiB (x %.2f)", o, c / o, om / 1024, m / om }')
      line+=", output $(sort -u same.txt | tr '\n' ' ')"
    fi
    echo "$line"
  done
  rm -f same.txt
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
