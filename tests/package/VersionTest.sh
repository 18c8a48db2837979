#!/usr/bin/env bash
# Every place that names Kestrel's version names the one of the top-level
# CMakeLists.txt: the Debian changelog, the release notes, the Ansible
# collection and its changelog, the AppStream release list, the manual
# pages, the Windows zip's README, and what the built programs print for
# --version.
#
# Usage: VersionTest.sh BUILD_DIR
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
version=$("$source_dir/scripts/version.sh")
collection="$source_dir/contrib/ansible/collections/ansible_collections/kestrel/router"

failures=0
expect() { # WHAT FOUND
  if [ "$2" != "$version" ]; then
    echo "FAIL: $1 says '$2', CMakeLists.txt $version" >&2
    failures=$((failures + 1))
  fi
}

[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "FAIL: no version in CMakeLists.txt" >&2; exit 1; }

debian=$(cd "$source_dir" && dpkg-parsechangelog -S Version)
expect "debian/changelog (upstream part)" "${debian%-*}"
expect "NEWS.md (newest release)" "$(sed -n 's/^## \([0-9.]*\) .*/\1/p' "$source_dir/NEWS.md" | head -1)"
expect "galaxy.yml" "$(sed -n 's/^version: *//p' "$collection/galaxy.yml")"
expect "changelogs/changelog.yaml (newest release)" \
  "$(sed -n 's/^  \([0-9][0-9.]*\):$/\1/p' "$collection/changelogs/changelog.yaml" | sort -V | tail -1)"
metainfo=$(find "$source_dir/res" -name '*.metainfo.xml' | head -1)
if [ -n "$metainfo" ]; then
  expect "$(basename "$metainfo") (first release)" \
    "$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -1)"
fi
for page in "$source_dir"/man/*.1; do
  expect "$(basename "$page") .TH" "$(sed -n 's/^\.TH .* "Kestrel \([^"]*\)" .*/\1/p' "$page")"
done
expect "res/win32/README.txt" "$(sed -n '1s/^Kestrel \([0-9.]*\) .*/\1/p' "$source_dir/res/win32/README.txt")"

for program in ui/cli/kestrel-cli ui/qt/kestrel tools/routersim/kestrel-routersim; do
  if [ -x "$build/$program" ]; then
    shown=$(QT_QPA_PLATFORM=offscreen "$build/$program" --version 2>&1) || true
    expect "$(basename "$program") --version" "${shown##* }"
  fi
done

[ "$failures" -eq 0 ] || exit 1
echo "every place names version $version"
