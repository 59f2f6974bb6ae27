#!/usr/bin/env bash
# Installs what is missing, builds Velka with its tests and runs the whole suite.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" -DVELKA_BUILD_TESTS=ON -DVELKA_BUILD_BENCH=ON -DVELKA_WARNINGS_AS_ERRORS=ON
cd "${VELKA_BUILD_DIR:-$root/build}"
ctest --output-on-failure -j "${VELKA_JOBS:-$(nproc)}" --timeout 300
