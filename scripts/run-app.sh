#!/usr/bin/env bash
# Installs what is missing, builds Velka and starts it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" -DVELKA_BUILD_TESTS=OFF -DVELKA_BUILD_BENCH=OFF
exec "${VELKA_BUILD_DIR:-$root/build}/src/app/velka"
