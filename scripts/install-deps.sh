#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those missing.
#   scripts/install-deps.sh              what building and running need
#   scripts/install-deps.sh --test       also what only the tests, the fuzz
#                                        targets and the benchmarks use
#   scripts/install-deps.sh --list [--test]   prints the packages instead
set -euo pipefail

# Building and running the four programs: compilers and build tools (OpenMP
# comes with g++), MPI, NTL with GMP, dSFMT, TinyXML; python3 with numpy for
# the demo's model generator and the viewer client.
build_run=(
  cmake ninja-build g++ pkg-config
  libopenmpi-dev openmpi-bin
  libntl-dev libgmp-dev libdsfmt-dev libtinyxml-dev
  python3 python3-numpy
)
# Tests, fuzzing and benchmarks only: Google Test, Google Mock and Google
# Benchmark; the tools that write or check test fixtures (VTK, scipy, meshio,
# numpy-stl, gfortran, admesh, ImageMagick, netpbm, the libtiff tools,
# xmllint); strace and GNU time for the descriptor test and the benchmarks;
# clang for the fuzz targets, with its runtime (clang_runtime).
test_only=(
  libgtest-dev libgmock-dev libbenchmark-dev
  python3-vtk9 python3-scipy python3-meshio python3-stl
  gfortran admesh imagemagick netpbm libtiff-tools libxml2-utils strace time
  clang
)

test=0
list=0
for arg in "$@"; do
  case $arg in
    --test) test=1 ;;
    --list) list=1 ;;
    *) echo "usage: $0 [--test] [--list]" >&2; exit 2 ;;
  esac
done

# The compiler-rt package (libFuzzer and the sanitizer runtimes) of the clang
# that `clang` runs, or else of the one the clang package brings: named after
# its major version, in libclang-rt-N-dev or, in older releases,
# libclang-common-N-dev.
clang_runtime() {
  local major="" candidate
  if command -v clang >/dev/null; then
    major=$(clang --version | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -n 1)
  fi
  if [ -z "$major" ]; then
    major=$(apt-cache depends clang 2>/dev/null |
              sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -n 1)
  fi
  if [ -n "$major" ]; then
    for candidate in "libclang-rt-$major-dev" "libclang-common-$major-dev"; do
      if apt-cache show "$candidate" >/dev/null 2>&1; then
        echo "$candidate"
        return 0
      fi
    done
  fi
  echo "$0: no clang runtime package found for clang ${major:-(none)}" >&2
  return 1
}

wanted=("${build_run[@]}")
[ "$test" -eq 1 ] && wanted+=("${test_only[@]}")

if [ "$list" -eq 1 ]; then
  printf '%s\n' "${wanted[@]}"
  [ "$test" -eq 1 ] && clang_runtime
  exit 0
fi

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
updated=0
update_lists() {
  if [ "$updated" -eq 0 ]; then
    "${sudo_cmd[@]}" apt-get update -qq
    updated=1
  fi
}
install_missing() {
  local missing=() p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  update_lists
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
}

install_missing "${wanted[@]}"
# The runtime's name depends on the clang now installed; looking it up
# needs the package lists.
if [ "$test" -eq 1 ]; then
  if ! runtime=$(clang_runtime 2>/dev/null); then
    update_lists
    runtime=$(clang_runtime)
  fi
  install_missing "$runtime"
fi
