#!/usr/bin/env bash
# Runs a command where it may bind TCP port 23 on loopback addresses: directly
# as root, otherwise in a private user and network namespace with lo up.
set -euo pipefail
if [ "$(id -u)" -eq 0 ]; then
  exec "$@"
fi
exec unshare -rn bash -c 'ip link set lo up && exec "$@"' in-netns "$@"
