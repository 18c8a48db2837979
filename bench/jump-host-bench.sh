#!/usr/bin/env bash
# Figures for the README: a job through an SSH jump host (--via) against a
# direct one, and batches through one jump host with the run's shared
# control master against one SSH connection per router. Debian's sshd is the
# jump host, started here on loopback with keys, known_hosts and an ssh
# configuration of its own (the user's ~/.ssh is not read: a small "ssh"
# first in PATH adds -F); the routers are kestrel-routersim, answering each
# line 50 ms after it is read. Runs itself in a private network namespace.
#
#   bench/jump-host-bench.sh [BUILD_DIR] [ROUTER_COUNTS...]   (default: build 100 1000)
set -uo pipefail
if [ -z "${KESTREL_IN_NETNS:-}" ]; then
  flags=-rn
  [ "$(id -u)" = 0 ] && flags=-n
  exec env KESTREL_IN_NETNS=1 unshare $flags "$0" "$@"
fi
ip link set lo up
build=$(realpath "${1:-build}")
shift || true
counts=("${@:-100 1000}")
[ $# -eq 0 ] && counts=(100 1000)
cli=$build/ui/cli/kestrel-cli
sim=$build/tools/routersim/kestrel-routersim
dir=$(mktemp -d)
trap 'kill $sshd_pid 2>/dev/null; wait; rm -rf "$dir"' EXIT

ssh-keygen -q -t ed25519 -N '' -f "$dir/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$dir/client_key"
cp "$dir/client_key.pub" "$dir/authorized_keys"
jump=127.0.0.9:2222
cat >"$dir/sshd_config" <<EOC
ListenAddress $jump
HostKey $dir/host_key
AuthorizedKeysFile $dir/authorized_keys
PidFile none
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
StrictModes no
PermitRootLogin prohibit-password
LogLevel VERBOSE
MaxSessions 2000
MaxStartups 2000
EOC
echo "[127.0.0.9]:2222 $(cat "$dir/host_key.pub")" >"$dir/known_hosts"
cat >"$dir/ssh_config" <<EOC
Host *
  IdentityFile $dir/client_key
  IdentitiesOnly yes
  IdentityAgent none
  UserKnownHostsFile $dir/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
EOC
mkdir "$dir/bin"
printf '#!/bin/sh\nexec /usr/bin/ssh -F %s "$@"\n' "$dir/ssh_config" >"$dir/bin/ssh"
chmod +x "$dir/bin/ssh"
export PATH=$dir/bin:$PATH
/usr/sbin/sshd -D -e -f "$dir/sshd_config" 2>"$dir/sshd.log" &
sshd_pid=$!
printf 'demo-login\ndemo-admin\n' >"$dir/passwords"
chmod 600 "$dir/passwords"
sleep 0.5

handshakes() { grep -c 'Accepted publickey' "$dir/sshd.log"; }
seconds() { # command...: prints the wall time in seconds
  local start end
  start=$(date +%s.%N)
  "$@" >"$dir/out" 2>"$dir/err"
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l | xargs printf '%.2f'
}

# One job, ten times each way.
"$sim" --listen 127.0.1.1:23 --line-delay-ms 50 >/dev/null &
sim_pid=$!
sleep 0.3
one=(--address 127.0.1.1 --httpd on --upnp off --password-file "$dir/passwords")
for way in direct via; do
  extra=()
  [ $way = via ] && extra=(--via $jump)
  total=0
  for _ in $(seq 10); do
    total=$(echo "$total + $(seconds "$cli" "${one[@]}" "${extra[@]}")" | bc -l)
  done
  printf 'one job, %-6s: %.2f s on average of 10\n' $way "$(echo "$total / 10" | bc -l)"
done
kill $sim_pid
wait $sim_pid 2>/dev/null

for n in "${counts[@]}"; do
  listen=()
  echo "address,httpd,upnp" >"$dir/inventory.csv"
  for i in $(seq 0 $((n - 1))); do
    address=127.0.$((10 + i / 250)).$((i % 250 + 1))
    listen+=(--listen "$address:23")
    echo "$address,on,off" >>"$dir/inventory.csv"
  done
  "$sim" "${listen[@]}" --line-delay-ms 50 ${KESTREL_BENCH_KEEP:+--transcript "$KESTREL_BENCH_KEEP/t-{address}.json"} >/dev/null &
  sim_pid=$!
  sleep 1
  batch=(--inventory "$dir/inventory.csv" --password-file "$dir/passwords" --jobs 1000)
  t=$(seconds "$cli" "${batch[@]}")
  echo "$n routers, direct:              $t s, $(tail -1 "$dir/out")"
  before=$(handshakes)
  t=$(seconds "$cli" "${batch[@]}" --via $jump)
  echo "$n routers, --via (one master):  $t s, $(tail -1 "$dir/out"), $(($(handshakes) - before)) SSH handshakes"
  before=$(handshakes)
  t=$(seconds "$cli" "${batch[@]}" --proxy-command "ssh -o BatchMode=yes -p 2222 -W %h:%p 127.0.0.9")
  echo "$n routers, one ssh each:        $t s, $(tail -1 "$dir/out"), $(($(handshakes) - before)) SSH handshakes"
  [ -n "${KESTREL_BENCH_KEEP:-}" ] && cp "$dir/out" "$dir/sshd.log" "$KESTREL_BENCH_KEEP/"
  kill $sim_pid
  wait $sim_pid 2>/dev/null
done
