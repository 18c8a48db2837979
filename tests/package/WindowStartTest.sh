#!/usr/bin/env bash
# How the window's program starts from a shell: an unknown option or a
# stray argument is a usage error (status 1, the usage line) and opens no
# window; without a display, or with one that cannot be opened, it says so
# in one line, naming kestrel-cli, and ends with status 1; Qt's own options
# are taken. A program that opens its window instead is ended by timeout
# (status 124).
#
# Usage: WindowStartTest.sh KESTREL
set -uo pipefail
kestrel=$1
failures=0
no_display="kestrel: needs a display (an X server or Wayland); kestrel-cli does the same without one"

# status | standard error, exactly | environment | arguments
cases=(
  "1|kestrel: unknown option --bogus
Usage: kestrel [--help] [--version]|QT_QPA_PLATFORM=offscreen|--bogus"
  "1|kestrel: unexpected argument router.lan
Usage: kestrel [--help] [--version]|QT_QPA_PLATFORM=offscreen|router.lan"
  "1|kestrel: -display needs a value
Usage: kestrel [--help] [--version]|QT_QPA_PLATFORM=offscreen|-display"
  "1|$no_display|-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM|"
  "1|$no_display|-u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:193|"
  "1|$no_display|-u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb|"
  "124|*|QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$(mktemp -d)|-style fusion -reverse"
)
for row in "${cases[@]}"; do
  IFS='|' read -r -d '' status expected environment arguments <<<"$row"
  arguments=${arguments%$'\n'}
  # shellcheck disable=SC2086 # the environment and the arguments are split on spaces
  shown=$(env $environment timeout 3 "$kestrel" $arguments 2>&1 >/dev/null)
  got=$?
  if [ "$got" != "$status" ]; then
    echo "FAIL: kestrel $arguments ($environment): status $got, expected $status" >&2
    failures=$((failures + 1))
  elif [ "$expected" != "*" ] && [ "$shown" != "$expected" ]; then
    echo "FAIL: kestrel $arguments ($environment) said:
$shown" >&2
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "${#cases[@]} start-ups, each with its status and message"
