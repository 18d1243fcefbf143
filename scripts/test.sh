#!/usr/bin/env bash
# Installs what building and testing need, runs the fuzz targets (built by
# clang) for a bounded number of inputs each, then builds and runs every test
# twice: a normal build and one under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh --test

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
generator=()
if [ ! -f "$fuzz/CMakeCache.txt" ] && command -v ninja >/dev/null; then
  generator=(-G Ninja)
fi
cmake -S "$root" -B "$fuzz" "${generator[@]}" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVI_FUZZ=ON -DORVI_BUILD_TESTS=OFF -DORVI_BUILD_BENCH=OFF \
  -DORVI_SANITIZE=OFF -DORVI_WERROR=ON >/dev/null
# Target, number of inputs, seconds and longest input of each run. The
# targets that read several files take them from one input, so they get
# longer inputs and a time bound instead of a count. A target with
# fuzz/<target>.dict gets that dictionary.
fuzz_runs=(request_unpack_fuzz:500000:60:4096 pfi_load_fuzz:50000:60:4096
  orviml_volume_fuzz:-1:12:16384 orviml_image_fuzz:-1:12:16384
  orviml_transfer_function_fuzz:-1:12:16384 avs_ucd_fuzz:-1:12:16384 avs_field_fuzz:-1:12:16384
  param_creator_fuzz:-1:12:16384 expression_fuzz:-1:12:4096 subvolume_fuzz:-1:12:16384
  ucdbin_read_fuzz:10000:60:4096 ucdinp_read_fuzz:10000:60:4096 stl_read_fuzz:10000:60:4096
  filter_param_fuzz:20000:60:4096 bmp_read_fuzz:5000:60:4096 pnm_read_fuzz:5000:60:4096
  tiff_read_fuzz:5000:60:4096 plot3d_record_fuzz:20000:60:4096 fld_header_fuzz:20000:60:4096)
cmake --build "$fuzz" -j "$jobs" --target "${fuzz_runs[@]%%:*}"
echo "== fuzz runs"
# The corpus stays between runs, so that local runs add to its coverage; a
# fresh checkout (CI) starts from the seeds.
rm -rf "$fuzz/seeds" "$fuzz/artifacts"
mkdir -p "$fuzz/artifacts"
/usr/bin/python3 fuzz/make_seeds.py "$fuzz/seeds"
fuzz/make_image_seeds.sh "$fuzz/seeds"
for entry in "${fuzz_runs[@]}"; do
  IFS=: read -r name runs seconds length <<<"$entry"
  mkdir -p "$fuzz/corpus/$name"
  dict=()
  [ -f "fuzz/$name.dict" ] && dict=(-dict="fuzz/$name.dict")
  # An allocation above 1 GiB is a failure: a count alone must not ask for it.
  if ! "$fuzz/fuzz/$name" "${dict[@]}" -runs="$runs" -max_total_time="$seconds" \
      -max_len="$length" -timeout=10 -malloc_limit_mb=1024 -close_fd_mask=3 -verbosity=0 \
      -artifact_prefix="$fuzz/artifacts/$name-" "$fuzz/corpus/$name" "$fuzz/seeds/$name"; then
    echo "$name failed; its input is in $fuzz/artifacts"
    status=1
  else
    echo "$name: no failure"
  fi
done

# The test trees are the tests' own (the demo builds in build/demo) and are
# configured with every option stated, whatever they held before.
for variant in release sanitize; do
  dir=build/$variant
  opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVI_BUILD_TESTS=ON -DORVI_WERROR=ON -DORVI_FUZZ=OFF)
  if [ "$variant" = sanitize ]; then
    opts+=(-DORVI_SANITIZE=ON -DORVI_BUILD_BENCH=OFF)
  else
    opts+=(-DORVI_SANITIZE=OFF -DORVI_BUILD_BENCH=ON)
  fi
  echo "== $variant build"
  scripts/build.sh "$dir" "${opts[@]}"
  echo "== $variant tests"
  if ! ctest --test-dir "$dir" -j "$jobs" --output-on-failure --no-tests=error --timeout 600; then
    status=1
  fi
done

exit $status
