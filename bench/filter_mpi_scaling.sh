#!/usr/bin/env bash
# Times whole conversions by dravo_filter_mpi of a generated UCD binary
# model at 1, 2, 4 and 8 ranks with the steps shared (mpi_div 2), for file
# types 1 and 2, side by side with dravo_filter, one OpenMP thread per
# process so that the ranks are the only parallelism.
#   bench/filter_mpi_scaling.sh BUILD_DIR [NX NY NZ [STEPS]]   (default 160^3 cells and 4 steps, the model of filter_convert_bench.sh)
# Prints the load average, then per file type and rank count the wall time,
# its ratio to the 1-rank time and whether the outputs equal dravo_filter's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
nx=${2:-160} ny=${3:-160} nz=${4:-160} steps=${5:-4}
serial="$build/filter/dravo_filter"
mpi="$build/filter/dravo_filter_mpi"
mpiexec=${MPIEXEC:-mpiexec}
work=$(mktemp -d "${TMPDIR:-/tmp}/filter_mpi_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
/usr/bin/python3 "$root/scripts/make_example_model.py" . --cells "$nx" "$ny" "$nz" --steps "$steps" >/dev/null
rm -f model_.npz

now() { date +%s.%N; }
echo "model: ${nx}x${ny}x${nz} hexahedra, $steps steps, 5 kinds, n_layer 4, mpi_div 2"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
export OMP_NUM_THREADS=1
for type in 1 2; do
  printf 'in_dir=..\nin_prefix=model_\nin_suffix=.bin\nformat=%%05d\nstart_step=1\nend_step=%d\nn_layer=4\nfile_type=%d\nout_dir=out\nout_prefix=b\nmpi_div=2\n' \
    "$steps" "$type" >p.txt
  rm -rf serial && mkdir -p serial/out && cp p.txt serial/
  cat model_*.bin >/dev/null
  t0=$(now)
  (cd serial && "$serial" p.txt)
  t1=$(now)
  awk -v t="$type" -v a="$t0" -v b="$t1" 'BEGIN { printf "file type %d: dravo_filter      %7.3f s\n", t, b - a }'
  base=""
  for np in 1 2 4 8; do
    rm -rf run && mkdir -p run/out && cp p.txt run/
    cat model_*.bin >/dev/null
    t0=$(now)
    (cd run && "$mpiexec" -n "$np" --allow-run-as-root --oversubscribe "$mpi" p.txt >/dev/null)
    t1=$(now)
    same=$(diff -r -q serial/out run/out >/dev/null && echo "identical" || echo "DIFFERENT")
    base=${base:-$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')}
    awk -v t="$type" -v n="$np" -v a="$t0" -v b="$t1" -v base="$base" -v s="$same" \
      'BEGIN { w = b - a; printf "file type %d: %d rank%s          %7.3f s  %.2f x the 1-rank time  output %s\n", t, n, n == 1 ? " " : "s", w, w / base, s }'
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
