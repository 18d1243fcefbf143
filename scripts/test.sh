#!/usr/bin/env bash
# Installs what is needed, runs the fuzz targets (built by clang) for a bounded
# number of inputs each, then builds and runs every test twice: a normal build
# and one under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh

jobs=${JOBS:-$(nproc)}
export OMPI_MCA_rmaps_base_oversubscribe=1
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0

status=0
echo "== layers"
if ! /usr/bin/python3 scripts/check_layers.py; then
  status=1
fi
# The fuzz targets run first, so that the test runner's summary closes the output.
echo "== fuzz build"
fuzz=build/fuzz
if [ ! -f "$fuzz/CMakeCache.txt" ]; then
  generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVI_FUZZ=ON -DORVI_BUILD_TESTS=OFF -DORVI_BUILD_BENCH=OFF >/dev/null
fi
# Target and number of inputs; each run also stops after 60 seconds. A target
# with fuzz/<target>.dict gets that dictionary.
fuzz_runs=(request_unpack_fuzz:500000 pfi_load_fuzz:50000 ucdbin_read_fuzz:10000 ucdinp_read_fuzz:10000 stl_read_fuzz:10000
           filter_param_fuzz:20000)
cmake --build "$fuzz" -j "$jobs" --target "${fuzz_runs[@]%%:*}"
echo "== fuzz runs"
rm -rf "$fuzz/seeds" "$fuzz/corpus" "$fuzz/artifacts"
mkdir -p "$fuzz/artifacts"
/usr/bin/python3 fuzz/make_seeds.py "$fuzz/seeds"
for entry in "${fuzz_runs[@]}"; do
  name=${entry%%:*}
  mkdir -p "$fuzz/corpus/$name"
  dict=()
  [ -f "fuzz/$name.dict" ] && dict=(-dict="fuzz/$name.dict")
  if ! "$fuzz/fuzz/$name" "${dict[@]}" -runs="${entry#*:}" -max_total_time=60 -max_len=4096 -timeout=10 \
      -close_fd_mask=3 -verbosity=0 -artifact_prefix="$fuzz/artifacts/$name-" \
      "$fuzz/corpus/$name" "$fuzz/seeds/$name"; then
    echo "$name failed; its input is in $fuzz/artifacts"
    status=1
  else
    echo "$name: no failure"
  fi
done

for variant in release sanitize; do
  dir=build/$variant
  opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
  [ "$variant" = sanitize ] && opts+=(-DORVI_SANITIZE=ON -DORVI_BUILD_BENCH=OFF)
  echo "== $variant build"
  scripts/build.sh "$dir" "${opts[@]}"
  echo "== $variant tests"
  if ! ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600; then
    status=1
  fi
done

exit $status
