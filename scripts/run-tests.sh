#!/usr/bin/env bash
# Builds and runs the whole suite twice: a normal build, then one with
# AddressSanitizer and UndefinedBehaviorSanitizer; then runs each fuzz target
# for 20 s from its seeds; then the Windows build, cross-compiled, with its
# suites run under Wine (the window tests on a virtual X screen). Stops at the
# first failure, so the output always ends with the summary of the run that
# decided.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${KESTREL_JOBS:-$(nproc)}

configure_and_build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DKESTREL_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

configure_and_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
configure_and_build build-asan -DCMAKE_BUILD_TYPE=Debug -DKESTREL_SANITIZE=ON
fuzz/run-fuzz.sh --build-only

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

echo "== normal build =="
scripts/in-netns.sh ctest --test-dir build --output-on-failure -j "$jobs"
echo "== sanitizer build =="
scripts/in-netns.sh ctest --test-dir build-asan --output-on-failure -j "$jobs"
echo "== fuzz targets, 20 s each from the seeds =="
fuzz/run-fuzz.sh --from-seeds 20

echo "== Windows build, under Wine =="
scripts/build-windows.sh
scripts/in-netns.sh ctest --test-dir build-windows --output-on-failure -j "$jobs"
