#!/usr/bin/env bash
# Benchmarks of the Windows build under Wine, on a virtual X screen:
#   - kestrel.exe's start-up to the first painted dialog: in process (from
#     the process's creation, bench/win32/StartupBench.cpp) and from the
#     launch of Wine to the program's end;
#   - kestrel-cli.exe, one whole job against the router simulator (the Linux
#     program, beside Wine): wall-clock per job, median of the runs.
# Run after scripts/build-windows.sh and a Linux build (build/).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-10}
wine=scripts/wine-run.sh
# The prefix of the window tests, whose session has its desktop on a screen.
export WINEPREFIX=${WINEPREFIX:-$PWD/build-windows/wineprefix-screen}
simulator=build/tools/routersim/kestrel-routersim
address=127.0.77.7

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# A warm Wine (its server and background programs running), as for a user
# who has started a program before.
$wine cmd.exe /c exit >/dev/null 2>&1

echo "== kestrel.exe start-up (Xvfb), $runs runs =="
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  for i in $(seq '"$runs"'); do
    scripts/wine-run.sh build-windows/bench/win32/kestrel_bench_win32_startup.exe
  done' | tee /tmp/kestrel-startup.txt
awk '{ print $4 }' /tmp/kestrel-startup.txt | median | sed 's/^/median in process: /; s/$/ ms/'
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  for i in $(seq '"$runs"'); do
    start=$(date +%s%N)
    scripts/wine-run.sh build-windows/bench/win32/kestrel_bench_win32_startup.exe >/dev/null 2>&1
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
  done' | median | sed 's/^/median from the launch of wine to the end: /; s/$/ ms/'

echo "== kestrel-cli.exe, one whole job against the simulator, $runs runs =="
"$simulator" --listen "$address:23" --charset sjis >/dev/null &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
sleep 0.3
for i in $(seq "$runs"); do
  start=$(date +%s%N)
  printf 'demo-login\ndemo-admin\n' |
    $wine build-windows/ui/cli/kestrel-cli.exe --address "$address" --httpd on --upnp off \
      --password-file - >/dev/null 2>&1
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
done | median | sed 's/^/median wall-clock per job: /; s/$/ ms/'
