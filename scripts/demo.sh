#!/usr/bin/env bash
# Shows Kestrel doing its job against the router simulator: the simulator
# listens on 127.0.0.1 port 23 (in a private network namespace unless we are
# root and the port is free), and the dialog opens next to it. Without a
# display, kestrel-cli runs the same dialog headless instead. At the end the
# script prints what the simulated router saved. Ctrl+C or closing the
# dialog stops the simulator.
set -euo pipefail
self="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
cd "$(dirname "$self")/.."

build=${KESTREL_BUILD_DIR:-build}
simulator=$build/tools/routersim/kestrel-routersim
gui=$build/ui/qt/kestrel
cli=$build/ui/cli/kestrel-cli
address=127.0.0.1
port=23
login_password=demo-login
admin_password=demo-admin

port_in_use() {
  (exec 3<>"/dev/tcp/$address/$port") 2>/dev/null
}

# Runs this script again where it may bind the port.
enter_namespace() {
  if [ "$(id -u)" -eq 0 ] && ! port_in_use; then
    KESTREL_DEMO_INSIDE=1 exec "$self"
  fi
  if ! command -v unshare >/dev/null || ! command -v ip >/dev/null; then
    echo "demo: needs unshare (util-linux) and ip (iproute2) to run the simulator on port $port" >&2
    exit 1
  fi
  # shellcheck disable=SC2016 # $0 is expanded by the inner shell
  KESTREL_DEMO_INSIDE=1 exec unshare -rn bash -c 'ip link set lo up && exec "$0"' "$self"
}

has_display() {
  [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ] ||
    case "${QT_QPA_PLATFORM:-}" in offscreen | minimal | vnc*) true ;; *) false ;; esac
}

workdir=
simulator_pid=
interrupted=
stop_simulator() {
  if [ -n "$simulator_pid" ]; then
    kill "$simulator_pid" 2>/dev/null || true
    wait "$simulator_pid" 2>/dev/null || true
    simulator_pid=
  fi
}
cleanup() {
  stop_simulator
  [ -n "$workdir" ] && rm -rf "$workdir"
}

start_simulator() {
  workdir=$(mktemp -d)
  trap cleanup EXIT
  # Ctrl+C ends the dialog (or kestrel-cli); the script still reports what
  # the router saved, then stops the simulator.
  trap 'interrupted=1' INT
  trap 'exit 143' TERM
  "$simulator" --listen "$address:$port" --transcript "$workdir/transcript.jsonl" \
    >"$workdir/simulator.log" 2>&1 &
  simulator_pid=$!
  for _ in $(seq 50); do
    if port_in_use; then
      return
    fi
    if ! kill -0 "$simulator_pid" 2>/dev/null; then
      break
    fi
    sleep 0.1
  done
  echo "demo: the router simulator did not start:" >&2
  cat "$workdir/simulator.log" >&2
  exit 1
}

print_instructions() {
  cat <<TEXT
A simulated router's Telnet console listens on $address port $port.
Type these into Kestrel:
  IPアドレス           $address
  ログインパスワード   $login_password
  管理パスワード       $admin_password
TEXT
}

run_cli() {
  echo "Running kestrel-cli: httpd service off, upnp use off"
  printf '%s\n%s\n' "$login_password" "$admin_password" |
    "$cli" --address "$address" --httpd off --upnp off --password-file - 2>&1 || true
}

run_dialog() {
  if [ ! -x "$gui" ]; then
    echo
    echo "The dialog is not built (KESTREL_BUILD_GUI=OFF)."
    run_cli
    return
  fi
  if ! has_display; then
    echo
    echo "No display (DISPLAY and WAYLAND_DISPLAY are not set): the dialog cannot open."
    run_cli
    return
  fi
  echo
  echo "Opening the dialog. Choose ON or OFF, press 実行, and close the window to end."
  if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    # Qt keeps its sockets in the user's runtime folder and warns when there
    # is none (as for root in a plain console): give it a private one.
    export XDG_RUNTIME_DIR=$workdir/runtime
    mkdir -m 700 "$XDG_RUNTIME_DIR"
  fi
  local status=0
  "$gui" || status=$?
  # kestrel ends with 0 when its window is closed; anything else means Qt
  # could not open the window (a display that does not answer, say).
  if [ "$status" -ne 0 ] && [ -z "$interrupted" ]; then
    echo "The dialog could not open (exit status $status)."
    run_cli
  fi
}

# The simulator appends one JSON line per connection; the last one that
# reached "save" tells what the router keeps.
print_saved_state() {
  stop_simulator
  local saved
  saved=$(grep '"save"' "$workdir/transcript.jsonl" 2>/dev/null | tail -n 1 |
    sed -n 's/.*"saved":{\([^}]*\)}.*/\1/p') || true
  echo
  if [ -z "$saved" ]; then
    echo "The router saved nothing: no execution reached \"save\"."
    return
  fi
  local httpd=on upnp=on
  [[ $saved == *'"httpd":false'* ]] && httpd=off
  [[ $saved == *'"upnp":false'* ]] && upnp=off
  echo "The router saved: httpd service $httpd, upnp use $upnp"
}

for program in "$simulator" "$cli"; do
  if [ ! -x "$program" ]; then
    echo "demo: $program is missing; run 'make demo', which builds it" >&2
    exit 1
  fi
done

if [ -z "${KESTREL_DEMO_INSIDE:-}" ]; then
  enter_namespace
fi
start_simulator
print_instructions
run_dialog
print_saved_state
if [ -n "$interrupted" ]; then
  exit 130
fi
