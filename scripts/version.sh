#!/usr/bin/env bash
# Prints Kestrel's version, as project() in the top-level CMakeLists.txt
# gives it: the one place the version is written.
set -euo pipefail
sed -n 's/^project(Kestrel VERSION \([0-9.]*\) .*/\1/p' "$(dirname "$0")/../CMakeLists.txt"
