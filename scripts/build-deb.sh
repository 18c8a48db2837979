#!/usr/bin/env bash
# Builds the Debian packages of debian/ with `dpkg-buildpackage -us -uc -b`
# and moves them, their -dbgsym packages and the .buildinfo and .changes
# files into OUT_DIR (build/ by default). With --source the source package
# is built as well (dpkg-buildpackage without -b): the .orig tarball of
# upstream's files, everything but debian/, and the .debian.tar.xz of
# debian/, as the 3.0 (quilt) format has it.
#
# dpkg-buildpackage writes its results beside the source folder and its
# build files inside it, so it works in a temporary folder, on the tree as
# git has it: the last commit with the changes to its files not yet
# committed (`git stash create`), without files git does not track. Outside
# a git checkout, the files of the folder but the build folders.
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
version=$(dpkg-parsechangelog -S Version)
released=$(dpkg-parsechangelog -S Timestamp)
upstream=${version%-*}
source_dir="$work/kestrel-$upstream"
mkdir "$source_dir"

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  tree=$(git stash create)
  git archive --format=tar "${tree:-HEAD}" | tar -x -C "$source_dir"
else
  tar -c --exclude='./build*' --exclude=./dist --exclude=./.git --exclude='./obj-*' . |
    tar -x -C "$source_dir"
fi
# The .orig tarball: the same files without debian/, with the files' times
# (the release's, from debian/changelog), owners and modes fixed, so that the same tree gives the same tarball.
(cd "$work" && find "kestrel-$upstream" -path "kestrel-$upstream/debian" -prune -o -print0 |
  LC_ALL=C sort -z |
  tar -c --null --no-recursion -T - --owner=0 --group=0 --numeric-owner \
    --mode=go-w --mtime="@$released" |
  xz -6 >"kestrel_$upstream.orig.tar.xz")

if [[ " ${DEB_BUILD_OPTIONS:-} " != *" parallel="* ]]; then
  export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=${KESTREL_JOBS:-$(nproc)}"
fi
(cd "$source_dir" && dpkg-buildpackage "${options[@]}")

shopt -s nullglob
results=("$work"/*.deb "$work"/*.buildinfo "$work"/*.changes "$work"/*.dsc "$work"/*.tar.*)
if [ "${options[*]}" = "-us -uc -b" ]; then
  results=("$work"/*.deb "$work"/*.buildinfo "$work"/*.changes)
fi
mv -f "${results[@]}" "$out/"
for file in "${results[@]}"; do
  echo "$out/$(basename "$file")"
done
