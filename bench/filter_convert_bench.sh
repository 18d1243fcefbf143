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
#   LAYERS   octree depth n_layer (default 4; 5 gives 32,768 sub-volumes)
#   RUNS     rounds; every figure is the median over them (default 3)
#   COMPARE  another dravo_filter (e.g. of main) timed in the same rounds,
#            right after this one, with its outputs compared byte for byte
#   RERUN    1: right after each conversion into an empty out/, time one
#            more into out/ as that conversion left it (a rerun replaces
#            every file); the ratio is the median of the rounds' ratios
#   TRACE    1: after the rounds, one more conversion per file type at the
#            last thread count under strace: its openat, close and pwrite64
#            calls (strace -f -c), and the most successful openings of any
#            one output file (strace -f -e trace=openat); again into the
#            full out/ with RERUN=1
# Within a round every measurement of a file type runs back to back, so the
# ratios pair runs made under the same conditions. Pin it to idle cores:
#   flock /work/bench.lock taskset -c 7-14 bench/filter_convert_bench.sh build/release
# The deep tree of 128^3 cells, its reruns and its system calls:
#   LAYERS=5 TYPES=1 THREADS=8 RUNS=5 RERUN=1 TRACE=1 flock /work/bench.lock \
#     taskset -c 7-14 bench/filter_convert_bench.sh build/release 128 128 128
# (OMP_PLACES=cores and OMP_PROC_BIND=close are set unless given.)
# Prints the load average, then per file type and thread count the median
# conversion time, the read+write baseline, their ratio, the speed-up over
# the first thread count and the largest resident set; the log of one run
# (each run starts a new one, the log being appended to).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
nx=${2:-160} ny=${3:-160} nz=${4:-160}
threads=${THREADS:-1 8}
types=${TYPES:-0 1 2}
layers=${LAYERS:-4}
runs=${RUNS:-3}
input=${INPUT:-binary}
steps=${STEPS:-4}
compare=${COMPARE:-}
rerun=${RERUN:-0}
trace=${TRACE:-0}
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
echo "model: ${nx}x${ny}x${nz} hexahedra, $steps steps, 5 kinds, n_layer $layers, UCD $input input of $input_bytes bytes"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg); cpus allowed: $(taskset -pc $$ | sed 's/.*: //')"
echo "descriptor limit: soft $(ulimit -Sn), hard $(ulimit -Hn)"

# Converts with filter $1 at $2 threads into out/ (emptied first unless
# $4 is "keep"); appends "seconds maxrss_kb" to the file $3.
convert() {
  if [ "${4:-}" != keep ]; then rm -rf out && mkdir out; fi
  rm -f dravo_filter.log.* dravo_filter.err.*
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

# Runs dravo_filter at $1 threads under strace (into out/ as it is when $2
# is "keep") and prints its counts.
traced() {
  if [ "${2:-}" != keep ]; then rm -rf out && mkdir out; fi
  rm -f dravo_filter.log.* dravo_filter.err.*
  OMP_NUM_THREADS=$1 strace -f -c -o calls.txt "$filter" p.txt
  local files=$(ls out | wc -l)
  # Columns: % time, seconds, usecs/call, calls, errors (when any), syscall.
  awk -v f="$files" '$NF ~ /^(openat|close|pwrite64|unlink|newfstatat)$/ {
      printf "%s %s%s, ", $NF, $4, NF == 6 ? " (" $5 " failed)" : "" }
    END { printf "for %d output files\n", f }' calls.txt
  if [ "${2:-}" != keep ]; then rm -rf out && mkdir out; fi
  OMP_NUM_THREADS=$1 strace -f -e trace=openat -o opens.txt "$filter" p.txt
  grep -v '= -1' opens.txt | grep -o '"out/[^"]*"' | sort | uniq -c | sort -rn |
    awk 'NR == 1 { most = $1; name = $2 } { n[$1]++ } END {
      printf "    successful openings of one output file: at most %d (%s);", most, name
      for (k in n) printf " %d file%s %d time%s", n[k], n[k] == 1 ? "" : "s", k, k == 1 ? "" : "s"
      printf "\n" }'
}

for type in $types; do
  printf "in_dir=.\\n$source_keys\\nstart_step=1\\nend_step=%d\\nn_layer=%d\\nfile_type=%d\\nout_dir=out\\nout_prefix=b\\n" \
    "$steps" "$layers" "$type" >p.txt
  rm -f times.* ratios.*
  output_bytes=0 files=0 same="" log_bytes=0
  for ((r = 0; r < runs; r++)); do
    for t in $threads; do
      convert "$filter" "$t" "times.this.$t"
      log_bytes=$(cat dravo_filter.log.* | wc -c)
      output_bytes=$(cat out/* | wc -c)
      files=$(ls out | wc -l)
      if [ "$rerun" = 1 ]; then
        convert "$filter" "$t" "times.rerun.$t" keep
        awk -v a="$(tail -n 1 "times.this.$t" | cut -d' ' -f1)" -v b="$(tail -n 1 "times.rerun.$t" | cut -d' ' -f1)" \
          'BEGIN { print b / a }' >>"ratios.rerun.$t"
      fi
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
  echo "file type $type: $files files, $output_bytes bytes, log $log_bytes bytes; read+write baseline $(printf %.3f "$base") s (median of $runs)"
  first=""
  for t in $threads; do
    c=$(median "times.this.$t")
    rss=$(median "times.this.$t" 2)
    first=${first:-$c}
    line=$(awk -v t="$t" -v c="$c" -v b="$base" -v f="$first" -v m="$rss" \
      'BEGIN { printf "  %2d thread%s: conversion %7.3f s, ratio %.2f, speed-up %.2f, max RSS %d MiB", t, t == 1 ? " " : "s", c, c / b, f / c, m / 1024 }')
    if [ "$rerun" = 1 ]; then
      line+=$(awk -v c="$(median "times.rerun.$t")" -v q="$(median "ratios.rerun.$t")" \
        'BEGIN { printf "; rerun into the full directory %7.3f s (x %.2f of the empty one)", c, q }')
    fi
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
  if [ "$trace" = 1 ]; then
    last=${threads##* }
    echo "  system calls at $last threads, into an empty directory: $(traced "$last")"
    if [ "$rerun" = 1 ]; then
      echo "  system calls at $last threads, into the full directory: $(traced "$last" keep)"
    fi
  fi
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
