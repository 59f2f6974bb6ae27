#!/usr/bin/env bash
# Runs a fuzzing campaign on one of our fuzz targets (fuzz/Fuzz*.cpp).
#
#   scripts/fuzz.sh TARGET [SECONDS]     e.g. scripts/fuzz.sh whisper_tokenizer 300
#   scripts/fuzz.sh --list               the target names
#
# The libraries and the target are built with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/ (or $VELKA_FUZZ_BUILD_DIR), apart from the normal
# build. The campaign starts from the committed seeds (fuzz/corpus/TARGET) and keeps what it
# finds in build-fuzz/corpus/TARGET; a crashing, leaking or slow (over $VELKA_FUZZ_TIMEOUT s,
# default 1) input is written to build-fuzz/artifacts/TARGET/ and ends the run with a non-zero
# status. On a heavily loaded machine a longer limit avoids false alarms; re-run what it kept with
# `build-fuzz/fuzz/velka_fuzz_TARGET -timeout=1 -runs=0 build-fuzz/corpus/TARGET` afterwards.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELKA_FUZZ_BUILD_DIR:-$root/build-fuzz}"
jobs="${VELKA_JOBS:-4}"

targets() {
  sed -n 's/^velka_fuzz_target(\([a-z_0-9]*\) .*/\1/p' "$root/fuzz/CMakeLists.txt"
}

if [ "${1:-}" = "--list" ]; then
  targets
  exit 0
fi
if [ $# -lt 1 ] || ! targets | grep -qx "$1"; then
  echo "usage: $0 TARGET [SECONDS]   (targets: $(targets | tr '\n' ' '))" >&2
  exit 2
fi
target="$1"
seconds="${2:-300}"
timeout="${VELKA_FUZZ_TIMEOUT:-1}"

# The fuzzing toolchain is not needed by the normal build, so it is installed here.
missing=()
for p in clang libclang-rt-14-dev; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# All of UBSan but its function-type check: clang 14 cannot emit that check's data for the split
# parts of a coroutine ("Cannot represent a difference across sections"). Reports stay
# recoverable so the few known ones in system libraries (fuzz/ubsan-suppressions.txt) can be
# suppressed; halt_on_error below still stops the run at any other.
sanitizers="-fsanitize=address,undefined -fno-sanitize=function -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$sanitizers -fsanitize=fuzzer-no-link" \
  -DCMAKE_CXX_FLAGS="$sanitizers -fsanitize=fuzzer-no-link" \
  -DCMAKE_EXE_LINKER_FLAGS="$sanitizers" \
  -DVELKA_BUILD_TESTS=OFF -DVELKA_BUILD_BENCH=OFF -DVELKA_BUILD_FUZZ=ON -DVELKA_FUZZ_ENGINE=libfuzzer >/dev/null
cmake --build "$build" -j "$jobs" --target "velka_fuzz_$target"

corpus="$build/corpus/$target"
artifacts="$build/artifacts/$target"
mkdir -p "$corpus" "$artifacts"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:suppressions=$root/fuzz/ubsan-suppressions.txt}"
export QT_QPA_PLATFORM=offscreen
echo "[fuzz] $target for ${seconds}s; corpus $corpus; artifacts $artifacts"
exec "$build/fuzz/velka_fuzz_$target" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 \
  -malloc_limit_mb=1024 -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "$root/fuzz/corpus/$target"
