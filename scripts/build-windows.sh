#!/usr/bin/env bash
# Configures and builds the Windows programs and their tests in
# build-windows/, cross-compiled with mingw-w64 (cmake/mingw-w64.cmake).
# Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${KESTREL_JOBS:-$(nproc)}
cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_WERROR=ON >/dev/null
cmake --build build-windows -j "$jobs"
