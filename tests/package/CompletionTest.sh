#!/usr/bin/env bash
# The bash completion of res/completion/kestrel.bash, loaded by Debian's
# bash-completion as an interactive shell loads it, completes a few words of
# kestrel-cli and kestrel-routersim command lines: options, the choices of
# on/off and charset options, and file names.
#
# Usage: CompletionTest.sh BUILD_DIR
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-completion.XXXXXX")
trap 'rm -rf "$work"' EXIT
touch "$work/passwords" "$work/routers.csv"
export PATH="$build/ui/cli:$build/tools/routersim:$PATH"

if ! [ -f /usr/share/bash-completion/bash_completion ]; then
  echo "skipped: bash-completion is not installed (scripts/deps.sh installs it)"
  exit 77
fi
# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion || exit 1
# shellcheck source=../../res/completion/kestrel.bash
source "$source_dir/res/completion/kestrel.bash"

# What the completion offers for a command line, the cursor at its end.
complete_line() {
  read -r -a COMP_WORDS <<<"$1"
  [[ $1 == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$1
  COMP_POINT=${#1}
  COMPREPLY=()
  _kestrel "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

failures=0
# command line | what it completes to
cases=(
  "kestrel-cli --ht|--httpd"
  "kestrel-cli --httpd |off on"
  "kestrel-cli --upnp o|off on"
  "kestrel-cli --address 192.0.2.1 --pass|--password-file"
  "kestrel-cli --password-file $work/pa|$work/passwords"
  "kestrel-cli --inventory $work/r|$work/routers.csv"
  "kestrel-cli --port |"
  "kestrel-cli --ver|--version"
  "kestrel-routersim --charset |ascii eucjp sjis"
  "kestrel-routersim --charset s|sjis"
  "kestrel-routersim --echo crl|crlf"
  "kestrel-routersim --transcript $work/pa|$work/passwords"
  "kestrel-routersim --hostname |"
  "kestrel-routersim --lis|--listen"
)
for row in "${cases[@]}"; do
  line=${row%|*}
  expected=${row##*|}
  got=$(complete_line "$line")
  if [ "$got" != "$expected" ]; then
    echo "FAIL: '$line' completes to '$got', expected '$expected'" >&2
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "${#cases[@]} command lines complete as expected"
