#!/usr/bin/env bash
# Builds the Debian packages of debian/ with `dpkg-buildpackage -us -uc -b`
# and moves them, their -dbgsym packages and the .buildinfo and .changes
# files into OUT_DIR (build/ by default). dpkg-buildpackage writes its results
# beside the source folder and its build files inside it, so it works on a
# copy of the sources (as they are now, committed or not) in a temporary
# folder, and nothing outside the repository is touched. With --source the
# source package (.dsc and .tar.xz) is built as well, by the same command
# without -b.
#
# Usage: build-deb.sh [--source] [OUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
options=(-us -uc -b)
if [ "${1:-}" = --source ]; then
  options=(-us -uc)
  shift
fi
mkdir -p "${1:-build}"
out=$(cd "${1:-build}" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
source_dir="$work/kestrel-$(dpkg-parsechangelog -S Version)"
mkdir "$source_dir"

# The files git knows of or would add; without git, everything but the build
# folders.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do
      if [ -e "$file" ]; then printf '%s\0' "$file"; fi
    done |
    tar -c --null -T - | tar -x -C "$source_dir"
else
  tar -c --exclude='./build*' --exclude=./dist --exclude=./.git . | tar -x -C "$source_dir"
fi

if [[ " ${DEB_BUILD_OPTIONS:-} " != *" parallel="* ]]; then
  export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=${KESTREL_JOBS:-$(nproc)}"
fi
(cd "$source_dir" && dpkg-buildpackage "${options[@]}")

shopt -s nullglob
results=("$work"/*.deb "$work"/*.buildinfo "$work"/*.changes "$work"/*.dsc "$work"/*.tar.*)
mv -f "${results[@]}" "$out/"
for file in "${results[@]}"; do
  echo "$out/$(basename "$file")"
done
