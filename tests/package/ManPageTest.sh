#!/usr/bin/env bash
# Each manual page of man/ renders without a warning from groff, and every
# option that the built program's --help lists starts a paragraph of its own
# in the page (a tag at the left margin), not a line inside the paragraph of
# the option before it, as an option whose .TP is missing renders.
#
# Usage: ManPageTest.sh BUILD_DIR
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

declare -A programs=(
  [kestrel]=ui/qt/kestrel
  [kestrel-cli]=ui/cli/kestrel-cli
  [kestrel-routersim]=tools/routersim/kestrel-routersim
)
render() { # PAGE: plain text, 80 columns; groff's warnings to standard error
  LC_ALL=C.UTF-8 groff -k -man -Tutf8 -ww -rLL=80n -P-c -P-b -P-u "$1"
}
for page in "$source_dir"/man/*.1; do
  name=$(basename "$page" .1)
  warnings=$(render "$page" 2>&1 >/dev/null) || fail "$name: groff failed"
  [ -z "$warnings" ] || fail "$name: groff warns: $warnings"
  program="$build/${programs[$name]:-}"
  [ -x "$program" ] || { echo "$name: no built program, options not checked"; continue; }
  tags=$(render "$page" 2>/dev/null | sed -n 's/^       \(-[a-zA-Z], \)\{0,1\}\(--[a-z][a-z0-9-]*\).*/\2/p' | sort -u)
  # The options --help lists, each at the start of its line.
  listed=$(QT_QPA_PLATFORM=offscreen "$program" --help |
    sed -n 's/^ *\(-[a-zA-Z],\{0,1\} *\)\{0,1\}\(--[a-z][a-z0-9-]*\).*/\2/p' | sort -u)
  [ -n "$listed" ] || fail "$name: --help lists no option"
  for option in $listed; do
    grep -qx -- "$option" <<<"$tags" || fail "$name: $option has no paragraph of its own"
  done
done
[ "$failures" -eq 0 ] || exit 1
echo "every manual page renders without a warning, each option in a paragraph of its own"
