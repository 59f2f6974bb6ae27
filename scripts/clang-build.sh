#!/usr/bin/env bash
# Builds Velka's libraries and tests with clang in build-clang/ (or $VELKA_CLANG_BUILD_DIR) and
# runs the test suite there: the project must build with clang as well as with GCC. Warnings
# are not errors here (clang warns about things GCC does not).
#
#   scripts/clang-build.sh [extra cmake arguments]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELKA_CLANG_BUILD_DIR:-$root/build-clang}"
jobs="${VELKA_JOBS:-4}"

if ! command -v clang++ >/dev/null; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends clang
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=OFF \
  -DVELKA_BUILD_TESTS=ON -DVELKA_BUILD_BENCH=ON "$@" >/dev/null
cmake --build "$build" -j "$jobs"
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 300
