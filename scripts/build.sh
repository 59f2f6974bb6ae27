#!/usr/bin/env bash
# Configures and builds Velka into ./build (or $VELKA_BUILD_DIR).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELKA_BUILD_DIR:-$root/build}"
jobs="${VELKA_JOBS:-$(nproc)}"
# The compiler cache sees the paths under this checkout relative to it and leaves the build
# folder's own path out, so a clone in another folder (a CI run) reuses what this machine built.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
# Files compiled against a precompiled header are cached only with these: the header is rebuilt
# by every build and is then newer than the sources, and its macros are not seen by the cache.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j "$jobs"
