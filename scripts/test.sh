#!/usr/bin/env bash
# Installs what is needed, then builds and runs every test twice: a normal
# build and one under AddressSanitizer and UndefinedBehaviorSanitizer.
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
