#!/usr/bin/env bash
# kestrel-routersim's exit statuses, as its manual page lists them: 0 for
# --help and --version, 1 for every usage error (not CLI11's own codes), 2
# when it cannot listen. 192.0.2.1 (TEST-NET-1) is on no interface here, so
# binding it fails without a packet sent.
#
# Usage: RoutersimExitTest.sh KESTREL_ROUTERSIM VERSION
set -uo pipefail
routersim=$1
version=$2
failures=0

# status | what standard output starts with ('' for anything) | arguments
cases=(
  "0|kestrel-routersim $version|--version"
  "0||--help"
  "1||--bogus"
  "1||--charset klingon"
  "1||--listen"
  "1||--listen 127.0.0.1"
  "1||--listen 127.0.0.1:23x"
  "1||--line-delay-ms"
  "1||stray-argument"
  "2||--listen 192.0.2.1:2323"
)
for row in "${cases[@]}"; do
  IFS='|' read -r status output arguments <<<"$row"
  # shellcheck disable=SC2086 # the arguments are split on spaces
  shown=$(timeout 10 "$routersim" $arguments 2>/dev/null)
  got=$?
  if [ "$got" != "$status" ]; then
    echo "FAIL: kestrel-routersim $arguments: status $got, expected $status" >&2
    failures=$((failures + 1))
  elif [[ "$shown" != "$output"* ]]; then
    echo "FAIL: kestrel-routersim $arguments printed: $shown" >&2
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "${#cases[@]} command lines, each with its status"
