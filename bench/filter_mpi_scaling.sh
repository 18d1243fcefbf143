#!/usr/bin/env bash
# Times whole conversions by dravo_filter_mpi of a generated UCD binary
# model with the steps shared (mpi_div 2), for file types 1 and 2, at
# several ranks x OpenMP threads per rank, side by side with dravo_filter.
#   bench/filter_mpi_scaling.sh BUILD_DIR [NX NY NZ [STEPS]]   (default 160^3 cells and 4 steps, the model of filter_convert_bench.sh)
# Environment:
#   CONFIGS  ranks x threads to time (default "1x1 2x1 4x1 8x1 4x2 1x8")
#   TYPES    file types (default "1 2")
#   RUNS     rounds; every figure is the median over them (default 3)
#   BIND     how the ranks are placed (default "rankfile"; several may be
#            given, each timed in the same rounds):
#              rankfile  every rank bound to threads-many cpus of its own
#                        among those the script may use (a rankfile, as
#                        mpiexec would otherwise bind from cpu 0)
#              map       the reference's advice, as a user types it:
#                        --map-by slot:PE=T --bind-to core; mpiexec takes
#                        the cores from core 0 whatever taskset allows, so
#                        run it with those cores idle
#              same      every rank on the same mask (--bind-to none), as
#                        with OMP_PROC_BIND=close and no binding flags: every
#                        rank's threads on the first cores of the mask
# Pin it to idle cores:
#   flock /work/bench.lock taskset -c 7-14 bench/filter_mpi_scaling.sh build/release
# The binding advice against its two alternatives, on an idle machine:
#   BIND="rankfile map same" CONFIGS="4x2 1x8" bench/filter_mpi_scaling.sh build/release
# Prints the load average, then per file type and configuration the median
# wall time, its ratio to the 1 x 1 time and whether the outputs equal
# dravo_filter's, and the ratio of 4 x 2 to 1 x 8.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
nx=${2:-160} ny=${3:-160} nz=${4:-160} steps=${5:-4}
configs=${CONFIGS:-1x1 2x1 4x1 8x1 4x2 1x8}
types=${TYPES:-1 2}
runs=${RUNS:-3}
binds=${BIND:-rankfile}
serial="$build/filter/dravo_filter"
mpi="$build/filter/dravo_filter_mpi"
mpiexec=${MPIEXEC:-mpiexec}
export OMP_PLACES=cores OMP_PROC_BIND=close
work=$(mktemp -d "${TMPDIR:-/tmp}/filter_mpi_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
/usr/bin/python3 "$root/scripts/make_example_model.py" . --cells "$nx" "$ny" "$nz" --steps "$steps" >/dev/null
rm -f model_.npz

# The cpus this script may use, one a line.
taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' |
  awk -F- '{ if (NF == 1) print $1; else for (c = $1; c <= $2; c++) print c }' >cpus.txt
ncpus=$(wc -l <cpus.txt)
host=$(hostname)

# A rankfile giving rank r the cpus r*t .. r*t+t-1 of cpus.txt; false when
# they are too few.
rankfile() {
  local ranks=$1 threads=$2
  [ $((ranks * threads)) -le "$ncpus" ] || return 1
  awk -v n="$ranks" -v t="$threads" -v h="$host" '{ c[NR - 1] = $1 }
    END { for (r = 0; r < n; r++) { s = c[r * t]; for (i = 1; i < t; i++) s = s "," c[r * t + i];
          printf "rank %d=%s slot=%s\n", r, h, s } }' cpus.txt >"rankfile.$ranks.$threads"
}

now() { date +%s.%N; }
median() {
  sort -g "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

echo "model: ${nx}x${ny}x${nz} hexahedra, $steps steps, 5 kinds, n_layer 4, mpi_div 2"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg); cpus allowed: $(taskset -pc $$ | sed 's/.*: //')"
for type in $types; do
  printf 'in_dir=..\nin_prefix=model_\nin_suffix=.bin\nformat=%%05d\nstart_step=1\nend_step=%d\nn_layer=4\nfile_type=%d\nout_dir=out\nout_prefix=b\nmpi_div=2\n' \
    "$steps" "$type" >p.txt
  rm -f times.* same.*
  for ((round = 0; round < runs; round++)); do
    rm -rf serial && mkdir -p serial/out && cp p.txt serial/
    cat model_*.bin >/dev/null
    t0=$(now)
    (cd serial && OMP_NUM_THREADS=1 "$serial" p.txt)
    t1=$(now)
    awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }' >>times.serial
    for config in $configs; do
      for bind in $binds; do
        ranks=${config%x*} threads=${config#*x}
        rm -rf run && mkdir -p run/out && cp p.txt run/
        case $bind in
          rankfile)
            binding=(--bind-to none)
            if rankfile "$ranks" "$threads"; then
              binding=(--rankfile "$work/rankfile.$ranks.$threads")
            fi ;;
          map) binding=(--map-by "slot:PE=$threads" --bind-to core) ;;
          same) binding=(--bind-to none) ;;
          *) echo "unknown BIND $bind" >&2; exit 2 ;;
        esac
        cat model_*.bin >/dev/null
        t0=$(now)
        (cd run && OMP_NUM_THREADS=$threads "$mpiexec" -n "$ranks" --allow-run-as-root --oversubscribe \
           "${binding[@]}" -x OMP_NUM_THREADS -x OMP_PLACES -x OMP_PROC_BIND "$mpi" p.txt >/dev/null)
        t1=$(now)
        awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }' >>"times.$config.$bind"
        diff -r -q serial/out run/out >/dev/null && echo identical >>"same.$config.$bind" || echo DIFFERENT >>"same.$config.$bind"
      done
    done
  done
  printf 'file type %d: dravo_filter, 1 thread  %7.3f s\n' "$type" "$(median times.serial)"
  for bind in $binds; do
    base=""
    for config in $configs; do
      w=$(median "times.$config.$bind")
      base=${base:-$w}
      awk -v t="$type" -v c="$config" -v b="$bind" -v w="$w" -v base="$base" -v s="$(sort -u "same.$config.$bind" | tr '\n' ' ')" \
        'BEGIN { printf "file type %d: %-5s ranks x threads, %-8s %7.3f s  %.2f x the %s time  output %s\n", t, c, b, w, w / base, "'"${configs%% *}"'", s }'
    done
    if [ -f "times.4x2.$bind" ] && [ -f times.1x8.$bind ]; then
      awk -v t="$type" -v b="$bind" -v a="$(median "times.4x2.$bind")" -v c="$(median "times.1x8.$bind")" \
        'BEGIN { printf "file type %d, %s: 4 x 2 / 1 x 8 = %.2f\n", t, b, a / c }'
    fi
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
